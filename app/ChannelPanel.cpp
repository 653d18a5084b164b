#include "app/ChannelPanel.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>

namespace ChannelPanel {

namespace {

// Untranslated on purpose: the items are recognised in this form whatever the language.
const QRegularExpression &hardGenItemRe()
{
    static const QRegularExpression re(QStringLiteral("^Ариф.[1-8]_(COS|SIN)$"));
    return re;
}

const QRegularExpression &hardGenDigitRe()
{
    static const QRegularExpression re(QStringLiteral("^Ариф.(\\d)_(COS|SIN)$"));
    return re;
}

} // namespace

QStringList hardGenItems(const QString &prefix)
{
    QStringList items;
    for (int gen = 1; gen <= 4; ++gen) {
        items << prefix + QStringLiteral("%1_SIN").arg(gen);
        items << prefix + QStringLiteral("%1_COS").arg(gen);
    }
    return items;
}

Waveform waveformOf(const QString &text, const QString &constName, const QString &pulseName,
                    const QString &sineName)
{
    if (text.isEmpty())
        return Waveform::Other;
    if (text == sineName)
        return Waveform::Sine;
    if (hardGenItemRe().match(text).hasMatch())
        return Waveform::HardGen;
    if (text == constName)
        return Waveform::Constant;
    if (text == pulseName)
        return Waveform::Pulse;
    return Waveform::Other;
}

int hardGenDigit(const QString &text)
{
    const QRegularExpressionMatch m = hardGenDigitRe().match(text);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

bool isHardGenCos(const QString &text)
{
    const QRegularExpressionMatch m = hardGenDigitRe().match(text);
    return m.hasMatch() && m.captured(2) == QLatin1String("COS");
}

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
    return toRms ? amp / sqrt2 : amp * sqrt2;
}

RowValues aggregate(const QVector<RowValues> &rows, const RowValues &dash)
{
    if (rows.isEmpty())
        return dash;
    RowValues all = rows.first();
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
    if (beyondChannels)
        return {};
    RowEnables e;
    e.enable = true;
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
    case Waveform::Other:
        e.amp = e.ampType = e.offs = e.freq = e.pha = e.duty = true;
        break;
    }
    return e;
}

QString cycleInfoText(int memorySignals, int frames)
{
    const qint64 n = qint64(memorySignals) * frames;
    if (n <= 0)
        return QString();
    return QCoreApplication::translate("MainWindow", "Всего отсчетов в цикле: ")
           + QStringLiteral("%1").arg(n) + QCoreApplication::translate("MainWindow", " (переход ")
           + QStringLiteral("%1 → 0)").arg(n - 1);
}

} // namespace ChannelPanel
