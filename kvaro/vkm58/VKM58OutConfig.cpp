/*
 * Holds the output side of a VKM58 document: the generation frequency, chosen as a manual value in
 * Hz or as one of the standard rates; each DAC channel's range and hardware source; the data
 * format; the sync-mode switch; echo; and several flags. Each setter returns early for an
 * unchanged value. Otherwise it stores the value, sends a specific notification where one exists
 * (range, frequency, sync enable) and then notifyConfigChanged. protLoad goes through the same
 * setters, so a load notifies exactly like user edits. protUpdate turns the configured rate into
 * the rate the module API reports as achievable.
 */
#include "kvaro/vkm58/VKM58OutConfig.h"

#include "kvaro/core/Device.h"
#include "kvaro/core/DeviceTypeInfo.h"
#include "kvaro/core/EnumTexts.h"
#include "kvaro/core/StdConfigKeys.h"
#include "kvaro/log/Log.h"
#include "kvaro/vkm58/VKM58Config.h"
#include "kvaro/vkm58/VKM58TypeInfo.h"
#include "platform/vkm58api/vkm58api.h"

#include <QJsonArray>

namespace Kvaro {

namespace {

// Keys known only to this part; shared keys come from StdConfigKeys. Changing any of these strings
// makes files saved earlier load with default values.
const QString keyManualEn = QStringLiteral("ManualEn");
const QString keyManualVal = QStringLiteral("ManualVal");
const QString keyStdVal = QStringLiteral("StdVal");
const QString keyHardSrcNum = QStringLiteral("HardSrcNum");
const QString keyHardSrcOut = QStringLiteral("HardSrcOut");
const QString keyRawCodeMode = QStringLiteral("DacRawCodeMode");
const QString keyAfcCorEn = QStringLiteral("AfcCorEn");
const QString keyPeriodicStatusEn = QStringLiteral("PeriodicStatusEn");
const QString keyEcho = QStringLiteral("Echo");

// The index in each text table equals the enum value, and the texts are what protSave writes, so
// renaming or reordering an entry changes how saved files are read.
const char *const stdGenFreqTexts[] = {"192K", "96K", "48K"};
const char *const dataFormatTexts[] = {"", "20", "24"};
const char *const hardSrcOutputTexts[] = {"sin", "cos"};

// The function-local static is initialised exactly once, even across threads, so the type is
// registered once however many parts are created.
void registerMetaTypes()
{
    static const bool done = [] {
        qRegisterMetaType<VKM58OutConfig::OutStdGenFreq>("Kvaro::VKM58OutConfig::OutStdGenFreq");
        return true;
    }();
    Q_UNUSED(done)
}

} // namespace

VKM58OutConfig::VKM58OutConfig(VKM58Config *parent)
    : DevOutSyncConfig(VKM58TypeInfo::defaultInfo())
    , m_parent(parent)
{
    // Only this constructor registers the type; the copy constructor starts from an existing part,
    // which already went through here.
    registerMetaTypes();
}

VKM58OutConfig::VKM58OutConfig(const VKM58OutConfig &other, VKM58Config *parent)
    : DevOutSyncConfig(other)
    , m_manualGenFreqEnabled(other.m_manualGenFreqEnabled)
    , m_manualGenFreq(other.m_manualGenFreq)
    , m_stdGenFreq(other.m_stdGenFreq)
    , m_dataFormat(other.m_dataFormat)
    , m_syncGenModeEnabled(other.m_syncGenModeEnabled)
    , m_genRawCodeMode(other.m_genRawCodeMode)
    , m_afcCorEnabled(other.m_afcCorEnabled)
    , m_periodicStatusEnabled(other.m_periodicStatusEnabled)
    , m_echoEnabled(other.m_echoEnabled)
    , m_echoChannel(other.m_echoChannel)
    , m_genFreq(other.m_genFreq)
    , m_parent(parent)
{
    // m_ch is a plain array of dacChCnt entries, copied element by element.
    for (int i = 0; i < dacChCnt; ++i)
        m_ch[i] = other.m_ch[i];
}

QString VKM58OutConfig::stdGenFreqText(OutStdGenFreq v)
{
    return EnumTexts::textOf(stdGenFreqTexts, int(v));
}

QString VKM58OutConfig::dataFormatText(OutDataFormat v)
{
    return EnumTexts::textOf(dataFormatTexts, int(v));
}

QString VKM58OutConfig::hardSrcOutputText(HardSrcOutput v)
{
    return EnumTexts::textOf(hardSrcOutputTexts, int(v));
}

VKM58OutConfig::OutStdGenFreq VKM58OutConfig::stdGenFreqFromText(const QString &text)
{
    return OutStdGenFreq(EnumTexts::valueOf(stdGenFreqTexts, text));
}

VKM58OutConfig::OutDataFormat VKM58OutConfig::dataFormatFromText(const QString &text)
{
    return OutDataFormat(EnumTexts::valueOf(dataFormatTexts, text));
}

VKM58OutConfig::HardSrcOutput VKM58OutConfig::hardSrcOutputFromText(const QString &text)
{
    return HardSrcOutput(EnumTexts::valueOf(hardSrcOutputTexts, text));
}

double VKM58OutConfig::typeStdGenFreqVal(OutStdGenFreq v)
{
    // The rate value for each standard choice comes from the type info, indexed by the enum's
    // integer value.
    return VKM58TypeInfo::typeStdGenFreqVal(int(v));
}

double VKM58OutConfig::outSyncConfiguredGenFreq() const
{
    // Both values are kept, and the manual flag picks the one that counts, so switching the flag
    // back restores the earlier choice.
    return m_manualGenFreqEnabled ? m_manualGenFreq : typeStdGenFreqVal(m_stdGenFreq);
}

// Used by the setters, which log an invalid channel at Debug1 and ignore it; the getters below
// instead return defaults silently.
bool VKM58OutConfig::chValid(int ch) const
{
    if (ch >= 0 && ch < dacChCnt)
        return true;
    Log::instance().report(LogLevel::Debug1,
                           QStringLiteral("VKM58OutConfig: channel %1 out of range").arg(ch));
    return false;
}

int VKM58OutConfig::outDacChRangeNum(int ch) const
{
    return ch >= 0 && ch < dacChCnt ? m_ch[ch].rangeNum : 0;
}

// The channel argument is ignored: sync mode is one switch for every DAC and digital channel.
bool VKM58OutConfig::outDacChSyncModeEnabled(int) const
{
    return m_syncGenModeEnabled;
}

bool VKM58OutConfig::outDigChSyncModeEnabled(int) const
{
    return m_syncGenModeEnabled;
}

bool VKM58OutConfig::outSyncExternalStart() const
{
    // True only if sync mode is on, the part has a document, and that document's sync start mode
    // is anything but Int; a null parent gives false.
    return m_syncGenModeEnabled && m_parent
           && m_parent->sync().syncStartMode() != VKM58SyncConfig::SyncStartMode::Int;
}

int VKM58OutConfig::outDacChHardSourceNumber(int ch) const
{
    return ch >= 0 && ch < dacChCnt ? m_ch[ch].hardSrcNum : 0;
}

VKM58OutConfig::HardSrcOutput VKM58OutConfig::outDacChHardSourceOutput(int ch) const
{
    return ch >= 0 && ch < dacChCnt ? m_ch[ch].hardSrcOut : HardSrcOutput::Sin;
}

void VKM58OutConfig::outSetSyncGenModeEnabled(bool en)
{
    if (en == m_syncGenModeEnabled)
        return;
    m_syncGenModeEnabled = en;
    // Passes -1 instead of a single channel, because the switch affects all channels.
    notifyDacChSyncEnableStateChanged(-1);
    notifyConfigChanged();
}

void VKM58OutConfig::outSyncSetManualGenFreq(double freqHz)
{
    // qFuzzyCompare fails when either value is zero, so it is combined with the offset-by-one
    // form. The next check treats two values near zero as equal: old 0 and new 1e-15 count as
    // unchanged.
    if (qFuzzyCompare(1. + m_manualGenFreq, 1. + freqHz) && qFuzzyCompare(m_manualGenFreq, freqHz))
        return;
    if (qFuzzyIsNull(m_manualGenFreq) && qFuzzyIsNull(freqHz))
        return;
    m_manualGenFreq = freqHz;
    // The frequency notification is sent only when the manual value is the one in effect; the
    // config-change notification is always sent.
    if (m_manualGenFreqEnabled)
        notifyDacChFreqChanged(-1);
    notifyConfigChanged();
}

void VKM58OutConfig::outSyncSetStdGenFreq(OutStdGenFreq freq)
{
    if (freq == m_stdGenFreq)
        return;
    m_stdGenFreq = freq;
    // The mirror of the manual setter: a new standard rate changes the effective frequency only
    // while manual mode is off.
    if (!m_manualGenFreqEnabled)
        notifyDacChFreqChanged(-1);
    notifyConfigChanged();
}

void VKM58OutConfig::outSyncSetManualGenFreqEnabled(bool en)
{
    if (en == m_manualGenFreqEnabled)
        return;
    m_manualGenFreqEnabled = en;
    // Toggling the flag changes which value is effective, so the frequency notification is always
    // sent.
    notifyDacChFreqChanged(-1);
    notifyConfigChanged();
}

void VKM58OutConfig::outDacSetChRangeNum(int ch, int range)
{
    // Only the channel index is checked; the range number is stored as given.
    if (!chValid(ch) || m_ch[ch].rangeNum == range)
        return;
    m_ch[ch].rangeNum = range;
    notifyDacChRangeChanged(ch);
    notifyConfigChanged();
}

void VKM58OutConfig::outDacChSetHardSourceNumber(int ch, int n)
{
    if (!chValid(ch) || m_ch[ch].hardSrcNum == n)
        return;
    m_ch[ch].hardSrcNum = n;
    // Hardware source changes have no per-channel notification, only the general config change.
    notifyConfigChanged();
}

void VKM58OutConfig::outDacChSetHardSourceOutput(int ch, HardSrcOutput out)
{
    if (!chValid(ch) || m_ch[ch].hardSrcOut == out)
        return;
    m_ch[ch].hardSrcOut = out;
    notifyConfigChanged();
}

void VKM58OutConfig::outDacSetDataFormat(OutDataFormat fmt)
{
    if (fmt == m_dataFormat)
        return;
    m_dataFormat = fmt;
    notifyConfigChanged();
}

void VKM58OutConfig::outSyncSetEchoEnabled(bool en)
{
    if (en == m_echoEnabled)
        return;
    m_echoEnabled = en;
    notifyConfigChanged();
}

void VKM58OutConfig::outSyncSetEchoChannel(int ch)
{
    if (ch == m_echoChannel)
        return;
    m_echoChannel = ch;
    notifyConfigChanged();
}

void VKM58OutConfig::outDacSetGenRawCodeMode(bool en)
{
    if (en == m_genRawCodeMode)
        return;
    m_genRawCodeMode = en;
    notifyConfigChanged();
}

void VKM58OutConfig::outDacSetAfcCorEnabled(bool en)
{
    if (en == m_afcCorEnabled)
        return;
    m_afcCorEnabled = en;
    notifyConfigChanged();
}

void VKM58OutConfig::outSyncSetPeriodicStatusEnabled(bool en)
{
    if (en == m_periodicStatusEnabled)
        return;
    m_periodicStatusEnabled = en;
    notifyConfigChanged();
}

void VKM58OutConfig::protUpdate()
{
    // The base class is updated first, then the effective rate is recomputed.
    DevOutSyncConfig::protUpdate();
    // A scratch block: only the rate function of the module API is needed, no module.
    TVKM58_CONFIG scratch{};
    // Stays 0 unless the API call succeeds.
    double actual = 0;
    // The module API returns 0 on success and writes the achievable rate into actual; the scratch
    // block starts zero-filled.
    if (VKM58_FillOutFreq(&scratch, outSyncConfiguredGenFreq(), &actual) == 0)
        m_genFreq = actual;
    else
        m_genFreq = outSyncConfiguredGenFreq(); // not a rate: configure reports the API's error
}

void VKM58OutConfig::protUpdateDevice(const Device *dev)
{
    DevOutSyncConfig::protUpdateDevice(dev);
    // A null device or missing type info leaves the current type info unchanged.
    if (dev && dev->devTypeInfo())
        protUpdateInfo(dev->devTypeInfo());
}

// Writes the base class's keys, then one device object holding a frequency object, the sync flag,
// a channel array, the data format text, three flags and an echo object.
void VKM58OutConfig::protSave(QJsonObject &obj) const
{
    DevOutSyncConfig::protSave(obj);

    QJsonObject freq;
    freq[keyManualEn] = m_manualGenFreqEnabled;
    freq[keyManualVal] = m_manualGenFreq;
    freq[keyStdVal] = stdGenFreqText(m_stdGenFreq);

    QJsonArray channels;
    // The array always holds exactly dacChCnt entries, in channel order.
    for (const ChParams &ch : m_ch) {
        QJsonObject c;
        c[StdConfigKeys::rangeNum()] = ch.rangeNum;
        c[keyHardSrcNum] = ch.hardSrcNum;
        c[keyHardSrcOut] = hardSrcOutputText(ch.hardSrcOut);
        channels.append(c);
    }

    QJsonObject echo;
    echo[StdConfigKeys::enabled()] = m_echoEnabled;
    echo[StdConfigKeys::channel()] = m_echoChannel;

    QJsonObject dev;
    dev[StdConfigKeys::outFreq()] = freq;
    dev[StdConfigKeys::syncModeEn()] = m_syncGenModeEnabled;
    dev[StdConfigKeys::dacChannels()] = channels;
    dev[StdConfigKeys::dacDataFmt()] = dataFormatText(m_dataFormat);
    dev[keyRawCodeMode] = m_genRawCodeMode;
    dev[keyAfcCorEn] = m_afcCorEnabled;
    dev[keyPeriodicStatusEn] = m_periodicStatusEnabled;
    dev[keyEcho] = echo;
    obj[StdConfigKeys::dev()] = dev;
}

// Missing keys give these defaults: manual frequency off with a value of 192000 Hz, sync off,
// range and source 0, raw codes off, AFC correction and periodic status on, and echo off on
// channel 0.
void VKM58OutConfig::protLoad(const QJsonObject &obj)
{
    DevOutSyncConfig::protLoad(obj);

    const QJsonObject dev = obj.value(StdConfigKeys::dev()).toObject();
    const QJsonObject freq = dev.value(StdConfigKeys::outFreq()).toObject();
    // The manual flag is set before both frequency values, so the frequency setters send their
    // notification according to the loaded flag.
    outSyncSetManualGenFreqEnabled(freq.value(keyManualEn).toBool(false));
    outSyncSetManualGenFreq(freq.value(keyManualVal).toDouble(192000));
    outSyncSetStdGenFreq(stdGenFreqFromText(freq.value(keyStdVal).toString()));
    outSetSyncGenModeEnabled(dev.value(StdConfigKeys::syncModeEn()).toBool(false));

    const QJsonArray channels = dev.value(StdConfigKeys::dacChannels()).toArray();
    // A shorter array leaves the remaining channels at their current values; entries beyond
    // dacChCnt are ignored.
    for (int i = 0; i < dacChCnt && i < channels.size(); ++i) {
        const QJsonObject c = channels.at(i).toObject();
        outDacSetChRangeNum(i, c.value(StdConfigKeys::rangeNum()).toInt(0));
        outDacChSetHardSourceNumber(i, c.value(keyHardSrcNum).toInt(0));
        outDacChSetHardSourceOutput(i, hardSrcOutputFromText(c.value(keyHardSrcOut).toString()));
    }

    outDacSetDataFormat(dataFormatFromText(dev.value(StdConfigKeys::dacDataFmt()).toString()));
    outDacSetGenRawCodeMode(dev.value(keyRawCodeMode).toBool(false));
    // Unlike the other flags, these two default to true when the key is missing.
    outDacSetAfcCorEnabled(dev.value(keyAfcCorEn).toBool(true));
    outSyncSetPeriodicStatusEnabled(dev.value(keyPeriodicStatusEn).toBool(true));
    const QJsonObject echo = dev.value(keyEcho).toObject();
    outSyncSetEchoEnabled(echo.value(StdConfigKeys::enabled()).toBool(false));
    outSyncSetEchoChannel(echo.value(StdConfigKeys::channel()).toInt(0));
}

} // namespace Kvaro
