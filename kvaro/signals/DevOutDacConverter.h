#pragma once

#include <QSharedPointer>
#include <QVector>

namespace Kvaro {

class Device;
class DeviceInfo;
class Error;
class SignalConverter;

// A device's table of per-DAC-channel value converters (one optional slot per channel). By
// default every slot is empty and values pass unchanged. Threads: used by the thread that owns
// the device only (generation set-up and asynchronous output); the stream worker uses the clones
// held by the generation data source instead.
class DevOutDacConverter
{
public:
    explicit DevOutDacConverter(Device *device);
    virtual ~DevOutDacConverter();

    // Sizes the table to the output channel count of info's type; new slots are empty, slots past
    // the new size are released, the others keep their converters.
    void updateInfo(const DeviceInfo &info);

    Device *device() const { return m_device; }
    int outDacConverterChannelsCnt() const { return m_converters.size(); }
    bool outDacHasConverter(int ch) const;
    // The table keeps ownership; null for an empty slot.
    SignalConverter *outDacConverter(int ch) const;
    double outDacConvertValue(int ch, double x) const;
    // Stores a clone of conv; err is never set.
    void outDacSetConverter(int ch, const SignalConverter &conv, Error &err);
    void outDacClearConverter(int ch);
    void outDacClearConverters();

private:
    bool checkCh(int ch) const;

    Device *m_device; // not owned
    QVector<QSharedPointer<SignalConverter>> m_converters;
};

} // namespace Kvaro
