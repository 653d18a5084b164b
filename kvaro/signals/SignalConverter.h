#pragma once

namespace Kvaro {

// Maps the value asked for on a DAC channel (in the channel's unit) to the value actually
// written, e.g. a gain and offset correction. Conversion to raw DAC codes is the driver's job.
class SignalConverter
{
public:
    virtual ~SignalConverter() = default;
    virtual SignalConverter *clone() const = 0; // caller owns the copy
    virtual double covert(double x) const = 0;

protected:
    SignalConverter() = default;
    SignalConverter(const SignalConverter &) = default;
    SignalConverter &operator=(const SignalConverter &) = default;
};

} // namespace Kvaro
