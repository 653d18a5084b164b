/*
 * Stores the controller's sync settings, maps each mode enum to and from a JSON text, and saves or
 * loads the whole section as JSON. Setters change one field and call notifyConfigChanged() only
 * when the value really differs, so repeated writes stay silent. copyFrom() copies every field and
 * sends no notification. Mark-type queries compare against the start and second mark singletons by
 * address.
 */
#include "kvaro/vkm/VKMCrateSyncConfig.h"

#include "kvaro/core/EnumTexts.h"
#include "kvaro/core/StdConfigKeys.h"
#include "kvaro/vkm/VKMSyncMarkTypes.h"

#include <QJsonArray>
#include <QJsonObject>

namespace Kvaro {

namespace {

const QString keyDigOut = QStringLiteral("DigOut");
const QString keyChildrenSyncStart = QStringLiteral("ChildrenSyncStart");

// Each table is indexed by the enum value, so its order must match the enums in the header:
// digOutTexts[4] is "startmarks" for StartMarks = 4.
const char *const digOutTexts[]
    = {"const0", "const1", "digin1", "digin2", "startmarks", "secmarks"};
const char *const startTexts[]
    = {"off", "manual", "onstart", "digin1rise", "digin1fall", "digin2rise", "digin2fall"};
const char *const secondTexts[]
    = {"off", "periodictmr", "digin1rise", "digin1fall", "digin2rise", "digin2fall"};

} // namespace

void VKMCrateSyncConfig::copyFrom(const VKMCrateSyncConfig &other)
{
    m_enabled = other.m_enabled;
    m_doutsEnabled = other.m_doutsEnabled;
    m_doutModes = other.m_doutModes;
    m_startMode = other.m_startMode;
    m_secondMode = other.m_secondMode;
    m_childrenSyncStart = other.m_childrenSyncStart;
}

QString VKMCrateSyncConfig::cfgIfaceName() const
{
    return QStringLiteral("VKMCrateSync");
}

bool VKMCrateSyncConfig::syncMarksGenEnabled(const DevSyncMarkType &type) const
{
    // Compared by address: only the two singleton mark types match, and any other type, even an
    // equal-looking one, gives false.
    if (&type == &VKMSyncMarkTypes::start())
        return startMarkGenEnabled();
    if (&type == &VKMSyncMarkTypes::second())
        return secondMarkGenEnabled();
    return false;
}

VKMCrateSyncConfig::DigOutMode VKMCrateSyncConfig::doutMode(int index) const
{
    // Index 2 or -1 gives Const0 instead of reading past the two-entry array.
    return index >= 0 && index < doutCount ? m_doutModes[size_t(index)] : DigOutMode::Const0;
}

bool VKMCrateSyncConfig::startMarkIsExternal() const
{
    // Relies on the four digital-input modes being the contiguous values 3..6; Off, Manual and
    // OnStart fall outside that range.
    return m_startMode >= StartMarkMode::DigIn1Rise && m_startMode <= StartMarkMode::DigIn2Fall;
}

bool VKMCrateSyncConfig::secondMarkIsExternal() const
{
    // The external range is 2..5 here; Off and PeriodicTmr fall outside it.
    return m_secondMode >= SecondMarkMode::DigIn1Rise && m_secondMode <= SecondMarkMode::DigIn2Fall;
}

void VKMCrateSyncConfig::setEnabled(bool en)
{
    if (m_enabled == en)
        return;
    m_enabled = en;
    notifyConfigChanged();
}

void VKMCrateSyncConfig::setDoutsEnabled(bool en)
{
    if (m_doutsEnabled == en)
        return;
    m_doutsEnabled = en;
    notifyConfigChanged();
}

void VKMCrateSyncConfig::setDoutMode(int index, DigOutMode mode)
{
    // An out-of-range index is dropped silently, as is a mode equal to the current one, so no
    // notification fires in either case.
    if (index < 0 || index >= doutCount || m_doutModes[size_t(index)] == mode)
        return;
    m_doutModes[size_t(index)] = mode;
    notifyConfigChanged();
}

void VKMCrateSyncConfig::setStartMarkMode(StartMarkMode mode)
{
    if (m_startMode == mode)
        return;
    m_startMode = mode;
    notifyConfigChanged();
}

void VKMCrateSyncConfig::setSecondMarkMode(SecondMarkMode mode)
{
    if (m_secondMode == mode)
        return;
    m_secondMode = mode;
    notifyConfigChanged();
}

void VKMCrateSyncConfig::setChildrenSyncStartEnabled(bool en)
{
    if (m_childrenSyncStart == en)
        return;
    m_childrenSyncStart = en;
    notifyConfigChanged();
}

QString VKMCrateSyncConfig::digOutModeText(DigOutMode mode)
{
    return EnumTexts::textOf(digOutTexts, int(mode));
}

QString VKMCrateSyncConfig::startMarkModeText(StartMarkMode mode)
{
    return EnumTexts::textOf(startTexts, int(mode));
}

QString VKMCrateSyncConfig::secondMarkModeText(SecondMarkMode mode)
{
    return EnumTexts::textOf(secondTexts, int(mode));
}

void VKMCrateSyncConfig::protSave(QJsonObject &obj) const
{
    obj.insert(StdConfigKeys::enabled(), m_enabled);

    QJsonArray outputs;
    // Writes one object per output in array order, so the loader reads entry i back into output i.
    for (DigOutMode mode : m_doutModes)
        outputs.append(QJsonObject{{StdConfigKeys::mode(), digOutModeText(mode)}});
    obj.insert(keyDigOut, QJsonObject{{StdConfigKeys::enabled(), m_doutsEnabled},
                                      {StdConfigKeys::outputs(), outputs}});

    // Start and second modes go under one marks object, each as its own object with a mode text.
    obj.insert(
        StdConfigKeys::marks(),
        QJsonObject{{StdConfigKeys::markStart(),
                     QJsonObject{{StdConfigKeys::mode(), startMarkModeText(m_startMode)}}},
                    {StdConfigKeys::markSecond(),
                     QJsonObject{{StdConfigKeys::mode(), secondMarkModeText(m_secondMode)}}}});

    // Saved as entered even while start marks are off; childrenSyncStartEnabled() applies that
    // condition when the value is read.
    obj.insert(keyChildrenSyncStart, QJsonObject{{StdConfigKeys::enabled(), m_childrenSyncStart}});
}

void VKMCrateSyncConfig::protLoad(const QJsonObject &obj)
{
    // A missing or non-boolean value loads as false.
    m_enabled = obj.value(StdConfigKeys::enabled()).toBool(false);

    const QJsonObject digOut = obj.value(keyDigOut).toObject();
    m_doutsEnabled = digOut.value(StdConfigKeys::enabled()).toBool(false);
    const QJsonArray outputs = digOut.value(StdConfigKeys::outputs()).toArray();
    // Always reads doutCount entries; a short or missing array gives undefined values for the
    // absent indexes, and their mode text is empty.
    for (int i = 0; i < doutCount; ++i) {
        const QString text = outputs.at(i).toObject().value(StdConfigKeys::mode()).toString();
        m_doutModes[size_t(i)] = DigOutMode(EnumTexts::valueOf(digOutTexts, text));
    }

    const QJsonObject marks = obj.value(StdConfigKeys::marks()).toObject();
    // Reads marks.<key>.mode, the same shape protSave() writes.
    const auto markMode = [&marks](const QString &key) {
        return marks.value(key).toObject().value(StdConfigKeys::mode()).toString();
    };
    m_startMode
        = StartMarkMode(EnumTexts::valueOf(startTexts, markMode(StdConfigKeys::markStart())));
    m_secondMode
        = SecondMarkMode(EnumTexts::valueOf(secondTexts, markMode(StdConfigKeys::markSecond())));

    m_childrenSyncStart
        = obj.value(keyChildrenSyncStart).toObject().value(StdConfigKeys::enabled()).toBool(false);
}

} // namespace Kvaro
