#pragma once

#include "kvaro/core/Error.h"

#include <QObject>

namespace Kvaro {

// The library's error catalogue. Never instantiated: the class is the translation context of the
// messages, which are translated when the error is created.
class StdErrors : public QObject
{
    Q_OBJECT

public:
    StdErrors() = delete;

    static Error DeviceUnsupportedConfig();
    static Error SendBusy();
    static Error RecvInsufficientData();
    static Error OutGenRunning();
    static Error OutSignalTooManyPoints();
    static Error InvalidConfigType();
    static Error UnsupportedOutSyncMode();
    static Error NoEnabledChannels();
    static Error UnsupportedSignalInMode();
    static Error RecvNoData();
    static Error UnknownUnitType(const QString &unitId);
    static Error OutGenInvalidState();
    static Error OutGenStartTimeout();
    static Error OutGenUpdateTimeout();
    // ch and range numbered from 0, as the configuration has them; rangesCnt: what the module has.
    static Error OutDacRangeUnsupported(int ch, int range, int rangesCnt);
};

} // namespace Kvaro
