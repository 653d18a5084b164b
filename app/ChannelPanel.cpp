/*
 * Plain functions that the channel panel calls with numbers read from its widgets. They turn a
 * range's volt limits into millivolt editor limits, convert amplitudes between peak and RMS, merge
 * the rows into the "Все каналы" row and its limits, choose the enabled editors for a waveform,
 * and format the cycle-size line. None of them keeps state between calls.
 */
#include "app/ChannelPanel.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>

namespace ChannelPanel {

// For a range of -10 to 10 V: a sine in RMS gives 0 to 7071.07 mV, a sine in peak gives 0 to 10000
// mV, and any other waveform gives -10000 to 10000 mV.
Limits rowLimits(double rangeMinV, double rangeMaxV, bool sineLike, bool rms)
{
    double maxVal = rangeMaxV * 1000;
    if (sineLike) {
        if (rms)
            maxVal /= sqrt2;
        return {0, maxVal};
    }
    return {rangeMinV * 1000, maxVal};
}

double convertAmplitude(double amp, bool toRms)
{
    // A peak of 1000 mV becomes 707.107 mV RMS, and converting back gives 1000 mV again, up to
    // rounding.
    return toRms ? amp / sqrt2 : amp * sqrt2;
}

// With no rows the result is dash itself, and with one row it is that row.
RowValues aggregate(const QVector<RowValues> &rows, const RowValues &dash)
{
    if (rows.isEmpty())
        return dash;
    RowValues all = rows.first();
    // A field that once differs holds its differ value afterwards. A later row either differs from
    // it and sets it again, or equals it and leaves it.
    const auto merge = [](auto &agg, const auto &v, const auto &differ) {
        if (agg != v)
            agg = differ;
    };
    for (const RowValues &r : rows) {
        merge(all.enabled, r.enabled, Qt::PartiallyChecked);
        merge(all.amp, r.amp, dash.amp);
        merge(all.offs, r.offs, dash.offs);
        merge(all.freq, r.freq, dash.freq);
        merge(all.pha, r.pha, dash.pha);
        merge(all.duty, r.duty, dash.duty);
        merge(all.type, r.type, -1);
        merge(all.range, r.range, -1);
        merge(all.ampType, r.ampType, -1);
    }
    return all;
}

// An empty list gives {0, 0}. {0, 7071} and {-10000, 10000} give {-10000, 10000}.
Limits coveringLimits(const QVector<Limits> &limits)
{
    if (limits.isEmpty())
        return {0, 0};
    Limits all = limits.first();
    for (const Limits &l : limits) {
        all.minVal = std::min(all.minVal, l.minVal);
        all.maxVal = std::max(all.maxVal, l.maxVal);
    }
    return all;
}

RowEnables rowEnables(bool beyondChannels, bool checked, Waveform w)
{
    // A row past the module's channels gets every editor disabled, including its enable box.
    if (beyondChannels)
        return {};
    RowEnables e;
    e.enable = true;
    // An unchecked row offers only its enable box, whatever the waveform.
    if (!checked)
        return e;
    e.type = true;
    switch (w) {
    case Waveform::Sine:
    case Waveform::HardGen:
        e.amp = e.ampType = e.offs = e.freq = e.pha = true;
        break;
    case Waveform::Constant:
        e.offs = true;
        break;
    case Waveform::Pulse:
        e.amp = e.offs = e.freq = e.pha = e.duty = true;
        break;
    case Waveform::File:
        // The amplitude scales a WAV's full scale; the file sets the period.
        e.amp = e.offs = true;
        break;
    case Waveform::Other:
        e.amp = e.ampType = e.offs = e.freq = e.pha = e.duty = true;
        break;
    }
    return e;
}

QString cycleInfoText(int memorySignals, int frames)
{
    // The product is formed in 64 bits, so two large int counts do not overflow. A zero or
    // negative count in either factor gives an empty text.
    const qint64 n = qint64(memorySignals) * frames;
    if (n <= 0)
        return QString();
    // Numbers as the interface's language writes them (the default locale follows it).
    const QLocale l;
    return QCoreApplication::translate("MainWindow", "Всего отсчетов в цикле: ") + l.toString(n)
           + QCoreApplication::translate("MainWindow", " (переход ") + l.toString(n - 1)
           + QStringLiteral(" → 0)");
}

} // namespace ChannelPanel
