/*
 * Puts the configuration dialog's records into the module's configuration and the module.
 * applyInOut chooses the input mode and divider and the output word format; applyAfc either writes
 * hand-entered correction parameters to the module or reads the module's own configuration back.
 * Both report through their arguments.
 */
#include "app/run/DeviceSettings.h"

#include "app/AfcFltConfig.h"
#include "app/InOutConfig.h"
#include "kvaro/vkm58/VKM58.h"
#include "kvaro/vkm58/VKM58Config.h"
#include "kvaro/vkm58/VKM58InConfig.h"
#include "kvaro/vkm58/VKM58OutConfig.h"

#include <algorithm>

namespace DeviceSettings {

void applyInOut(Kvaro::VKM58Config &cfg, const InOutConfig &inOut, bool inputOn)
{
    using Mode = Kvaro::VKM58InConfig::InMode;
    Kvaro::VKM58InConfig &in = cfg.in();
    const int divPow = inOut.inDivPow();
    if (inputOn) {
        // inMode 0 to 3 choose Echo, DI1, DI2 and DI2DI1; any other value leaves the mode as it
        // was.
        switch (inOut.inMode) {
        case 0:
            in.inSetMode(Mode::Echo);
            break;
        case 1:
            in.inSetMode(Mode::DI1);
            in.inSetDivPow(divPow);
            break;
        case 2:
            in.inSetMode(Mode::DI2);
            in.inSetDivPow(divPow);
            break;
        case 3:
            // Both inputs need a divider of at least 2, as the configuration dialog offers them.
            in.inSetMode(Mode::DI2DI1);
            in.inSetDivPow(std::max(1, divPow));
            break;
        default:
            break;
        }
    } else {
        in.inSetMode(Mode::Disabled);
    }
    using Format = Kvaro::VKM58OutConfig::OutDataFormat;
    // outFormat 0 is Fmt20 and 1 is Fmt24; any other value keeps the current format.
    if (inOut.outFormat == 0)
        cfg.out().outDacSetDataFormat(Format::Fmt20);
    else if (inOut.outFormat == 1)
        cfg.out().outDacSetDataFormat(Format::Fmt24);
}

void applyAfc(Kvaro::VKM58 &dev, const AfcFltConfig &afc, Kvaro::Error &err)
{
    // err reports the failure of either branch.
    if (afc.isManual)
        dev.setAfcCorrection(afc.fd0, afc.f0, afc.k.data(), err);
    else
        dev.readModuleConfig(err);
}

} // namespace DeviceSettings
