#include "app/AfcFltConfig.h"

#include <QSettings>

#include <algorithm>

void AfcFltConfig::save(QSettings &settings) const
{
    settings.setValue(QStringLiteral("IsManual"), isManual);
    settings.setValue(QStringLiteral("Enabled"), enabled);
    settings.setValue(QStringLiteral("F0"), f0);
    settings.setValue(QStringLiteral("FD0"), fd0);
    settings.beginWriteArray(QStringLiteral("Chs"), channelCount);
    for (int i = 0; i < channelCount; ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("K"), k[i]);
    }
    settings.endArray();
}

void AfcFltConfig::load(QSettings &settings)
{
    isManual = settings.value(QStringLiteral("IsManual")).toBool();
    enabled = settings.value(QStringLiteral("Enabled")).toBool();
    f0 = settings.value(QStringLiteral("F0"), 10000.0).toDouble();
    fd0 = settings.value(QStringLiteral("FD0"), 192000.0).toDouble();
    const int size = settings.beginReadArray(QStringLiteral("Chs"));
    for (int i = 0; i < std::min(size, channelCount); ++i) {
        settings.setArrayIndex(i);
        k[i] = settings.value(QStringLiteral("K"), 0.16).toDouble();
    }
    settings.endArray();
}

bool AfcFltConfig::operator==(const AfcFltConfig &other) const
{
    return isManual == other.isManual && enabled == other.enabled && f0 == other.f0
           && fd0 == other.fd0 && k == other.k;
}
