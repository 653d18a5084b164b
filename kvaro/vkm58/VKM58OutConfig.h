#pragma once

#include "kvaro/out/DevOutSyncConfig.h"

namespace Kvaro {

class VKM58Config;

// The output part ("Out") of a VKM58 configuration: the engine's synchronous output settings plus
// the module's own (generation rate, ranges, hardware generator routing, data format, echo).
// Always 8 channel entries, whatever the module's channel count. genFreq is derived: update()
// sets it to the rate the module really uses for the configured one.
// Threads: lives on the thread of its document (the GUI thread in the application).
class VKM58OutConfig : public DevOutSyncConfig
{
    Q_OBJECT

public:
    enum class OutStdGenFreq {
        Freq192K = 0, // "192K"
        Freq96K = 1,  // "96K"
        Freq48K = 2   // "48K"
    };
    Q_ENUM(OutStdGenFreq)
    enum class OutDataFormat {
        Auto = 0,  // "": chosen by the mode
        Fmt20 = 1, // "20": one word a value
        Fmt24 = 2  // "24": two words a value
    };
    Q_ENUM(OutDataFormat)
    enum class HardSrcOutput {
        Sin = 0, // "sin"
        Cos = 1  // "cos"
    };
    Q_ENUM(HardSrcOutput)

    static const int dacChCnt = 8;

    // parent: the document this part belongs to (read for its synchronisation part).
    explicit VKM58OutConfig(VKM58Config *parent);
    VKM58OutConfig(const VKM58OutConfig &other, VKM58Config *parent);

    static QString stdGenFreqText(OutStdGenFreq v);
    static QString dataFormatText(OutDataFormat v);
    static QString hardSrcOutputText(HardSrcOutput v);
    static OutStdGenFreq stdGenFreqFromText(const QString &text);
    static OutDataFormat dataFormatFromText(const QString &text);
    static HardSrcOutput hardSrcOutputFromText(const QString &text);
    static double typeStdGenFreqVal(OutStdGenFreq v);

    // The rate asked for: the manual one when enabled, else the standard one (Hz).
    double outSyncConfiguredGenFreq() const;
    // The rate the module really uses for it, as of the last update() (Hz).
    double outSyncGenFreq() const override { return m_genFreq; }
    int outDacChRangeNum(int ch) const override;
    bool outDacChSyncModeEnabled(int ch) const override;
    bool outDigChSyncModeEnabled(int ch) const override;
    bool outSyncExternalStart() const override;
    bool outSyncEchoEnabled() const override { return m_echoEnabled; }

    int outDacChHardSourceNumber(int ch) const;
    HardSrcOutput outDacChHardSourceOutput(int ch) const;
    bool outSyncManualGenFreqEnabled() const { return m_manualGenFreqEnabled; }
    double outSyncManualGenFreq() const { return m_manualGenFreq; }
    OutStdGenFreq outSyncStdGenFreq() const { return m_stdGenFreq; }
    OutDataFormat outDacDataFormat() const { return m_dataFormat; }
    bool outSyncGenModeEnabled() const { return m_syncGenModeEnabled; }
    bool outDacGenRawCodeMode() const { return m_genRawCodeMode; }
    bool outDacAfcCorEnabled() const { return m_afcCorEnabled; }
    bool outSyncPeriodicStatusEnabled() const { return m_periodicStatusEnabled; }
    int outSyncEchoChannel() const { return m_echoChannel; }

    // Each does nothing for an unchanged value; otherwise stores it and notifies.
    void outSetSyncGenModeEnabled(bool en);
    void outSyncSetManualGenFreq(double freqHz);
    void outSyncSetStdGenFreq(OutStdGenFreq freq);
    void outSyncSetManualGenFreqEnabled(bool en);
    void outDacSetChRangeNum(int ch, int range);
    void outDacChSetHardSourceNumber(int ch, int n);
    void outDacChSetHardSourceOutput(int ch, HardSrcOutput out);
    void outDacSetDataFormat(OutDataFormat fmt);
    void outSyncSetEchoEnabled(bool en);
    void outSyncSetEchoChannel(int ch);
    void outDacSetGenRawCodeMode(bool en);
    void outDacSetAfcCorEnabled(bool en);
    void outSyncSetPeriodicStatusEnabled(bool en);

protected:
    void protSave(QJsonObject &obj) const override;
    void protLoad(const QJsonObject &obj) override;
    void protUpdate() override;
    // A copy given to a device takes that device's channel counts and ranges.
    void protUpdateDevice(const Device *dev) override;

private:
    struct ChParams
    {
        int rangeNum = 0;
        int hardSrcNum = 0;
        HardSrcOutput hardSrcOut = HardSrcOutput::Sin;
    };

    bool chValid(int ch) const;

    ChParams m_ch[dacChCnt];
    bool m_manualGenFreqEnabled = false;
    double m_manualGenFreq = 192000; // Hz
    OutStdGenFreq m_stdGenFreq = OutStdGenFreq::Freq192K;
    OutDataFormat m_dataFormat = OutDataFormat::Auto;
    bool m_syncGenModeEnabled = false;
    bool m_genRawCodeMode = false;
    bool m_afcCorEnabled = true;
    bool m_periodicStatusEnabled = true;
    bool m_echoEnabled = false;
    int m_echoChannel = 0;
    double m_genFreq = 192000; // Hz, derived, not saved
    VKM58Config *m_parent;     // not owned: the document owns this part
};

} // namespace Kvaro
