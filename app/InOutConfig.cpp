#include "app/InOutConfig.h"

#include <QSettings>

int InOutConfig::inDivPow() const
{
    int pow = 0;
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
    readWords = settings.value(QStringLiteral("ReadWords"), 10).toInt();
    inMode = settings.value(QStringLiteral("InMode"), 0).toInt();
    inDivider = settings.value(QStringLiteral("InDivider"), 1).toInt();
    // The rates divide by it: a value below 1 from a hand-edited file becomes the default.
    if (inDivider < 1)
        inDivider = 1;
    outFormat = settings.value(QStringLiteral("OutFormat"), 0).toInt();
}

bool InOutConfig::operator==(const InOutConfig &other) const
{
    return readWords == other.readWords && inMode == other.inMode && inDivider == other.inDivider
           && outFormat == other.outFormat && outFreq == other.outFreq && outChCnt == other.outChCnt
           && inBaseFreq == other.inBaseFreq;
}
