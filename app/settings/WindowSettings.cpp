/*
 * Maps the window's groups of a QSettings file to plain values and back. readSignal and
 * writeSignal handle the group "Signal" for both the settings file and set files. Functions that
 * open groups close each one before returning, so the settings object stays in the group it was
 * called in. Values are read through a SettingsReader on the current group, which reports or
 * refuses what it cannot use. checkLogLevel and checkModule only report, and dropUnused prunes the
 * file down to the keys listed in its table.
 */
#include "app/settings/WindowSettings.h"

#include "app/AfcFltConfig.h"
#include "app/InOutConfig.h"
#include "app/ServerAddress.h"
#include "app/settings/SettingsReader.h"
#include "kvaro/log/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <limits>

namespace WindowSettings {

namespace {

const char shownKey[] = "PreviewDock/Shown";
const char recentKey[] = "SignalSets/Recent";

// The folder relative paths of settings' file are taken from.
QDir fileFolder(const QSettings &settings)
{
    // An absolute folder, so relative "File" paths are read and written against where the file
    // lies, not the working directory.
    return QFileInfo(settings.fileName()).absoluteDir();
}

} // namespace

// A hand-edited file gives usable values: what cannot be used is reported with the value in
// effect instead, which is current's (what the window has), or for a number beyond its bounds the
// nearer end.
Signal readSignal(QSettings &settings, const SignalBounds &b, const Signal &current,
                  SettingsReader::Policy policy, QString *problem)
{
    using Range = SignalBounds::Range;
    // Starts from Signal's defaults; channels starts empty and gets exactly b.rows entries below.
    Signal s;
    const QDir folder = fileFolder(settings);
    settings.beginGroup(QStringLiteral("Signal"));
    // Built after beginGroup, so its messages name keys inside "Signal". One reader serves every
    // read below, so under Refuse its problem is the first refused key of the whole group.
    const SettingsReader reader(settings, policy);
    // fit, when given, decides what a number beyond r becomes instead of the plain nearer end.
    const auto number = [&reader](const QString &key, const Range &r, std::optional<double> now,
                                  const std::function<double(double)> &fit = {}) {
        return reader.number(key, r.minVal, r.maxVal, now, fit);
    };

    // One of the standard rates, the box's item in effect when it is none.
    const QString rateKey = QStringLiteral("dacFreqVal");
    // Stays in effect when the key is absent or its value cannot be used.
    s.dacFreqVal = current.dacFreqVal;
    // Read with no bound, so any finite number passes here and is matched to a standard rate
    // below.
    if (const auto rate = reader.number(rateKey, -std::numeric_limits<double>::max(),
                                        std::numeric_limits<double>::max(), current.dacFreqVal)) {
        // Matches within 0.1 Hz, searching from the back of stdRatesHz: with the defaults,
        // 96000.05 becomes 96000, while 44100 matches none.
        const auto it = std::find_if(b.stdRatesHz.rbegin(), b.stdRatesHz.rend(),
                                     [&rate](double r) { return std::abs(r - *rate) <= 0.1; });
        if (it != b.stdRatesHz.rend())
            s.dacFreqVal = *it;
        else if (*rate != current.dacFreqVal)
            reader.replaced(rateKey, settings.value(rateKey).toString(),
                            QString::number(current.dacFreqVal, 'g', 12));
    }
    // A flag that cannot be used falls back to a fixed value, not to current's.
    s.dacFreqIsManual = reader.flag(QStringLiteral("dacFreqIsManual"), false);
    // An absent key, or under Refuse an unusable value, gives nullopt, which becomes 192000 rather
    // than current's value.
    s.dacFreqManualVal
        = number(QStringLiteral("dacFreqManualVal"), b.manualRate, current.dacFreqManualVal)
              .value_or(192000);
    s.dacMode = reader.index(QStringLiteral("dacMode"), b.modes, current.dacMode);
    s.syncStartMode
        = reader.index(QStringLiteral("syncStartMode"), b.startModes, current.syncStartMode);
    s.syncSlaveSrc
        = reader.index(QStringLiteral("syncSlaveSrc"), b.slaveSources, current.syncSlaveSrc);
    s.echoEn = reader.flag(QStringLiteral("echoEn"), true);
    // Bounds and fallback are whole milliseconds taken from echoBufMs. Without a current value the
    // lower end is in effect, 25 ms with the defaults.
    s.echoBufSigTime = reader.count(QStringLiteral("echoBufSigTime"), int(b.echoBufMs.minVal),
                                    int(b.echoBufMs.maxVal),
                                    current.echoBufSigTime.value_or(int(b.echoBufMs.minVal)));

    // Exactly the panel's rows, whatever size the file states.
    settings.beginReadArray(QStringLiteral("Channels"));
    // Reads b.rows entries regardless of the array size in the file, so channels always has b.rows
    // rows.
    for (int i = 0; i < b.rows; ++i) {
        settings.setArrayIndex(i);
        // This row's fallbacks come from the window's row of the same index, or from a default
        // Channel where the window has fewer rows.
        const Signal::Channel now
            = i < current.channels.size() ? current.channels.at(i) : Signal::Channel();
        Signal::Channel c;
        // When En is absent or unusable, only the first row is enabled.
        c.en = reader.flag(QStringLiteral("En"), i == 0);
        c.type = reader.index(QStringLiteral("Type"), b.types, now.type);
        c.range = reader.index(QStringLiteral("Range"), b.ranges, now.range);
        // Any text but "RMS" means peak; an absent or non-text AmpType leaves rms unset.
        if (const auto type = reader.text(QStringLiteral("AmpType")))
            c.rms = *type == QLatin1String("RMS");
        // An amplitude or offset beyond what any module takes is garbage: it becomes what the
        // row shows for it, the row's limit.
        Signal::Channel shown = c;
        // Merges the file's values with the window's row, so rowLimitsV sees the type, range and
        // amplitude type the row will show.
        shown.type = c.type ? c.type : now.type;
        shown.range = c.range ? c.range : now.range;
        shown.rms = c.rms ? c.rms : now.rms;
        // With ampV of -10..20 and a row limit of -5..5, an Amp of 25 is beyond ampV and becomes
        // 5, while 12 lies inside ampV and is kept as read.
        const auto rowFit = [&b, i, &shown](const Range &any) {
            const Range r = b.rowLimitsV ? b.rowLimitsV(i, shown) : any;
            return [r](double v) {
                return std::clamp(v, r.minVal, r.maxVal);
            };
        };
        c.amp = number(QStringLiteral("Amp"), b.ampV, now.amp, rowFit(b.ampV));
        c.offs = number(QStringLiteral("Offs"), b.offsV, now.offs, rowFit(b.offsV));
        c.freq = number(QStringLiteral("Freq"), b.freq, now.freq);
        c.pha = number(QStringLiteral("Pha"), b.pha, now.pha);
        c.duty = number(QStringLiteral("DutyRatio"), b.duty, now.duty);
        // An empty File leaves file unset. A relative one is resolved against the settings file's
        // folder and normalized, so "sub/../a.wav" becomes the absolute path of a.wav in that
        // folder.
        if (const auto file = reader.text(QStringLiteral("File")); file && !file->isEmpty())
            c.file = QDir::cleanPath(folder.absoluteFilePath(*file));
        c.fileChannel
            = reader.index(QStringLiteral("FileChannel"), b.fileChannels, now.fileChannel);
        s.channels.append(c);
    }
    settings.endArray();

    // Nested inside "Signal", so these keys are Signal/DigSigs/….
    settings.beginGroup(QStringLiteral("DigSigs"));
    s.digEn = reader.flag(QStringLiteral("En"), false);
    s.digPeriod = number(QStringLiteral("Period"), b.digPeriod, current.digPeriod);
    s.digDelay = number(QStringLiteral("Delay"), b.digDelay, current.digDelay);
    s.digPulseTime = number(QStringLiteral("PulseTime"), b.digPulseTime, current.digPulseTime);
    s.digSinglePulse = reader.flag(QStringLiteral("SinglePulse"), false);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("InputSigs"));
    s.inputEn = reader.flag(QStringLiteral("En"), false);
    settings.endGroup();
    // Closes "Signal", opened at the start, so the caller's group is as it was.
    settings.endGroup();
    // The first refused value, empty if none; SignalSetFile treats a non-empty one as refusal.
    if (problem)
        *problem = reader.problem();
    return s;
}

void writeSignal(QSettings &settings, const Signal &s)
{
    // Writes an optional only when it is set. Since the group was removed first, an unset value
    // leaves no key and reads back as nullopt.
    const auto put = [&settings](const QString &key, const auto &value) {
        if (value)
            settings.setValue(key, *value);
    };
    // Taken before any group is opened; it depends only on the file's name.
    const QDir folder = fileFolder(settings);
    // Written whole: what the file had beyond it (entries past the rows, keys the program does
    // not know) goes.
    settings.remove(QStringLiteral("Signal"));
    settings.beginGroup(QStringLiteral("Signal"));
    settings.setValue(QStringLiteral("dacFreqVal"), s.dacFreqVal);
    settings.setValue(QStringLiteral("dacFreqIsManual"), s.dacFreqIsManual);
    settings.setValue(QStringLiteral("dacFreqManualVal"), s.dacFreqManualVal);
    put(QStringLiteral("dacMode"), s.dacMode);
    put(QStringLiteral("syncStartMode"), s.syncStartMode);
    put(QStringLiteral("syncSlaveSrc"), s.syncSlaveSrc);
    settings.setValue(QStringLiteral("echoEn"), s.echoEn);
    put(QStringLiteral("echoBufSigTime"), s.echoBufSigTime);

    // The array's size is the rows actually held, which readSignal makes b.rows.
    settings.beginWriteArray(QStringLiteral("Channels"), int(s.channels.size()));
    for (int i = 0; i < s.channels.size(); ++i) {
        const Signal::Channel &c = s.channels.at(i);
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("En"), c.en);
        put(QStringLiteral("Amp"), c.amp);
        // An unset rms writes no AmpType; false writes "Peak", which reads back as not RMS.
        if (c.rms)
            settings.setValue(QStringLiteral("AmpType"),
                              *c.rms ? QStringLiteral("RMS") : QStringLiteral("Peak"));
        put(QStringLiteral("Offs"), c.offs);
        put(QStringLiteral("Freq"), c.freq);
        put(QStringLiteral("Pha"), c.pha);
        put(QStringLiteral("DutyRatio"), c.duty);
        put(QStringLiteral("Type"), c.type);
        put(QStringLiteral("Range"), c.range);
        // Relative, so that a set and its files can move together.
        if (c.file)
            settings.setValue(QStringLiteral("File"), folder.relativeFilePath(*c.file));
        else
            settings.remove(QStringLiteral("File"));
        put(QStringLiteral("FileChannel"), c.fileChannel);
    }
    settings.endArray();

    settings.beginGroup(QStringLiteral("DigSigs"));
    settings.setValue(QStringLiteral("En"), s.digEn);
    put(QStringLiteral("Period"), s.digPeriod);
    put(QStringLiteral("Delay"), s.digDelay);
    put(QStringLiteral("PulseTime"), s.digPulseTime);
    settings.setValue(QStringLiteral("SinglePulse"), s.digSinglePulse);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("InputSigs"));
    settings.setValue(QStringLiteral("En"), s.inputEn);
    settings.endGroup();
    settings.endGroup();
}

QStringList readRecentSets(QSettings &settings)
{
    const QVariant v = settings.value(QLatin1String(recentKey));
    QStringList paths;
    // Drops empty and repeated paths and keeps at most maxRecentSets in file order; a plain text
    // value reads as a list of one.
    for (const QString &p : v.toStringList())
        if (!p.isEmpty() && paths.size() < maxRecentSets && !paths.contains(p))
            paths << p;
    return paths;
}

void writeRecentSets(QSettings &settings, const QStringList &paths)
{
    settings.setValue(QLatin1String(recentKey), paths);
}

// With [a,b,c,d,e], c gives [c,a,b,d,e], and a new f gives [f,a,b,c,d], dropping the oldest.
QStringList withRecentSet(QStringList paths, const QString &path)
{
    paths.removeAll(path);
    paths.prepend(path);
    while (paths.size() > maxRecentSets)
        paths.removeLast();
    return paths;
}

void readDeviceConfig(QSettings &settings, AfcFltConfig &afc, InOutConfig &inOut)
{
    settings.beginGroup(QStringLiteral("DeviceConfig"));
    settings.beginGroup(QStringLiteral("Afc"));
    // Each config loads with the settings object inside its own subgroup, so its keys are relative
    // to DeviceConfig/Afc or DeviceConfig/InOut.
    afc.load(settings);
    settings.endGroup();
    settings.beginGroup(QStringLiteral("InOut"));
    inOut.load(settings);
    settings.endGroup();
    settings.endGroup();
}

void writeDeviceConfig(QSettings &settings, const AfcFltConfig &afc, const InOutConfig &inOut)
{
    settings.remove(QStringLiteral("DeviceConfig")); // written whole, as "Signal"
    settings.beginGroup(QStringLiteral("DeviceConfig"));
    settings.beginGroup(QStringLiteral("Afc"));
    afc.save(settings);
    settings.endGroup();
    settings.beginGroup(QStringLiteral("InOut"));
    inOut.save(settings);
    settings.endGroup();
    settings.endGroup();
}

Placement readPlacement(QSettings &settings)
{
    Placement p;
    settings.beginGroup(QStringLiteral("MainWindow"));
    const SettingsReader reader(settings);
    const QVariant state = settings.value(QStringLiteral("state"));
    // state is taken as raw bytes without a check; only size and pos are checked and reported.
    if (state.isValid())
        p.state = state.toByteArray();
    const QVariant size = settings.value(QStringLiteral("size"));
    if (size.isValid()) {
        // A size with zero or negative width or height is refused like a value that is no size;
        // p.size stays unset.
        if (size.canConvert<QSize>() && !size.toSize().isEmpty())
            p.size = size.toSize();
        else
            reader.replaced(QStringLiteral("size"), size.toString(),
                            QCoreApplication::translate("MainWindow", "размер по умолчанию"));
    }
    const QVariant pos = settings.value(QStringLiteral("pos"));
    if (pos.isValid()) {
        if (pos.canConvert<QPoint>())
            p.pos = pos.toPoint();
        else
            reader.replaced(QStringLiteral("pos"), pos.toString(),
                            QCoreApplication::translate("MainWindow", "положение по умолчанию"));
    }
    settings.endGroup();
    return p;
}

void checkLogLevel(QSettings &settings, const QVector<int> &levels, int levelInEffect)
{
    settings.beginGroup(QStringLiteral("LogModel"));
    // A temporary reader: item reports a value not among levels along with levelInEffect. The
    // result is dropped, since the log view reads the key itself.
    SettingsReader(settings).item(QStringLiteral("loglvl"), levels, levelInEffect);
    settings.endGroup();
}

void checkModule(QSettings &settings)
{
    settings.beginGroup(QLatin1String(moduleGroup));
    const SettingsReader reader(settings);
    // Results are dropped; these reads are only there to report values that cannot be used.
    reader.text(QStringLiteral("crateSerial"));
    reader.text(QStringLiteral("server"));
    // slot must be a whole number from 0 up; 0 is the value named as in effect instead.
    reader.count(QStringLiteral("slot"), 0, std::numeric_limits<int>::max(), 0);
    settings.endGroup();
}

std::optional<bool> readPreviewShown(QSettings &settings)
{
    const SettingsReader reader(settings);
    // Checked first, so an absent key gives nullopt rather than flag's true.
    if (!settings.contains(QLatin1String(shownKey)))
        return std::nullopt;
    return reader.flag(QLatin1String(shownKey), true);
}

void writePreviewShown(QSettings &settings, bool shown)
{
    const QVariant stored = settings.value(QLatin1String(shownKey));
    // With no stored key, shown true writes nothing, so a window that merely starts writes
    // nothing. A stored "1" differs from "true" as text and is rewritten.
    if (stored.isValid() ? stored.toString() == QVariant(shown).toString() : shown)
        return;
    settings.setValue(QLatin1String(shownKey), shown);
}

QStringList readServers(QSettings &settings)
{
    settings.beginGroup(QStringLiteral("Servers"));
    // A host name is not looked up here: one that does not resolve now is kept for later.
    const QStringList list
        = SettingsReader(settings).entries(QStringLiteral("List"), &ServerAddress::wellFormed);
    settings.endGroup();
    return list;
}

void writeServers(QSettings &settings, const QStringList &servers)
{
    // An empty list removes the whole group rather than writing an empty list; an equal list is
    // not rewritten.
    if (servers.isEmpty())
        settings.remove(QStringLiteral("Servers"));
    else if (settings.value(QStringLiteral("Servers/List")).toStringList() != servers)
        settings.setValue(QStringLiteral("Servers/List"), servers);
}

void dropUnused(QSettings &settings)
{
    // The keys of each group the program reads; "Signal" and "DeviceConfig" are written whole.
    static const QMap<QString, QStringList> used{
        {QStringLiteral("Signal"), {}},
        {QStringLiteral("DeviceConfig"), {}},
        {QStringLiteral("MainWindow"),
         {QStringLiteral("state"), QStringLiteral("size"), QStringLiteral("pos")}},
        {QLatin1String(moduleGroup),
         {QStringLiteral("crateSerial"), QStringLiteral("slot"), QStringLiteral("server")}},
        {QStringLiteral("Servers"), {QStringLiteral("List")}},
        {QStringLiteral("LogModel"), {QStringLiteral("loglvl")}},
        {QStringLiteral("PreviewDock"), {QStringLiteral("Shown")}},
        {QStringLiteral("SignalSets"), {QStringLiteral("Recent")}}};
    // Every key directly in the current group goes, since the table lists only groups.
    for (const QString &key : settings.childKeys())
        settings.remove(key);
    for (const QString &group : settings.childGroups()) {
        const auto it = used.constFind(group);
        if (it == used.constEnd()) {
            settings.remove(group);
            continue;
        }
        // An empty key list marks a group written whole, which is kept with its subgroups.
        if (it->isEmpty())
            continue;
        settings.beginGroup(group);
        for (const QString &key : settings.childKeys())
            if (!it->contains(key))
                settings.remove(key);
        // Subgroups of a listed group are all removed, since the table names only keys.
        for (const QString &sub : settings.childGroups())
            settings.remove(sub);
        settings.endGroup();
    }
}

} // namespace WindowSettings
