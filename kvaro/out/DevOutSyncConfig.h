#pragma once

#include "kvaro/out/DevOutConfig.h"

#include <QVector>

namespace Kvaro {

// What synchronous (clocked) generation needs on top of the output part: cycle or stream mode,
// per-channel enable, generation source and preset, and the stream timing. Device configurations
// derive from it. Threads: lives on the GUI thread; the engine reads it on that thread when it
// prepares a run (the stream worker gets copies of the values it needs).
class DevOutSyncConfig : public DevOutConfig
{
    Q_OBJECT

public:
    enum class OutSyncRamMode {
        Cycle = 0, // "cycle": one cycle in device memory, repeated by the device
        Stream = 1 // "stream": samples computed and sent continuously
    };
    enum class OutSyncChGenMode {
        Ram = 0, // "ram": the channel plays the engine's samples
        Hard = 1 // "hard": a generator of the device drives the channel
    };
    enum class PresetType {
        First = 0,    // "first": the first sample of the channel's signal
        SpecVal = 1,  // "specval": the preset's value
        NotChange = 2 // "notchange": the output is left as it is
    };

    struct DacPreset
    {
        PresetType type = PresetType::First;
        double value = 0; // channel unit
    };
    struct DigPreset
    {
        PresetType type = PresetType::First;
        int value = 0; // non-zero: high
    };
    struct DacChParams
    {
        bool enabled = false;
        DacPreset preset;
        OutSyncChGenMode genMode = OutSyncChGenMode::Ram;
    };
    struct DigChParams
    {
        bool enabled = false;
        DigPreset preset;
        OutSyncChGenMode genMode = OutSyncChGenMode::Ram;
    };

    static const int defaultPreloadSignalTimeMs = 2000;
    static const int defaultSendSignalBlockTimeMs = 200;

    explicit DevOutSyncConfig(const DevOutInfo *info);
    DevOutSyncConfig(const DevOutSyncConfig &other);
    ~DevOutSyncConfig() override;

    // JSON texts of the enumerations; unknown texts read as the value 0.
    static QString ramModeText(OutSyncRamMode mode);
    static QString chGenModeText(OutSyncChGenMode mode);
    static QString presetTypeText(PresetType type);
    static OutSyncRamMode ramModeFromText(const QString &text);
    static OutSyncChGenMode chGenModeFromText(const QString &text);
    static PresetType presetTypeFromText(const QString &text);

    OutSyncRamMode outSyncRamMode() const { return m_ramMode; }
    bool outSyncRamModeConfigurable() const { return m_ramModeConfigurable; }
    int outSyncDacChCnt() const { return m_dacParams.size(); }
    int outSyncDigChCnt() const { return m_digParams.size(); }
    // The stored flags alone; whether a channel takes part also needs its sync mode enabled.
    bool outSyncDacChEnabled(int ch) const;
    bool outSyncDigChEnabled(int ch) const;
    DacPreset outSyncDacPreset(int ch) const;
    DigPreset outSyncDigPreset(int ch) const;
    int outSyncPreloadSignalTimeMs() const { return m_preloadSignalTimeMs; }
    int outSyncSendSignalBlockTimeMs() const { return m_sendSignalBlockTimeMs; }
    bool outSyncGenLastPointRequired() const { return m_genLastPointRequired; }
    bool outSyncStreamLoadStopAtSignalEnd() const { return m_streamLoadStopAtSignalEnd; }

    virtual bool outSyncExternalStart() const;
    virtual double outSyncGenFreq() const = 0; // Hz
    virtual bool outSyncEchoEnabled() const;
    virtual void outSyncDacSetChEnabled(int ch, bool en);
    virtual void outSyncDigSetChEnabled(int ch, bool en);
    virtual void outSyncDacSetPreset(int ch, const DacPreset &preset);
    virtual void outSyncDigSetPreset(int ch, const DigPreset &preset);
    virtual OutSyncChGenMode outSyncDacChGenMode(int ch) const;
    virtual OutSyncChGenMode outSyncDigChGenMode(int ch) const;
    virtual void outSyncDacSetChGenMode(int ch, OutSyncChGenMode mode);
    virtual void outSyncDigSetChGenMode(int ch, OutSyncChGenMode mode);
    virtual void outSyncSetRamMode(OutSyncRamMode mode);

    void outSyncSetPreloadSignalTimeMs(int timeMs);
    void outSyncSetSendSignalBockTimeMs(int timeMs);
    void outSyncSetGenLastPointRequred(bool en);
    void outSyncSetStreamLoadStopAtSignalEnd(bool en);
    // Re-reads whether the mode is configurable and resizes the channel vectors: new channels get
    // the defaults, channels past the new counts are dropped, the rest keep their settings.
    void outSyncUpdateDevInfo(const DevOutInfo &info);

    void notifyDacChFreqChanged(int ch);
    void notifyDigChFreqChanged(int ch);

signals:
    void outDacChConfiguredFreqChanged(int ch);
    void outDigChConfiguredFreqChanged(int ch);

protected:
    void protSave(QJsonObject &obj) const override;
    void protLoad(const QJsonObject &obj) override;
    void protUpdateInfo(const DeviceTypeInfo *info) override;

private:
    bool dacChValid(int ch) const;
    bool digChValid(int ch) const;

    OutSyncRamMode m_ramMode = OutSyncRamMode::Cycle;
    bool m_ramModeConfigurable = false;
    QVector<DacChParams> m_dacParams;
    QVector<DigChParams> m_digParams;
    int m_preloadSignalTimeMs = defaultPreloadSignalTimeMs;
    int m_sendSignalBlockTimeMs = defaultSendSignalBlockTimeMs;
    bool m_genLastPointRequired = false;
    bool m_streamLoadStopAtSignalEnd = false;
};

} // namespace Kvaro
