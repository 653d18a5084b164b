/*
 * Converts the synchronous output settings between this configuration and the "Sync" object of its
 * JSON, and keeps the per-channel vectors sized to the device's output channel counts. Setters
 * store a value and announce it, with a per-channel notification for enable and generation-mode
 * changes, followed by the general configuration change. protSave builds each channel array with
 * channelsToJson. protLoad decodes each entry with channelFromJson and passes it back through the
 * virtual setters, while it assigns the stream timing fields directly. Enumerations map to texts
 * by using their integer value as an index into fixed lists, and unknown texts read as index 0.
 */
#include "kvaro/out/DevOutSyncConfig.h"

#include "kvaro/core/DeviceTypeInfo.h"
#include "kvaro/core/StdConfigKeys.h"
#include "kvaro/out/DevOutInfo.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace Kvaro {

namespace {
// Key texts inside the "Sync" object; changing any of them stops previously saved configurations
// from being read back.
const QString keySync = QStringLiteral("Sync");
const QString keyGenMode = QStringLiteral("GenMode");
const QString keyPreset = QStringLiteral("Preset");
const QString keyPreloadSigTime = QStringLiteral("PreloadSigTime");
const QString keySendSigBlockTime = QStringLiteral("SendSigBlockTime");
const QString keyStreamLastPtReq = QStringLiteral("StreamLastPtReq");
const QString keyStreamLoadStopAtSigEnd = QStringLiteral("StreamLoadStopAtSigEnd");
const QString keyOutSyncRamMode = QStringLiteral("OutSyncRamMode");

// Each text's position is the integer value of its enumeration, so the order must follow the enum
// declarations in the header.
const QStringList &ramModeTexts()
{
    static const QStringList texts{QStringLiteral("cycle"), QStringLiteral("stream")};
    return texts;
}
const QStringList &chGenModeTexts()
{
    static const QStringList texts{QStringLiteral("ram"), QStringLiteral("hard")};
    return texts;
}
const QStringList &presetTypeTexts()
{
    static const QStringList texts{QStringLiteral("first"), QStringLiteral("specval"),
                                   QStringLiteral("notchange")};
    return texts;
}
// indexOf gives -1 for an unknown or empty text, and qMax turns that into 0; e.g. "Stream" (case
// differs) reads as cycle, and a missing preset type reads as first.
int indexOfText(const QStringList &texts, const QString &text)
{
    return qMax(texts.indexOf(text), 0);
}

// Overloads let channelFromJson fill either the double value of a DAC preset or the int value of a
// digital preset; a missing value reads as 0.
void readPresetValue(const QJsonValue &v, double &value)
{
    value = v.toDouble(0);
}
void readPresetValue(const QJsonValue &v, int &value)
{
    value = v.toInt(0);
}

// One channel array of the "Sync" object, shared by the DAC and the digital channels.
// syncModeEnabled(ch) tells whether the channel's sync mode is on (a channel is saved as enabled
// only while it is); "GenMode" is written only where the device lets it be configured.
template<typename ChParams, typename SyncModeEnabled>
QJsonArray channelsToJson(const QVector<ChParams> &params, bool genModeCfg,
                          SyncModeEnabled syncModeEnabled)
{
    QJsonArray arr;
    for (int ch = 0; ch < params.size(); ++ch) {
        const ChParams &p = params.at(ch);
        QJsonObject chObj;
        // The saved flag is the stored flag AND the channel's sync mode, so a channel whose flag
        // is set while its sync mode is off is written as false and loads back disabled.
        chObj[StdConfigKeys::enabled()] = syncModeEnabled(ch) && p.enabled;
        // With no "GenMode" key, channelFromJson reads an empty text and yields Ram; protLoad only
        // applies that value when the mode is configurable.
        if (genModeCfg)
            chObj[keyGenMode] = DevOutSyncConfig::chGenModeText(p.genMode);
        QJsonObject presetObj;
        presetObj[StdConfigKeys::type()] = DevOutSyncConfig::presetTypeText(p.preset.type);
        presetObj[StdConfigKeys::value()] = p.preset.value;
        chObj[keyPreset] = presetObj;
        arr.append(chObj);
    }
    return arr;
}

// One entry of a channel array; missing or malformed values read as the defaults.
template<typename ChParams>
ChParams channelFromJson(const QJsonObject &e)
{
    ChParams p;
    // A non-object entry arrives here as an empty object, so every field takes its default:
    // disabled, ram, preset first with value 0.
    p.enabled = e.value(StdConfigKeys::enabled()).toBool(false);
    p.genMode = DevOutSyncConfig::chGenModeFromText(e.value(keyGenMode).toString());
    const QJsonObject presetObj = e.value(keyPreset).toObject();
    p.preset.type
        = DevOutSyncConfig::presetTypeFromText(presetObj.value(StdConfigKeys::type()).toString());
    readPresetValue(presetObj.value(StdConfigKeys::value()), p.preset.value);
    return p;
}
} // namespace

DevOutSyncConfig::DevOutSyncConfig(const DevOutInfo *info)
    : DevOutConfig(info)
{
    // With a null info both channel vectors stay empty and the ram mode stays not configurable
    // until protUpdateInfo provides output info.
    if (info)
        outSyncUpdateDevInfo(*info);
}

DevOutSyncConfig::DevOutSyncConfig(const DevOutSyncConfig &other) = default;

DevOutSyncConfig::~DevOutSyncConfig() = default;

QString DevOutSyncConfig::ramModeText(OutSyncRamMode mode)
{
    // QStringList::value returns an empty string for an index out of range, e.g. an enumeration
    // value cast from an out-of-range integer.
    return ramModeTexts().value(static_cast<int>(mode));
}

QString DevOutSyncConfig::chGenModeText(OutSyncChGenMode mode)
{
    return chGenModeTexts().value(static_cast<int>(mode));
}

QString DevOutSyncConfig::presetTypeText(PresetType type)
{
    return presetTypeTexts().value(static_cast<int>(type));
}

DevOutSyncConfig::OutSyncRamMode DevOutSyncConfig::ramModeFromText(const QString &text)
{
    return static_cast<OutSyncRamMode>(indexOfText(ramModeTexts(), text));
}

DevOutSyncConfig::OutSyncChGenMode DevOutSyncConfig::chGenModeFromText(const QString &text)
{
    return static_cast<OutSyncChGenMode>(indexOfText(chGenModeTexts(), text));
}

DevOutSyncConfig::PresetType DevOutSyncConfig::presetTypeFromText(const QString &text)
{
    return static_cast<PresetType>(indexOfText(presetTypeTexts(), text));
}

bool DevOutSyncConfig::dacChValid(int ch) const
{
    return ch >= 0 && ch < m_dacParams.size();
}

bool DevOutSyncConfig::digChValid(int ch) const
{
    return ch >= 0 && ch < m_digParams.size();
}

bool DevOutSyncConfig::outSyncDacChEnabled(int ch) const
{
    return dacChValid(ch) && m_dacParams.at(ch).enabled;
}

bool DevOutSyncConfig::outSyncDigChEnabled(int ch) const
{
    return digChValid(ch) && m_digParams.at(ch).enabled;
}

DevOutSyncConfig::DacPreset DevOutSyncConfig::outSyncDacPreset(int ch) const
{
    return dacChValid(ch) ? m_dacParams.at(ch).preset : DacPreset();
}

DevOutSyncConfig::DigPreset DevOutSyncConfig::outSyncDigPreset(int ch) const
{
    return digChValid(ch) ? m_digParams.at(ch).preset : DigPreset();
}

bool DevOutSyncConfig::outSyncExternalStart() const
{
    // Both defaults are virtual, so a derived configuration can report external start or echo
    // differently.
    return false;
}

bool DevOutSyncConfig::outSyncEchoEnabled() const
{
    return false;
}

void DevOutSyncConfig::outSyncDacSetChEnabled(int ch, bool en)
{
    // The early return on an invalid channel or an unchanged flag means no notification is emitted
    // when nothing changes, which keeps protLoad quiet for channels whose setting already matches.
    if (!dacChValid(ch) || m_dacParams.at(ch).enabled == en)
        return;
    m_dacParams[ch].enabled = en;
    // The per-channel notification precedes the general change, so channel listeners see it first.
    notifyDacChSyncEnableStateChanged(ch);
    notifyConfigChanged();
}

void DevOutSyncConfig::outSyncDigSetChEnabled(int ch, bool en)
{
    if (!digChValid(ch) || m_digParams.at(ch).enabled == en)
        return;
    m_digParams[ch].enabled = en;
    notifyDigChSyncEnableStateChanged(ch);
    notifyConfigChanged();
}

void DevOutSyncConfig::outSyncDacSetPreset(int ch, const DacPreset &preset)
{
    if (!dacChValid(ch))
        return;
    // Presets are not compared here, so every call on a valid channel notifies, even when the
    // preset is the same.
    m_dacParams[ch].preset = preset;
    notifyConfigChanged();
}

void DevOutSyncConfig::outSyncDigSetPreset(int ch, const DigPreset &preset)
{
    if (!digChValid(ch))
        return;
    m_digParams[ch].preset = preset;
    notifyConfigChanged();
}

DevOutSyncConfig::OutSyncChGenMode DevOutSyncConfig::outSyncDacChGenMode(int ch) const
{
    return dacChValid(ch) ? m_dacParams.at(ch).genMode : OutSyncChGenMode::Ram;
}

DevOutSyncConfig::OutSyncChGenMode DevOutSyncConfig::outSyncDigChGenMode(int ch) const
{
    return digChValid(ch) ? m_digParams.at(ch).genMode : OutSyncChGenMode::Ram;
}

void DevOutSyncConfig::outSyncDacSetChGenMode(int ch, OutSyncChGenMode mode)
{
    if (!dacChValid(ch) || m_dacParams.at(ch).genMode == mode)
        return;
    m_dacParams[ch].genMode = mode;
    notifyDacChConfigChanged(ch);
    notifyConfigChanged();
}

void DevOutSyncConfig::outSyncDigSetChGenMode(int ch, OutSyncChGenMode mode)
{
    if (!digChValid(ch) || m_digParams.at(ch).genMode == mode)
        return;
    m_digParams[ch].genMode = mode;
    notifyDigChConfigChanged(ch);
    notifyConfigChanged();
}

void DevOutSyncConfig::outSyncSetRamMode(OutSyncRamMode mode)
{
    if (m_ramMode == mode)
        return;
    m_ramMode = mode;
    notifyConfigChanged();
}

void DevOutSyncConfig::outSyncSetPreloadSignalTimeMs(int timeMs)
{
    if (m_preloadSignalTimeMs == timeMs)
        return;
    m_preloadSignalTimeMs = timeMs;
    notifyConfigChanged();
}

// No range check here; only protLoad replaces negative times with the defaults.
void DevOutSyncConfig::outSyncSetSendSignalBockTimeMs(int timeMs)
{
    if (m_sendSignalBlockTimeMs == timeMs)
        return;
    m_sendSignalBlockTimeMs = timeMs;
    notifyConfigChanged();
}

void DevOutSyncConfig::outSyncSetGenLastPointRequred(bool en)
{
    if (m_genLastPointRequired == en)
        return;
    m_genLastPointRequired = en;
    notifyConfigChanged();
}

void DevOutSyncConfig::outSyncSetStreamLoadStopAtSignalEnd(bool en)
{
    if (m_streamLoadStopAtSignalEnd == en)
        return;
    m_streamLoadStopAtSignalEnd = en;
    notifyConfigChanged();
}

void DevOutSyncConfig::outSyncUpdateDevInfo(const DevOutInfo &info)
{
    m_ramModeConfigurable = info.outSyncRamModeIsConfigurable();
    // qMax keeps a negative count from reaching resize; resize keeps the leading entries and
    // default-constructs any added ones.
    m_dacParams.resize(qMax(info.outDacChannelsCnt(), 0));
    m_digParams.resize(qMax(info.outDigChannelsCnt(), 0));
}

void DevOutSyncConfig::notifyDacChFreqChanged(int ch)
{
    // The frequency signal goes out first, then the general channel-configuration notification for
    // the same channel.
    emit outDacChConfiguredFreqChanged(ch);
    notifyDacChConfigChanged(ch);
}

void DevOutSyncConfig::notifyDigChFreqChanged(int ch)
{
    emit outDigChConfiguredFreqChanged(ch);
    notifyDigChConfigChanged(ch);
}

void DevOutSyncConfig::protUpdateInfo(const DeviceTypeInfo *info)
{
    // The base part is updated first; the sync vectors then follow the channel counts of whatever
    // output info it now exposes, and stay as they were when there is none.
    DevOutConfig::protUpdateInfo(info);
    if (const DevOutInfo *out = outInfo())
        outSyncUpdateDevInfo(*out);
}

void DevOutSyncConfig::protSave(QJsonObject &obj) const
{
    const DevOutInfo *info = outInfo();
    QJsonObject sync;
    // An empty vector writes no array; on load, a missing array reads as empty and the loop leaves
    // every channel unchanged.
    if (!m_dacParams.isEmpty()) {
        sync[StdConfigKeys::dacChannels()]
            = channelsToJson(m_dacParams, info && info->outSyncDacChGenModeIsConfigurable(),
                             [this](int ch) { return outDacChSyncModeEnabled(ch); });
    }
    if (!m_digParams.isEmpty()) {
        sync[StdConfigKeys::doutChannels()]
            = channelsToJson(m_digParams, info && info->outSyncDigChGenModeIsConfigurable(),
                             [this](int ch) { return outDigChSyncModeEnabled(ch); });
    }
    // The stream settings are written whatever the ram mode is, so they survive a switch between
    // cycle and stream.
    sync[keyPreloadSigTime] = m_preloadSignalTimeMs;
    sync[keySendSigBlockTime] = m_sendSignalBlockTimeMs;
    sync[keyStreamLastPtReq] = m_genLastPointRequired;
    sync[keyStreamLoadStopAtSigEnd] = m_streamLoadStopAtSignalEnd;
    // The mode key is written only when the device lets it be chosen; otherwise protLoad leaves
    // m_ramMode as it was.
    if (m_ramModeConfigurable)
        sync[keyOutSyncRamMode] = ramModeText(m_ramMode);
    obj[keySync] = sync;
}

void DevOutSyncConfig::protLoad(const QJsonObject &obj)
{
    const DevOutInfo *info = outInfo();
    const QJsonObject sync = obj.value(keySync).toObject();

    // Through the virtual setters, so that each change is announced and a derived configuration
    // sees it.
    const QJsonArray dacArr = sync.value(StdConfigKeys::dacChannels()).toArray();
    const bool dacGenModeCfg = info && info->outSyncDacChGenModeIsConfigurable();
    // Runs to the shorter of the channel count and the saved array. E.g. 4 DAC channels and 6
    // saved entries read entries 0–3; with 2 saved entries, channels 2 and 3 keep their current
    // settings.
    for (int i = 0; i < qMin(m_dacParams.size(), dacArr.size()); ++i) {
        const auto p = channelFromJson<DacChParams>(dacArr.at(i).toObject());
        outSyncDacSetChEnabled(i, p.enabled);
        // When the mode is not configurable the key is absent and would decode as Ram, so the
        // current mode is kept instead.
        if (dacGenModeCfg)
            outSyncDacSetChGenMode(i, p.genMode);
        outSyncDacSetPreset(i, p.preset);
    }

    const QJsonArray digArr = sync.value(StdConfigKeys::doutChannels()).toArray();
    const bool digGenModeCfg = info && info->outSyncDigChGenModeIsConfigurable();
    for (int i = 0; i < qMin(m_digParams.size(), digArr.size()); ++i) {
        const auto p = channelFromJson<DigChParams>(digArr.at(i).toObject());
        outSyncDigSetChEnabled(i, p.enabled);
        if (digGenModeCfg)
            outSyncDigSetChGenMode(i, p.genMode);
        outSyncDigSetPreset(i, p.preset);
    }

    // A negative time makes no stream; such a value keeps the default.
    const int preloadMs = sync.value(keyPreloadSigTime).toInt(defaultPreloadSignalTimeMs);
    const int blockMs = sync.value(keySendSigBlockTime).toInt(defaultSendSignalBlockTimeMs);
    // E.g. a saved -5 gives 2000; a missing or non-numeric key falls back to the default through
    // toInt. These fields are assigned directly, so no change notification is emitted for them.
    m_preloadSignalTimeMs = preloadMs >= 0 ? preloadMs : defaultPreloadSignalTimeMs;
    m_sendSignalBlockTimeMs = blockMs >= 0 ? blockMs : defaultSendSignalBlockTimeMs;
    // A missing flag reads as false rather than keeping the current value.
    m_genLastPointRequired = sync.value(keyStreamLastPtReq).toBool(false);
    m_streamLoadStopAtSignalEnd = sync.value(keyStreamLoadStopAtSigEnd).toBool(false);

    // A missing or unknown text reads as Cycle through ramModeFromText, and the setter notifies
    // only if that differs from the current mode.
    if (m_ramModeConfigurable)
        outSyncSetRamMode(ramModeFromText(sync.value(keyOutSyncRamMode).toString()));
}

} // namespace Kvaro
