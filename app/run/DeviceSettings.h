#pragma once

class AfcFltConfig;
class InOutConfig;

namespace Kvaro {
class Error;
class VKM58;
class VKM58Config;
} // namespace Kvaro

// The user's device settings (the configuration dialog's records) put into the module's
// configuration and the module, as every set-up of the program has them.
namespace DeviceSettings {

// The digital input stream (off unless inputOn: the input monitor runs) and the output word
// format of inOut into cfg.
void applyInOut(Kvaro::VKM58Config &cfg, const InOutConfig &inOut, bool inputOn);
// The frequency-response correction: the hand-entered parameters written to the module, or the
// module's own read again (which also clears its enable byte).
void applyAfc(Kvaro::VKM58 &dev, const AfcFltConfig &afc, Kvaro::Error &err);

} // namespace DeviceSettings
