#include "app/settings/WindowSettings.h"

#include "app/AfcFltConfig.h"
#include "app/InOutConfig.h"
#include "app/settings/SettingsReader.h"
#include "kvaro/log/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSettings>

namespace WindowSettings {

namespace {

std::optional<double> number(const SettingsReader &reader, const QString &key,
                             const SignalBounds::Range &r)
{
    return reader.number(key, r.minVal, r.maxVal);
}

// An index of a box with count items.
std::optional<int> index(const SettingsReader &reader, const QString &key, int count)
{
    return reader.integer(key, 0, count - 1);
}

const char shownKey[] = "PreviewDock/Shown";
const char recentKey[] = "SignalSets/Recent";

// The folder relative paths of settings' file are taken from.
QDir fileFolder(const QSettings &settings)
{
    return QFileInfo(settings.fileName()).absoluteDir();
}

} // namespace

// A hand-edited file gives usable values: what cannot be used is reported and left out.
Signal readSignal(QSettings &settings, const SignalBounds &b, SettingsReader::Policy policy,
                  QString *problem)
{
    Signal s;
    const QDir folder = fileFolder(settings);
    settings.beginGroup(QStringLiteral("Signal"));
    const SettingsReader reader(settings, policy);
    s.dacFreqVal = reader.number(QStringLiteral("dacFreqVal"), 0, 1e9).value_or(192000);
    s.dacFreqIsManual = reader.flag(QStringLiteral("dacFreqIsManual"), false);
    s.dacFreqManualVal
        = number(reader, QStringLiteral("dacFreqManualVal"), b.manualRate).value_or(192000);
    s.dacMode = index(reader, QStringLiteral("dacMode"), b.modes);
    s.syncStartMode = index(reader, QStringLiteral("syncStartMode"), b.startModes);
    s.syncSlaveSrc = index(reader, QStringLiteral("syncSlaveSrc"), b.slaveSources);
    s.echoEn = reader.flag(QStringLiteral("echoEn"), true);
    s.echoBufSigTime = reader.integer(QStringLiteral("echoBufSigTime"), int(b.echoBufMs.minVal),
                                      int(b.echoBufMs.maxVal));

    // Exactly the panel's rows, whatever size the file states.
    settings.beginReadArray(QStringLiteral("Channels"));
    for (int i = 0; i < b.rows; ++i) {
        settings.setArrayIndex(i);
        Signal::Channel c;
        c.en = reader.flag(QStringLiteral("En"), i == 0);
        c.amp = number(reader, QStringLiteral("Amp"), b.ampV);
        if (const auto type = reader.text(QStringLiteral("AmpType")))
            c.rms = *type == QLatin1String("RMS");
        c.offs = number(reader, QStringLiteral("Offs"), b.offsV);
        c.freq = number(reader, QStringLiteral("Freq"), b.freq);
        c.pha = number(reader, QStringLiteral("Pha"), b.pha);
        c.duty = number(reader, QStringLiteral("DutyRatio"), b.duty);
        c.type = index(reader, QStringLiteral("Type"), b.types);
        c.range = index(reader, QStringLiteral("Range"), b.ranges);
        if (const auto file = reader.text(QStringLiteral("File")); file && !file->isEmpty())
            c.file = QDir::cleanPath(folder.absoluteFilePath(*file));
        c.fileChannel = index(reader, QStringLiteral("FileChannel"), b.fileChannels);
        s.channels.append(c);
    }
    settings.endArray();

    settings.beginGroup(QStringLiteral("DigSigs"));
    s.digEn = reader.flag(QStringLiteral("En"), false);
    s.digPeriod = number(reader, QStringLiteral("Period"), b.digPeriod);
    s.digDelay = number(reader, QStringLiteral("Delay"), b.digDelay);
    s.digPulseTime = number(reader, QStringLiteral("PulseTime"), b.digPulseTime);
    s.digSinglePulse = reader.flag(QStringLiteral("SinglePulse"), false);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("InputSigs"));
    s.inputEn = reader.flag(QStringLiteral("En"), false);
    settings.endGroup();
    settings.endGroup();
    if (problem)
        *problem = reader.problem();
    return s;
}

void writeSignal(QSettings &settings, const Signal &s)
{
    const auto put = [&settings](const QString &key, const auto &value) {
        if (value)
            settings.setValue(key, *value);
    };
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

    settings.beginWriteArray(QStringLiteral("Channels"), int(s.channels.size()));
    for (int i = 0; i < s.channels.size(); ++i) {
        const Signal::Channel &c = s.channels.at(i);
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("En"), c.en);
        put(QStringLiteral("Amp"), c.amp);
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
    for (const QString &p : v.toStringList())
        if (!p.isEmpty() && paths.size() < maxRecentSets && !paths.contains(p))
            paths << p;
    return paths;
}

void writeRecentSets(QSettings &settings, const QStringList &paths)
{
    settings.setValue(QLatin1String(recentKey), paths);
}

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
    const auto badValue = [](const QString &key) {
        Kvaro::Log::instance().warning(
            QCoreApplication::translate("MainWindow",
                                        "Неверное значение \"%1\" в группе \"MainWindow\" файла "
                                        "настроек, использовано значение по умолчанию")
                .arg(key));
    };
    Placement p;
    settings.beginGroup(QStringLiteral("MainWindow"));
    const QVariant state = settings.value(QStringLiteral("state"));
    if (state.isValid())
        p.state = state.toByteArray();
    const QVariant size = settings.value(QStringLiteral("size"));
    if (size.isValid()) {
        if (size.canConvert<QSize>() && !size.toSize().isEmpty())
            p.size = size.toSize();
        else
            badValue(QStringLiteral("size"));
    }
    const QVariant pos = settings.value(QStringLiteral("pos"));
    if (pos.isValid()) {
        if (pos.canConvert<QPoint>())
            p.pos = pos.toPoint();
        else
            badValue(QStringLiteral("pos"));
    }
    settings.endGroup();
    return p;
}

std::optional<bool> readPreviewShown(QSettings &settings)
{
    const SettingsReader reader(settings);
    if (!settings.contains(QLatin1String(shownKey)))
        return std::nullopt;
    return reader.flag(QLatin1String(shownKey), true);
}

void writePreviewShown(QSettings &settings, bool shown)
{
    settings.setValue(QLatin1String(shownKey), shown);
}

QStringList readServers(QSettings &settings)
{
    QStringList list;
    for (const QString &s : settings.value(QStringLiteral("Servers/List")).toStringList())
        if (!s.trimmed().isEmpty() && !list.contains(s.trimmed()))
            list << s.trimmed();
    return list;
}

void writeServers(QSettings &settings, const QStringList &servers)
{
    if (servers.isEmpty())
        settings.remove(QStringLiteral("Servers"));
    else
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
    for (const QString &key : settings.childKeys())
        settings.remove(key);
    for (const QString &group : settings.childGroups()) {
        const auto it = used.constFind(group);
        if (it == used.constEnd()) {
            settings.remove(group);
            continue;
        }
        if (it->isEmpty())
            continue;
        settings.beginGroup(group);
        for (const QString &key : settings.childKeys())
            if (!it->contains(key))
                settings.remove(key);
        for (const QString &sub : settings.childGroups())
            settings.remove(sub);
        settings.endGroup();
    }
}

} // namespace WindowSettings
