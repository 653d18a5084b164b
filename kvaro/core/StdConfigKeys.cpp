/*
 * Defines each standard configuration key as a function that returns one lasting QString, built
 * from its Latin-1 text on first use.
 */
#include "kvaro/core/StdConfigKeys.h"

namespace Kvaro {

// Each expansion defines one accessor with a function-local static. It is built on the first call,
// and C++ guarantees that concurrent first calls build it only once. Every later call returns a
// reference to that same object, so callers can keep the reference or compare keys without a new
// QString being allocated per lookup.
#define KVARO_STD_CONFIG_KEY(function, key)                                                        \
    const QString &StdConfigKeys::function()                                                       \
    {                                                                                              \
        static const QString k = QLatin1String(key);                                               \
        return k;                                                                                  \
    }

// The first argument names the accessor and the second is the exact text written into documents.
// Renaming an accessor changes only code, while changing a text stops existing documents from
// matching.
KVARO_STD_CONFIG_KEY(ID, "ID")
KVARO_STD_CONFIG_KEY(enabled, "Enabled")
KVARO_STD_CONFIG_KEY(type, "Type")
KVARO_STD_CONFIG_KEY(value, "Value")
KVARO_STD_CONFIG_KEY(serialNumber, "Serial")
KVARO_STD_CONFIG_KEY(version, "Version")
KVARO_STD_CONFIG_KEY(mcuVer, "McuVer")
KVARO_STD_CONFIG_KEY(mcuVerStr, "McuVerStr")
KVARO_STD_CONFIG_KEY(pldVer, "PldVer")
KVARO_STD_CONFIG_KEY(fpgaVer, "FpgaVer")
KVARO_STD_CONFIG_KEY(fpgaVerStr, "FpgaVerStr")
KVARO_STD_CONFIG_KEY(boardRev, "BoardRev")
KVARO_STD_CONFIG_KEY(ipcExtBwLF, "ICPExtBwLF")
KVARO_STD_CONFIG_KEY(dev, "Dev")
KVARO_STD_CONFIG_KEY(channel, "Channel")
KVARO_STD_CONFIG_KEY(mode, "Mode")
KVARO_STD_CONFIG_KEY(rangeNum, "RangeNum")
KVARO_STD_CONFIG_KEY(freq, "Freq")
KVARO_STD_CONFIG_KEY(acMode, "AcMode")
KVARO_STD_CONFIG_KEY(adcFreq, "AdcFreq")
KVARO_STD_CONFIG_KEY(adcFreqCode, "AdcFreqCode")
KVARO_STD_CONFIG_KEY(adcDataFmt, "AdcDataFmt")
KVARO_STD_CONFIG_KEY(iSrcValue, "ISrcValue")
KVARO_STD_CONFIG_KEY(phaseCorEn, "PhaseCor")
KVARO_STD_CONFIG_KEY(pullups, "Pullups")
KVARO_STD_CONFIG_KEY(outFreq, "OutFreq")
KVARO_STD_CONFIG_KEY(syncModeEn, "SyncModeEn")
KVARO_STD_CONFIG_KEY(syncMode, "SyncMode")
KVARO_STD_CONFIG_KEY(dacDataFmt, "DacDataFmt")
KVARO_STD_CONFIG_KEY(points, "Points")
KVARO_STD_CONFIG_KEY(steps, "Steps")
KVARO_STD_CONFIG_KEY(signal, "Signal")
KVARO_STD_CONFIG_KEY(timeMs, "TimeMS")
KVARO_STD_CONFIG_KEY(marks, "Marks")
KVARO_STD_CONFIG_KEY(markStart, "Start")
KVARO_STD_CONFIG_KEY(markSecond, "Second")
KVARO_STD_CONFIG_KEY(syncStartMode, "SyncStartMode")
KVARO_STD_CONFIG_KEY(syncConvMode, "SyncConvMode")
KVARO_STD_CONFIG_KEY(channels, "Channels")
KVARO_STD_CONFIG_KEY(dacChannels, "DacChannels")
KVARO_STD_CONFIG_KEY(doutChannels, "DoutChannels")
KVARO_STD_CONFIG_KEY(outputs, "Outputs")
KVARO_STD_CONFIG_KEY(dac, "DAC")
KVARO_STD_CONFIG_KEY(dout, "DOUT")
KVARO_STD_CONFIG_KEY(ipv4Addr, "IPv4Addr")
KVARO_STD_CONFIG_KEY(conTout, "ConTout")

#undef KVARO_STD_CONFIG_KEY

} // namespace Kvaro
