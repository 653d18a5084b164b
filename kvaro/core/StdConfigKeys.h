#pragma once

#include <QString>

namespace Kvaro {

// The standard JSON key names shared by configuration, identity and signal documents. The strings
// are what stored documents contain, so they never change (three differ from their function names:
// ipcExtBwLF is "ICPExtBwLF", phaseCorEn is "PhaseCor", timeMs is "TimeMS"). Keys are
// case-sensitive. Each function returns the same object every time; safe from any thread.
class StdConfigKeys
{
public:
    StdConfigKeys() = delete;

    static const QString &ID();
    static const QString &enabled();
    static const QString &type();
    static const QString &value();
    static const QString &serialNumber();
    static const QString &version();
    static const QString &mcuVer();
    static const QString &mcuVerStr();
    static const QString &pldVer();
    static const QString &fpgaVer();
    static const QString &fpgaVerStr();
    static const QString &boardRev();
    static const QString &ipcExtBwLF();
    static const QString &dev();
    static const QString &channel();
    static const QString &mode();
    static const QString &rangeNum();
    static const QString &freq();
    static const QString &acMode();
    static const QString &adcFreq();
    static const QString &adcFreqCode();
    static const QString &adcDataFmt();
    static const QString &iSrcValue();
    static const QString &phaseCorEn();
    static const QString &pullups();
    static const QString &outFreq();
    static const QString &syncModeEn();
    static const QString &syncMode();
    static const QString &dacDataFmt();
    static const QString &points();
    static const QString &steps();
    static const QString &signal();
    static const QString &timeMs();
    static const QString &marks();
    static const QString &markStart();
    static const QString &markSecond();
    static const QString &syncStartMode();
    static const QString &syncConvMode();
    static const QString &channels();
    static const QString &dacChannels();
    static const QString &doutChannels();
    static const QString &outputs();
    static const QString &dac();
    static const QString &dout();
    static const QString &ipv4Addr();
    static const QString &conTout();
};

} // namespace Kvaro
