/*
 * Declares the gain-and-offset converter, whose k and b stay settable after construction and are
 * copied by clone.
 */
#pragma once

#include "kvaro/signals/SignalConverter.h"

namespace Kvaro {

// x * k + b: a gain and offset correction.
class SignalConverterLinear : public SignalConverter
{
public:
    SignalConverterLinear(double k, double b)
        : m_k(k)
        , m_b(b)
    {}
    SignalConverterLinear(const SignalConverterLinear &other) = default;

    SignalConverterLinear *clone() const override;
    // For example, k = 2 and b = 0.5 map 3 to 6.5.
    double covert(double x) const override;

    double k() const { return m_k; }
    double b() const { return m_b; }
    void setK(double k) { m_k = k; }
    void setB(double b) { m_b = b; }

private:
    double m_k;
    double m_b;
};

} // namespace Kvaro
