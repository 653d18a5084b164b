#pragma once

#include <QString>
#include <QVector>
#include <Qt>

// The channel panel's arithmetic, apart from its widgets so that it can be checked on plain
// numbers: amplitude and offset limits, the peak/RMS conversion, the
// "Все каналы" aggregates and which editors a row enables. Values in millivolts unless named.
namespace ChannelPanel {

constexpr double sqrt2 = 1.4142135623730951;
// Channel rows of the panel; a module may drive fewer.
constexpr int rowCount = 8;

enum class Waveform {
    Constant,
    Pulse,
    Sine,
    HardGen, // a hardware sine generator's SIN or COS output
    File,    // the samples of a file, one a point
    Other    // no current item
};

inline bool isSineLike(Waveform w)
{
    return w == Waveform::Sine || w == Waveform::HardGen;
}
struct Limits
{
    double minVal;
    double maxVal;
};
// Amplitude and offset limits of a row in mV, from its range's limits in volts: a sine-like row
// goes from 0 to the range maximum (divided by √2 for an RMS amplitude); another row spans the
// whole range.
Limits rowLimits(double rangeMinV, double rangeMaxV, bool sineLike, bool rms);
// An amplitude after its type changed: to RMS divides by √2, to peak multiplies by √2.
double convertAmplitude(double amp, bool toRms);

// What one row shows; the "Все каналы" row shows their aggregate.
struct RowValues
{
    Qt::CheckState enabled = Qt::Unchecked;
    double amp = 0;
    double offs = 0;
    double freq = 0;
    double pha = 0;
    double duty = 0;
    int type = 0;
    int range = 0;
    int ampType = 0;
};
// The "Все каналы" row: where the rows agree their value; where they differ a partially
// checked box, the "-" value (the "Все каналы" box's minimum, given in dash) or no item (-1).
RowValues aggregate(const QVector<RowValues> &rows, const RowValues &dash);
// The limits that cover every row: the largest maximum and the smallest minimum.
Limits coveringLimits(const QVector<Limits> &limits);

// Which editors of a row are enabled.
struct RowEnables
{
    bool enable = false;
    bool type = false; // also the range
    bool amp = false;
    bool ampType = false;
    bool offs = false;
    bool freq = false;
    bool pha = false;
    bool duty = false;

    bool operator==(const RowEnables &o) const
    {
        return enable == o.enable && type == o.type && amp == o.amp && ampType == o.ampType
               && offs == o.offs && freq == o.freq && pha == o.pha && duty == o.duty;
    }
};
// beyondChannels: the row is past the module's DAC channels. checked: any state but unchecked.
RowEnables rowEnables(bool beyondChannels, bool checked, Waveform w);

// "cycleInfo" for a cycle of frames points per signal and memorySignals program-computed signals
// (empty when there is nothing to report).
QString cycleInfoText(int memorySignals, int frames);

} // namespace ChannelPanel
