/*
 * Holds the input-stream mode and the input sampling divider of a VKM58 document. Modes map to and
 * from text through one table whose index is the enum value. Both setters store a value and notify
 * only when it differs from the stored one.
 */
#include "kvaro/vkm58/VKM58InConfig.h"

#include "kvaro/vkm58/VKM58TypeInfo.h"

namespace Kvaro {

namespace {

// The order must follow the InMode numbering (Disabled = 0 through DI2DI1 = 4); inserting an entry
// would shift every later mapping.
const char *const inModeTexts[] = {"Disabled", "Echo", "DI1", "DI2", "DI2&DI1"};
const int inModeCnt = int(sizeof inModeTexts / sizeof inModeTexts[0]);

} // namespace

VKM58InConfig::VKM58InConfig(VKM58Config *parent)
    : DevInDigConfig(VKM58TypeInfo::defaultInfo())
    , m_parent(parent)
{}

// Copies the values but binds to the new document given by the caller.
VKM58InConfig::VKM58InConfig(const VKM58InConfig &other, VKM58Config *parent)
    : DevInDigConfig(other)
    , m_mode(other.m_mode)
    , m_divPow(other.m_divPow)
    , m_parent(parent)
{}

QString VKM58InConfig::inModeText(InMode mode)
{
    const int i = int(mode);
    // A value outside 0..4, for example InMode(7), gives an empty string.
    return i >= 0 && i < inModeCnt ? QString::fromLatin1(inModeTexts[i]) : QString();
}

VKM58InConfig::InMode VKM58InConfig::inModeFromText(const QString &text)
{
    for (int i = 0; i < inModeCnt; ++i) {
        // The match is exact and case-sensitive: "echo" does not match "Echo".
        if (text == QLatin1String(inModeTexts[i]))
            return InMode(i);
    }
    // Any unknown or empty text falls back to Disabled.
    return InMode::Disabled;
}

void VKM58InConfig::inSetMode(InMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    notifyConfigChanged();
}

void VKM58InConfig::inSetDivPow(int divPow)
{
    if (divPow == m_divPow)
        return;
    m_divPow = divPow;
    notifyConfigChanged();
}

} // namespace Kvaro
