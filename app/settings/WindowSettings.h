#pragma once

#include "app/settings/SettingsReader.h"

#include <QByteArray>
#include <QPoint>
#include <QSize>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>

class AfcFltConfig;
class InOutConfig;
class QSettings;

// The groups of the settings file that the window owns, as plain values, read and written in
// this one place: "Signal" (the panel), "DeviceConfig" ("Afc", "InOut"), "MainWindow" (only
// read) and "PreviewDock". Every value read passes through SettingsReader, which reports what it
// cannot use. The keys, their units and the array indexes are the file's; a value the window
// only applies when present is an optional here.
namespace WindowSettings {

// Group "Signal", in the file's units: volts, hertz, degrees, microseconds; indexes of the
// window's boxes.
struct Signal
{
    struct Channel
    {
        bool en = false;
        std::optional<double> amp;  // V
        std::optional<bool> rms;    // "AmpType": "RMS" or anything else (peak)
        std::optional<double> offs; // V
        std::optional<double> freq;
        std::optional<double> pha;
        std::optional<double> duty;
        std::optional<int> type;  // signal type item
        std::optional<int> range; // output range item
        // The file a "Файл" row plays, absolute here; in the file relative to the folder of
        // the file that names it ("File"), and its WAV channel from 0 ("FileChannel").
        std::optional<QString> file;
        std::optional<int> fileChannel;
    };

    double dacFreqVal = 192000;
    bool dacFreqIsManual = false;
    double dacFreqManualVal = 192000;
    std::optional<int> dacMode;
    std::optional<int> syncStartMode;
    std::optional<int> syncSlaveSrc;
    bool echoEn = true;
    std::optional<int> echoBufSigTime; // ms
    QVector<Channel> channels;         // the panel's rows, whatever size the file states
    bool digEn = false;
    std::optional<double> digPeriod; // µs
    std::optional<double> digDelay;
    std::optional<double> digPulseTime;
    bool digSinglePulse = false;
    bool inputEn = false;
};

// What the window accepts of each value (its boxes' limits and item counts); a value outside
// is brought to the nearer end (numbers) or refused (indexes), with a warning.
struct SignalBounds
{
    struct Range
    {
        double minVal;
        double maxVal;
    };
    int rows = 8;
    Range manualRate{36000, 192000};
    QVector<double> stdRatesHz{192000, 96000, 48000}; // "dacFreqStd"'s items, in order
    int modes = 2;
    int startModes = 3;
    int slaveSources = 2;
    Range echoBufMs{25, 10000};
    Range ampV{-10, 20};
    Range offsV{-10, 20};
    Range freq{0, 500000};
    Range pha{-360, 360};
    Range duty{1, 10000};
    int types = 12;
    // Output range indexes of any module: the rows keep the one entered and play the open
    // module's first range where it has no such range (and say so).
    int ranges = 16;
    int fileChannels = 64;
    Range digPeriod{1, 10416700};
    Range digDelay{0, 10416700};
    Range digPulseTime{1, 10416700};
    // The amplitude and offset limits (V) row shows for a channel as read (its type, range and
    // amplitude type, or the row's where the file has none); a value beyond the bounds of any
    // module becomes the nearer of these. None: the bounds above.
    std::function<Range(int row, const Signal::Channel &c)> rowLimitsV;
};

// policy: the settings file warns about what it cannot use and gives current's value instead (what
// the window has: a value the window only applies when present then changes nothing); a set file
// is refused at its first such value, which problem then names (see SettingsReader). A
// relative "File" is taken relative to the folder of settings' file, and written so.
Signal readSignal(QSettings &settings, const SignalBounds &bounds, const Signal &current = Signal(),
                  SettingsReader::Policy policy = SettingsReader::Policy::Warn,
                  QString *problem = nullptr);
void writeSignal(QSettings &settings, const Signal &signal);

// "SignalSets/Recent": the sets opened or saved last, the newest first, at most maxRecentSets.
constexpr int maxRecentSets = 5;
QStringList readRecentSets(QSettings &settings);
void writeRecentSets(QSettings &settings, const QStringList &paths);
// paths with path put first (once), at most maxRecentSets.
QStringList withRecentSet(QStringList paths, const QString &path);

void readDeviceConfig(QSettings &settings, AfcFltConfig &afc, InOutConfig &inOut);
void writeDeviceConfig(QSettings &settings, const AfcFltConfig &afc, const InOutConfig &inOut);

// Group "MainWindow", written by hand only: the dock layout, size and place, each absent when
// the file has none or one that cannot be used (reported, the default in effect).
struct Placement
{
    std::optional<QByteArray> state;
    std::optional<QSize> size;
    std::optional<QPoint> pos;
};
Placement readPlacement(QSettings &settings);

// "LogModel/loglvl", which the log view reads itself and where the file's value is none of
// levels takes levelInEffect: a value it cannot use is reported here with that level.
void checkLogLevel(QSettings &settings, const QVector<int> &levels, int levelInEffect);
// The module selection's group, which the selection reads itself: a slot that is no whole number
// at least 0 selects none (0), and so does a serial or server that is no text.
void checkModule(QSettings &settings);

// "PreviewDock/Shown": whether the preview dock was shown when the window closed.
std::optional<bool> readPreviewShown(QSettings &settings);
// Written only when the file holds something else (nothing counts as shown): a window that merely
// starts writes no settings file, and a value that could not be used is replaced.
void writePreviewShown(QSettings &settings, bool shown);

// The group of the module selection ("crateSerial", "slot"), which the selection reads and
// writes itself.
constexpr char moduleGroup[] = "lastModule";

// Removes every group and key the program does not read, so that nothing else is carried from
// start to start; called after the window wrote its groups.
void dropUnused(QSettings &settings);

// "Servers/List": the crate servers added in the window, "HOST:PORT" each, as entered. An entry
// that names no server is reported and left out; written only when the file holds another list,
// so the window's close leaves out what was left out here.
QStringList readServers(QSettings &settings);
void writeServers(QSettings &settings, const QStringList &servers);

} // namespace WindowSettings
