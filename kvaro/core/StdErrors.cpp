/*
 * Builds each catalogued library error with a fixed negative code and a message that is translated
 * at the moment the error is made.
 */
#include "kvaro/core/StdErrors.h"

namespace Kvaro {

namespace {
// Every catalogue entry has the Library type, so its code is read against this catalogue rather
// than as a device API status.
Error libError(int code, const QString &text)
{
    return Error(code, text, Error::Type::Library);
}
} // namespace

Error StdErrors::DeviceUnsupportedConfig()
{
    return libError(-1, tr("This configuration is not supported by device"));
}

Error StdErrors::SendBusy()
{
    return libError(-2, tr("Data sending in progress. No free space for new data"));
}

Error StdErrors::RecvInsufficientData()
{
    return libError(-4, tr("Received less data than requested"));
}

Error StdErrors::OutGenRunning()
{
    return libError(-7, tr("Output generation already running"));
}

// Uses code -7 like OutGenRunning. Error equality looks only at code and type, so the two compare
// equal and cannot be told apart by code.
Error StdErrors::OutSignalTooManyPoints()
{
    return libError(-7, tr("Output signal requires too many points"));
}

Error StdErrors::InvalidConfigType()
{
    return libError(-8, tr("Invalid configuration type"));
}

Error StdErrors::UnsupportedOutSyncMode()
{
    return libError(-10, tr("Unsupported synchronous output generation mode"));
}

Error StdErrors::NoEnabledChannels()
{
    return libError(-12, tr("No one channel is enabled"));
}

Error StdErrors::UnsupportedSignalInMode()
{
    return libError(-13, tr("Specified signal type is not supported in current mode"));
}

Error StdErrors::RecvNoData()
{
    return libError(-18, tr("No module data was received"));
}

Error StdErrors::UnknownUnitType(const QString &unitId)
{
    return libError(-19, tr("Unknown unit type (%1)").arg(unitId));
}

Error StdErrors::OutGenInvalidState()
{
    return libError(-20, tr("Invalid operation for current output generation state"));
}

Error StdErrors::OutGenStartTimeout()
{
    return libError(-21, tr("Generation start waiting timeout"));
}

Error StdErrors::OutGenUpdateTimeout()
{
    return libError(-22, tr("Generated signal update waiting timeout"));
}

Error StdErrors::OutDacRangeUnsupported(int ch, int range, int rangesCnt)
{
    // Arguments arrive zero-based and are shown one-based. For example, ch 0, range 2 and
    // rangesCnt 2 read "DAC channel 1: this module has no output range number 3 (its ranges: 2)".
    return libError(-23, tr("DAC channel %1: this module has no output range number %2 (its "
                            "ranges: %3)")
                             .arg(ch + 1)
                             .arg(range + 1)
                             .arg(rangesCnt));
}

} // namespace Kvaro
