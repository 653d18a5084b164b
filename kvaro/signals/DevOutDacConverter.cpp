/*
 * Keeps one optional converter per DAC output channel of a device, sized from its type's output
 * info. Setters store a clone in a shared slot, and conversion returns the input unchanged for an
 * empty or unknown channel.
 */
#include "kvaro/signals/DevOutDacConverter.h"

#include "kvaro/core/Device.h"
#include "kvaro/core/DeviceInfo.h"
#include "kvaro/core/DeviceTypeInfo.h"
#include "kvaro/out/DevOutInfo.h"
#include "kvaro/signals/SignalConverter.h"

#include <QtGlobal>

namespace Kvaro {

DevOutDacConverter::DevOutDacConverter(Device *device)
    : m_device(device)
{
    Device::linkOutDacConverter<DevOutDacConverter>();
}

DevOutDacConverter::~DevOutDacConverter() = default;

void DevOutDacConverter::updateInfo(const DeviceInfo &info)
{
    const DevOutInfo *out = info.type() ? info.type()->out() : nullptr;
    // A type without output info, or a negative channel count, leaves an empty table, so every
    // channel then passes values unchanged.
    m_converters.resize(out ? qMax(out->outDacChannelsCnt(), 0) : 0);
}

bool DevOutDacConverter::checkCh(int ch) const
{
    if (ch >= 0 && ch < m_converters.size())
        return true;
    qWarning("DevOutDacConverter: channel %d outside the table of %d", ch, m_converters.size());
    return false;
}

bool DevOutDacConverter::outDacHasConverter(int ch) const
{
    // Unlike checkCh, this answers false without a warning, so any channel number may be queried.
    return ch >= 0 && ch < m_converters.size() && m_converters.at(ch);
}

SignalConverter *DevOutDacConverter::outDacConverter(int ch) const
{
    return outDacHasConverter(ch) ? m_converters.at(ch).data() : nullptr;
}

double DevOutDacConverter::outDacConvertValue(int ch, double x) const
{
    const SignalConverter *conv = outDacConverter(ch);
    return conv ? conv->covert(x) : x;
}

void DevOutDacConverter::outDacSetConverter(int ch, const SignalConverter &conv, Error &err)
{
    Q_UNUSED(err)
    if (!checkCh(ch))
        return;
    m_converters[ch] = QSharedPointer<SignalConverter>(conv.clone());
}

void DevOutDacConverter::outDacClearConverter(int ch)
{
    if (!checkCh(ch))
        return;
    m_converters[ch].reset();
}

void DevOutDacConverter::outDacClearConverters()
{
    for (auto &c : m_converters)
        c.reset();
}

} // namespace Kvaro
