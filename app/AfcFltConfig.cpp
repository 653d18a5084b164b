/*
 * Writes the output correction settings into the settings group the caller has entered, and reads
 * them back through SettingsReader, bounding each number by the dialog's limits. save writes
 * IsManual, Enabled, F0, FD0 and a "Chs" array with one K per channel. load reads the same keys,
 * honouring a stored array size only up to channelCount. Equality compares every field that save
 * writes.
 */
#include "app/AfcFltConfig.h"

#include "app/settings/SettingsReader.h"

#include <QSettings>

#include <algorithm>

void AfcFltConfig::save(QSettings &settings) const
{
    settings.setValue(QStringLiteral("IsManual"), isManual);
    settings.setValue(QStringLiteral("Enabled"), enabled);
    settings.setValue(QStringLiteral("F0"), f0);
    settings.setValue(QStringLiteral("FD0"), fd0);
    // QSettings stores the array size as "Chs/size" and numbers the entries from 1 in the file, so
    // channel 0's K is read back from array index 0.
    settings.beginWriteArray(QStringLiteral("Chs"), channelCount);
    for (int i = 0; i < channelCount; ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("K"), k[i]);
    }
    settings.endArray();
}

void AfcFltConfig::load(QSettings &settings)
{
    const SettingsReader reader(settings);
    isManual = reader.flag(QStringLiteral("IsManual"), false);
    enabled = reader.flag(QStringLiteral("Enabled"), false);
    // The module refuses a parameter that is not above 0: that gives the default.
    const auto positive = [&reader](const QString &key, double minVal, double maxVal, double def) {
        // The lambda picks the replacement for a value outside [minVal, maxVal]. For example, F0 =
        // 500000 becomes 192000 and F0 = -5 becomes 10000, while a K of 50 becomes 10.
        return reader
            .number(key, minVal, maxVal, def,
                    [maxVal, def](double v) { return v > maxVal ? maxVal : def; })
            .value_or(def);
    };
    f0 = positive(QStringLiteral("F0"), minFreqHz, maxFreqHz, defaultF0Hz);
    fd0 = positive(QStringLiteral("FD0"), minFreqHz, maxFreqHz, defaultFd0Hz);
    // Entries below both the stored size and the channel count; with a size that is no count,
    // those present.
    const int size = reader.count(QStringLiteral("Chs/size"), 0, channelCount, channelCount)
                         .value_or(channelCount);
    // The size that beginReadArray returns is not used: the loop bound is the checked size from
    // above.
    settings.beginReadArray(QStringLiteral("Chs"));
    // With a stored size of 3, only channels 1 to 3 are read, and K of channels 4 to 8 keep
    // whatever the struct held before load.
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        // An entry without K is skipped rather than defaulted, so a partly written array leaves
        // the other channels as they were.
        if (settings.contains(QStringLiteral("K")))
            k[size_t(i)] = positive(QStringLiteral("K"), minK, maxK, defaultK);
    }
    settings.endArray();
}

bool AfcFltConfig::operator==(const AfcFltConfig &other) const
{
    // K is compared element by element through std::array's operator==, and every double must
    // match exactly.
    return isManual == other.isManual && enabled == other.enabled && f0 == other.f0
           && fd0 == other.fd0 && k == other.k;
}
