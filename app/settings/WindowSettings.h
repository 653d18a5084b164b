#pragma once

#include <QByteArray>
#include <QPoint>
#include <QSize>
#include <QVector>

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
    int stdRates = 3;
    int modes = 2;
    int startModes = 3;
    int slaveSources = 2;
    Range echoBufMs{25, 10000};
    Range ampV{-10, 20};
    Range offsV{-10, 20};
    Range freq{0, 500000};
    Range pha{-360, 360};
    Range duty{1, 10000};
    int types = 11;
    int ranges = 2;
    Range digPeriod{1, 10416700};
    Range digDelay{0, 10416700};
    Range digPulseTime{1, 10416700};
};

Signal readSignal(QSettings &settings, const SignalBounds &bounds);
void writeSignal(QSettings &settings, const Signal &signal);

void readDeviceConfig(QSettings &settings, AfcFltConfig &afc, InOutConfig &inOut);
void writeDeviceConfig(QSettings &settings, const AfcFltConfig &afc, const InOutConfig &inOut);

// Group "MainWindow", written by hand only: the dock layout, size and place, each absent when
// the file has none or one that cannot be used (reported).
struct Placement
{
    std::optional<QByteArray> state;
    std::optional<QSize> size;
    std::optional<QPoint> pos;
};
Placement readPlacement(QSettings &settings);

// "PreviewDock/Shown": whether the preview dock was shown when the window closed.
std::optional<bool> readPreviewShown(QSettings &settings);
void writePreviewShown(QSettings &settings, bool shown);

} // namespace WindowSettings
