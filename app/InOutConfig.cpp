/*
 * Saves the four user-set in/out fields into the group the caller has entered and reads them back
 * through SettingsReader, each bounded by what the dialog offers. inDivPow derives the divider's
 * exponent. The figures of the last set-up are never saved, but equality compares them too.
 */
#include "app/InOutConfig.h"

#include "app/settings/SettingsReader.h"

#include <QSettings>

int InOutConfig::inDivPow() const
{
    int pow = 0;
    // The loop halves with integer division. For 8 it runs 8, 4, 2 and gives 3.
    for (int d = inDivider; d >= 2; d /= 2)
        ++pow;
    return pow;
}

void InOutConfig::save(QSettings &settings) const
{
    settings.setValue(QStringLiteral("ReadWords"), readWords);
    settings.setValue(QStringLiteral("InMode"), inMode);
    settings.setValue(QStringLiteral("InDivider"), inDivider);
    settings.setValue(QStringLiteral("OutFormat"), outFormat);
}

void InOutConfig::load(QSettings &settings)
{
    const SettingsReader reader(settings);
    // A default-built struct supplies both the fallback for a missing key and the value used for a
    // refused one.
    const InOutConfig def;
    readWords = reader.count(QStringLiteral("ReadWords"), 1, maxReadWords, def.readWords)
                    .value_or(def.readWords);
    inMode = reader.index(QStringLiteral("InMode"), inModes, def.inMode).value_or(def.inMode);
    // The rates divide by it.
    inDivider = reader.item(QStringLiteral("InDivider"), {1, 2, 4, 8, 16, 32}, def.inDivider)
                    .value_or(def.inDivider);
    outFormat = reader.index(QStringLiteral("OutFormat"), outFormats, def.outFormat)
                    .value_or(def.outFormat);
}

bool InOutConfig::operator==(const InOutConfig &other) const
{
    // Because the unsaved rate figures take part, two configs loaded from the same file compare
    // unequal after either one records a set-up.
    return readWords == other.readWords && inMode == other.inMode && inDivider == other.inDivider
           && outFormat == other.outFormat && outFreq == other.outFreq && outChCnt == other.outChCnt
           && inBaseFreq == other.inBaseFreq;
}
