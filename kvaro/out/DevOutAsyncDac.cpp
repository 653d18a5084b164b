/*
 * Non-virtual entry point for one DAC write. It converts the value through the device's converter
 * table, then hands it to protOutAsyncDac.
 */
#include "kvaro/out/DevOutAsyncDac.h"

#include "kvaro/core/Device.h"
#include "kvaro/signals/DevOutDacConverter.h"

namespace Kvaro {

DevOutAsyncDac::DevOutAsyncDac(Device *device)
    : m_device(device)
{}

DevOutAsyncDac::~DevOutAsyncDac() = default;

void DevOutAsyncDac::outAsyncDac(int ch, double value, Error &err)
{
    if (m_device) {
        // The value passes through unchanged when there is no device or no converter table.
        if (const DevOutDacConverter *conv = m_device->devOutDacConverter())
            value = conv->outDacConvertValue(ch, value);
    }
    protOutAsyncDac(ch, value, err);
}

} // namespace Kvaro
