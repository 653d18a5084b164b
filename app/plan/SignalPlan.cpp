/*
 * Turns the panel's values into a Plan: a signal configuration for each enabled DAC channel and
 * for the digital outputs. The Plan also holds the first reason the set cannot be played, any
 * warnings, and notes of values cut to the output range. make goes through the channels up to the
 * device's count. It clamps amplitude and offset, builds a signal for each waveform, and checks
 * pulse lengths, shared generators, frequencies above half the rate, stream throughput and cycle
 * memory. applyTo writes the plan and the panel's settings into a VKM58Config, and previewRequest
 * passes the same signals to the preview. SignalChoice maps the signal items to the integer codes
 * that a set stores.
 */
#include "app/plan/SignalPlan.h"

#include "kvaro/out/DevOutInfo.h"
#include "kvaro/signals/AnalogSignalConstConfig.h"
#include "kvaro/signals/AnalogSignalMultiPointConfig.h"
#include "kvaro/signals/AnalogSignalMultiPointConnectors.h"
#include "kvaro/signals/AnalogSignalPulseConfig.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/signals/DiscreteSignalPulseConfig.h"
#include "kvaro/signals/DiscreteSignalSinglePulseBurstConfig.h"
#include "kvaro/vkm58/VKM58.h"
#include "kvaro/vkm58/VKM58Config.h"
#include "kvaro/vkm58/VKM58OutConfig.h"
#include "kvaro/vkm58/VKM58SyncConfig.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace SignalPlan {

using ChannelPanel::Waveform;

namespace {

// The codes run 0 constant, 1 pulse, 2 sine, then two for each hardware generator (sine, then
// cosine), and then the file, which comes after the last generator pair.
constexpr int firstHardGenCode = 3;
constexpr int fileCode = firstHardGenCode + 2 * hardGenCount;

// The samples played one a point from the start of each period: a step curve whose point k
// holds sample k from k / G until the next point; the last point, one point after the last
// sample, ends the period.
QSharedPointer<Kvaro::SignalConfig> fileSignal(const QVector<double> &volts, double genFreqHz)
{
    auto *cfg = new Kvaro::AnalogSignalMultiPointConfig();
    std::vector<std::unique_ptr<Kvaro::AnalogSignalMultiPointConfig::Point>> pts;
    pts.reserve(size_t(volts.size()) + 1);
    // The length of one DAC point in ms; at 48000 Hz it is about 0.02083 ms.
    const double dtMs = 1000.0 / genFreqHz;
    // There is one point more than there are samples, and the last point repeats sample 0. For
    // example, 3 samples at 1000 Hz give points at 0, 1, 2 and 3 ms with values s0, s1, s2 and s0,
    // so the period is 3 ms.
    for (int k = 0; k <= volts.size(); ++k) {
        auto pt = std::make_unique<Kvaro::AnalogSignalMultiPointConfig::Point>();
        pt->timeMs = k * dtMs;
        pt->value = volts.at(k < volts.size() ? k : 0);
        pt->connector = Kvaro::AnalogSignalMultiPointConnectors::step();
        pts.push_back(std::move(pt));
    }
    cfg->addPointsList(std::move(pts));
    cfg->setPeriodicMode(true);
    return QSharedPointer<Kvaro::SignalConfig>(cfg);
}

// The value within [lim.minVal, lim.maxVal]; a change is noted as "Канал n: what a → b".
double limitValue(double value, const ChannelPanel::Limits &lim, int channel, const QString &what,
                  QStringList &limited)
{
    const double v = std::clamp(value, lim.minVal, lim.maxVal);
    // Any change, however small, is noted. The message shows both values in mV with three
    // decimals.
    if (v != value)
        limited << QCoreApplication::translate("SignalPlan", "Канал %1: %2 %L3 мВ → %L4 мВ")
                       .arg(channel + 1)
                       .arg(what)
                       .arg(value, 0, 'f', 3)
                       .arg(v, 0, 'f', 3);
    return v;
}

} // namespace

int SignalChoice::code() const
{
    // This is the inverse of fromCode for every item that all() lists; Other has no code and gives
    // -1.
    switch (wave) {
    case Waveform::Constant:
        return 0;
    case Waveform::Pulse:
        return 1;
    case Waveform::Sine:
        return 2;
    case Waveform::HardGen:
        // For example, generator 1 on its cosine output gives 3 + 2 + 1 = 6.
        return firstHardGenCode + gen * 2 + (cos ? 1 : 0);
    case Waveform::File:
        return fileCode;
    case Waveform::Other:
        break;
    }
    return -1;
}

SignalChoice SignalChoice::fromCode(int code)
{
    SignalChoice c;
    if (code == 0)
        c.wave = Waveform::Constant;
    else if (code == 1)
        c.wave = Waveform::Pulse;
    else if (code == 2)
        c.wave = Waveform::Sine;
    else if (code >= firstHardGenCode && code < fileCode) {
        c.wave = Waveform::HardGen;
        c.gen = (code - firstHardGenCode) / 2;
        c.cos = (code - firstHardGenCode) % 2 == 1;
    } else if (code == fileCode)
        c.wave = Waveform::File;
    else
        c.wave = Waveform::Other;
    return c;
}

QVector<SignalChoice> SignalChoice::all()
{
    QVector<SignalChoice> items;
    // The items are listed in code order, so each item's index equals its code; Other is not among
    // them.
    for (int code = 0; code <= fileCode; ++code)
        items.append(fromCode(code));
    return items;
}

double PanelValues::genFreqHz() const
{
    // The module makes its rate by dividing a clock: the configuration knows the rate it gets.
    Kvaro::VKM58Config cfg;
    // A throwaway configuration is given the three rate settings and updated, and the rate it then
    // reports is the one the module would play, which can differ from the value entered.
    Kvaro::VKM58OutConfig &out = cfg.out();
    out.outSyncSetManualGenFreqEnabled(manualRate);
    out.outSyncSetManualGenFreq(manualRateHz);
    out.outSyncSetStdGenFreq(Kvaro::VKM58OutConfig::OutStdGenFreq(stdRate));
    cfg.update();
    return out.outSyncGenFreq();
}

ChannelLimits channelLimits(const Kvaro::DevOutInfo *info, int channel, const ChannelEntry &e)
{
    ChannelLimits l;
    // Without device info, or for a channel with no ranges, the range falls back to 0 with a 0 V
    // span. A requested range the module lacks also becomes 0, and make notes this.
    const int ranges = info ? info->outDacChRangesCnt(channel) : 0;
    l.range = e.range >= 0 && e.range < ranges ? e.range : 0;
    const double minV = ranges > 0 ? info->outDacChRangeMinVal(channel, l.range) : 0;
    const double maxV = ranges > 0 ? info->outDacChRangeMaxVal(channel, l.range) : 0;
    l.values = ChannelPanel::rowLimits(minV, maxV, ChannelPanel::isSineLike(e.signal.wave), e.rms);
    return l;
}

QString rangeName(const Kvaro::DevOutInfo *info, int channel, int range)
{
    // The range's name is the widest range's maximum over its own, rounded; for example, 10 V over
    // 1 V gives "1:10". A missing or non-positive maximum gives "1:1".
    const double widest = info ? info->outDacChRangeMaxVal(channel, 0) : 0;
    const double own = info ? info->outDacChRangeMaxVal(channel, range) : 0;
    const double ratio = own > 0 && widest > 0 ? widest / own : 1;
    return QStringLiteral("1:%1").arg(std::round(ratio));
}

namespace {

// The signal of a "Файл" row: its samples (a WAV's times the amplitude a) plus the offset o, or
// a refusal that names the file (and the line) when they cannot be played; then a constant at o
// stands in, so that the preview still has a signal.
QSharedPointer<Kvaro::SignalConfig> planFile(Plan &p, int ch, const ChannelEntry &e, double a,
                                             double o, const Kvaro::DevOutInfo *info, int range)
{
    // Only the first refusal of the plan is kept. Either way, a constant at the offset is
    // returned.
    const auto refuse = [&p, ch, o](const QString &text) {
        if (p.refusal == Refusal::None) {
            p.refusal = Refusal::File;
            p.refusedChannel = ch;
            p.refusalText
                = QCoreApplication::translate("SignalPlan", "Канал %1: %2").arg(ch + 1).arg(text);
        }
        return QSharedPointer<Kvaro::SignalConfig>(new Kvaro::AnalogSignalConstConfig(o));
    };
    if (e.file.isEmpty())
        return refuse(QCoreApplication::translate("SignalPlan", "файл не выбран"));
    // fileError holds the reason kept when the file was read.
    if (!e.samples)
        return refuse(e.fileError);
    const SampleFile::Samples &s = *e.samples;
    const double minV = info ? info->outDacChRangeMinVal(ch, range) : 0;
    const double maxV = info ? info->outDacChRangeMaxVal(ch, range) : 0;
    QVector<double> volts(s.values.size());
    for (int k = 0; k < s.values.size(); ++k) {
        // WAV values are fractions of full scale and are scaled by the amplitude; text values are
        // volts and are used as given. The offset is added to both. For example, a WAV sample of
        // 0.5 with a = 2 V and o = 1 V gives 2 V.
        const double v = (s.wav ? s.values.at(k) * a : s.values.at(k)) + o;
        // A part per million of the range: a value written as the range's end stays in it.
        const double tol = 1e-6 * (maxV - minV);
        // The first sample out of range refuses the whole file, and the message names its line or
        // sample number.
        if (v < minV - tol || v > maxV + tol)
            return refuse(QCoreApplication::translate("SignalPlan",
                                                      "файл \"%1\", %2: значение %L3 В вне "
                                                      "диапазона выхода %L4 … %L5 В")
                              .arg(SampleFile::displayName(e.file), s.where(k))
                              .arg(v, 0, 'g', 6)
                              .arg(minV, 0, 'g', 6)
                              .arg(maxV, 0, 'g', 6));
        volts[k] = std::clamp(v, minV, maxV);
    }
    // The samples are not resampled; a 44100 Hz file on a 48000 Hz DAC plays about 8.8 % faster,
    // so only a warning is given.
    if (s.wav && std::abs(s.wavRateHz - p.genFreqHz) > 0.5)
        p.warnings << QCoreApplication::translate("SignalPlan",
                                                  "Канал %1: частота дискретизации файла \"%2\" "
                                                  "%L3 Гц, а ЦАП %L4 Гц: отсчёты играются по "
                                                  "одному на точку ЦАП")
                          .arg(ch + 1)
                          .arg(SampleFile::displayName(e.file))
                          .arg(s.wavRateHz, 0, 'f', 0)
                          .arg(p.genFreqHz, 0, 'f', 0);
    return fileSignal(volts, p.genFreqHz);
}

} // namespace

Plan make(const PanelValues &panel, const Kvaro::DevOutInfo *info)
{
    Plan p;
    p.stream = panel.stream;
    // The real DAC rate is computed once; pointUs and every message use it.
    p.genFreqHz = panel.genFreqHz();
    // Only channels that both the device and the panel have are planned. Without device info there
    // are no DAC channels or digital lines.
    p.dacChannels = info ? std::clamp(info->outDacChannelsCnt(), 0, int(panel.channels.size())) : 0;
    p.digLines = info ? info->outDigChannelsCnt() : 0;
    // The first refusal is the one told; its text names the channel and what it cannot play.
    const auto refuse = [&p](Refusal why, int channel, const QString &text) {
        if (p.refusal != Refusal::None)
            return;
        p.refusal = why;
        p.refusedChannel = channel;
        p.refusalText = text;
    };
    const auto say = [](const char *text) {
        return QCoreApplication::translate("SignalPlan", text);
    };
    // One point of the DAC, µs: nothing shorter can be played.
    const double pointUs = 1e6 / p.genFreqHz;
    // A pulse or a pause shorter than one point falls between the points and is not played;
    // one of no length at all is a signal that stays at one level, as the panel says. The panel
    // shows times to 0.0001 µs: one point as it shows it is one point.
    const auto tooShort = [pointUs](double lenUs) {
        // At 48000 Hz, 20.8333 µs is not too short, because it exceeds 20.83333 - 0.0001.
        return lenUs > 0 && lenUs < pointUs - 1e-4;
    };
    // Numbers as the interface's language writes them.
    const auto us = [](double v) {
        return QStringLiteral("%L1").arg(v, 0, 'f', 4);
    };
    const auto hz = [](double v) {
        return QStringLiteral("%L1").arg(v, 0, 'f', 2);
    };
    const auto num = [](double v) {
        return QStringLiteral("%L1").arg(v, 0, 'g', 6);
    };

    for (int i = 0; i < p.dacChannels; ++i) {
        const ChannelEntry &e = panel.channels.at(i);
        if (!e.enabled)
            continue;
        // The echo follows the first enabled channel.
        if (p.echoChannel < 0)
            p.echoChannel = i;
        ++p.enabledCount;
        const ChannelLimits lim = channelLimits(info, i, e);
        if (lim.range != e.range)
            p.limited << QCoreApplication::translate("SignalPlan",
                                                     "Канал %1: выхода № %2 у модуля нет, "
                                                     "использован %3")
                             .arg(i + 1)
                             .arg(e.range + 1)
                             .arg(rangeName(info, i, lim.range));
        // Volts, Hz and degrees from here on.
        const double a
            = limitValue(e.ampMv, lim.values, i,
                         QCoreApplication::translate("SignalPlan", "амплитуда"), p.limited)
              / 1000;
        const double o
            = limitValue(e.offsMv, lim.values, i,
                         QCoreApplication::translate("SignalPlan", "смещение"), p.limited)
              / 1000;
        const double f = e.freqHz;
        const double pha = e.phaDeg;
        // An rms amplitude is turned into a peak for the sine types; 1 V rms gives about 1.414 V
        // peak.
        const double peak = e.rms ? a * ChannelPanel::sqrt2 : a;

        ChannelPlan c;
        c.channel = i;
        c.range = lim.range;
        switch (e.signal.wave) {
        case Waveform::Constant:
            c.signal.reset(new Kvaro::AnalogSignalConstConfig(o));
            ++p.memorySignalCount;
            break;
        case Waveform::Pulse: {
            // The amplitude type does not apply: the pulse goes amplitude above and below offset.
            const double d = 1 / e.duty;
            const double s = pha / 360;
            const double periodUs = f > 0 ? 1e6 / f : 0;
            const double pulseUs = d * periodUs;
            const double pauseUs = periodUs - pulseUs;
            // The duty range in the message runs from a pause of one point to a pulse of one
            // point. At 1 kHz and 48 kHz (period 1000 µs, point 20.833 µs), duty runs from about
            // 1.0213 to 48.
            if (s < 0 || s > 1 - d)
                refuse(Refusal::SignalRefused, i,
                       say("Канал %1: фаза %2° не помещается в паузу импульса: при скважности "
                           "%3 фаза от 0 до %4°")
                           .arg(i + 1)
                           .arg(num(pha))
                           .arg(num(e.duty))
                           .arg(num(std::max(0.0, (1 - d) * 360))));
            else if (tooShort(pulseUs) || tooShort(pauseUs))
                refuse(Refusal::SignalRefused, i,
                       say("Канал %1: %2 длится %3 мкс, короче одной точки ЦАП; при частоте ЦАП "
                           "%4 Гц самое короткое %5 мкс, скважность от %6 до %7")
                           .arg(i + 1)
                           .arg(tooShort(pulseUs) ? say("импульс") : say("пауза"))
                           .arg(us(tooShort(pulseUs) ? pulseUs : pauseUs))
                           .arg(hz(p.genFreqHz))
                           .arg(us(pointUs))
                           .arg(num(periodUs / (periodUs - pointUs)))
                           .arg(num(periodUs / pointUs)));
            // The signal is built even after a refusal, so the preview still shows something; it
            // switches between offset plus and minus amplitude.
            c.signal.reset(new Kvaro::AnalogSignalPulseConfig(o + a, o - a, f, d, s));
            ++p.memorySignalCount;
            break;
        }
        case Waveform::HardGen: {
            c.hardGen = true;
            c.gen = e.signal.gen;
            c.cos = e.signal.cos;
            // This sine is for the preview; the module plays the channel from the generator chosen
            // in applyTo.
            c.signal.reset(new Kvaro::AnalogSignalSinConfig(peak, o, f, pha * M_PI / 180));
            // For an unknown generator the conflict check is skipped, but the channel is still
            // added to the plan.
            if (c.gen < 0 || c.gen >= hardGenCount) {
                refuse(Refusal::SignalRefused, i,
                       say("Канал %1: арифметического генератора %2 у модуля нет")
                           .arg(i + 1)
                           .arg(c.gen + 1));
                break;
            }
            // One generator plays one frequency and phase for all its channels.
            const auto known
                = std::find_if(p.generators.cbegin(), p.generators.cend(),
                               [&c](const HardGenParams &h) { return h.gen == c.gen; });
            if (known == p.generators.cend())
                p.generators.append({c.gen, f, pha});
            else if (known->freqHz != f || known->phaDeg != pha)
                refuse(Refusal::SignalRefused, i,
                       say("Канал %1: арифметический генератор %2 уже задан другим каналом с "
                           "частотой %3 Гц и фазой %4°, один генератор играет одну частоту и фазу")
                           .arg(i + 1)
                           .arg(c.gen + 1)
                           .arg(hz(known->freqHz))
                           .arg(num(known->phaDeg)));
            break;
        }
        case Waveform::Other:
            // No item chosen: nothing the module can play.
            refuse(Refusal::SignalRefused, i, say("Канал %1: тип сигнала не выбран").arg(i + 1));
            // A constant at the offset stands in so the preview has a signal.
            c.signal.reset(new Kvaro::AnalogSignalConstConfig(o));
            ++p.memorySignalCount;
            break;
        case Waveform::Sine:
            c.signal.reset(new Kvaro::AnalogSignalSinConfig(peak, o, f, pha * M_PI / 180));
            ++p.memorySignalCount;
            break;
        case Waveform::File:
            // The file counts toward memory signals even when planFile refuses it.
            ++p.memorySignalCount;
            c.signal = planFile(p, i, e, a, o, info, lim.range);
            break;
        }
        // Above half the rate a sine plays as another frequency.
        if ((e.signal.wave == Waveform::Sine || e.signal.wave == Waveform::HardGen)
            && f > p.genFreqHz / 2)
            refuse(Refusal::SignalRefused, i,
                   say("Канал %1: частота %2 Гц выше половины частоты ЦАП %3 Гц, самое большее "
                       "%4 Гц")
                       .arg(i + 1)
                       .arg(hz(f))
                       .arg(hz(p.genFreqHz))
                       .arg(hz(p.genFreqHz / 2)));
        // Every enabled channel is added, including refused ones, so the preview shows them all.
        p.dac.append(c);
    }

    // The digital outputs take one memory signal however many lines there are.
    if (panel.dig.enabled) {
        ++p.enabledCount;
        ++p.memorySignalCount;
        // The configurations take a frequency, the pulse's share of the period, and the delay as a
        // phase in radians. For example, a period of 100 µs, a pulse of 25 µs and a delay of 50 µs
        // give 10 kHz, 0.25 and π.
        const double periodS = panel.dig.periodUs / 1e6;
        const double pulseS = panel.dig.pulseUs / 1e6;
        const double delayS = panel.dig.delayUs / 1e6;
        const double pauseUs = panel.dig.periodUs - panel.dig.pulseUs;
        if (tooShort(panel.dig.pulseUs) || tooShort(pauseUs))
            refuse(Refusal::SignalRefused, -1,
                   say("Цифровые выходы: %1 длится %2 мкс, короче одной точки ЦАП; при частоте "
                       "ЦАП %3 Гц импульс и пауза самое короткое %4 мкс")
                       .arg(tooShort(panel.dig.pulseUs) ? say("импульс") : say("пауза"))
                       .arg(us(tooShort(panel.dig.pulseUs) ? panel.dig.pulseUs : pauseUs))
                       .arg(hz(p.genFreqHz))
                       .arg(us(pointUs)));
        // A single pulse is used only in stream mode; a cycle repeats the pulse every period.
        if (panel.stream && panel.dig.singlePulse)
            p.dig.reset(new Kvaro::DiscreteSignalSinglePulseBurstConfig(
                1 / periodS, pulseS / periodS, 2 * M_PI * delayS / periodS, 1));
        else
            p.dig.reset(new Kvaro::DiscreteSignalPulseConfig(1 / periodS, pulseS / periodS,
                                                             2 * M_PI * delayS / periodS));
    }

    if (p.enabledCount == 0)
        refuse(Refusal::NothingEnabled, -1,
               say("Ни один канал не включён: включите канал ЦАП или цифровые выходы"));
    // Values per second are the DAC rate times the memory signals; for example, 96000 Hz with
    // three signals needs 288000.
    if (panel.stream && p.genFreqHz * p.memorySignalCount > maxStreamValuesPerS)
        refuse(Refusal::StreamLimit, -1,
               say("Превышено максимальное количество каналов в потоковом режиме!"));

    // A cycle holds at least one period of every file: the longest file must fit the module's
    // memory beside the other signals.
    if (!panel.stream && p.refusal == Refusal::None) {
        // The digital signal is passed as a flag and is left out of the signal count.
        const int maxFrames
            = Kvaro::VKM58::cycleMaxFrames(p.memorySignalCount - (p.dig ? 1 : 0), !p.dig.isNull(),
                                           panel.pageWords, panel.wordsPerValue);
        // The first file that is too long is refused directly; nothing was refused before this
        // point.
        for (const ChannelPlan &c : qAsConst(p.dac)) {
            const ChannelEntry &e = panel.channels.at(c.channel);
            if (e.signal.wave != Waveform::File || !e.samples
                || e.samples->values.size() <= maxFrames)
                continue;
            p.refusal = Refusal::File;
            p.refusedChannel = c.channel;
            p.refusalText
                = QCoreApplication::translate(
                      "SignalPlan", "Канал %1: файл \"%2\": %L3 отсчётов не помещаются в память "
                                    "модуля в циклическом режиме, самое большее %L4")
                      .arg(c.channel + 1)
                      .arg(SampleFile::displayName(e.file))
                      .arg(e.samples->values.size())
                      .arg(maxFrames);
            break;
        }
    }
    return p;
}

void Plan::applyTo(Kvaro::VKM58Config &cfg, const PanelValues &panel) const
{
    using Mode = Kvaro::DevOutSyncConfig::OutSyncChGenMode;
    using Output = Kvaro::VKM58OutConfig::HardSrcOutput;
    using StartMode = Kvaro::VKM58SyncConfig::SyncStartMode;
    Kvaro::VKM58OutConfig &out = cfg.out();
    out.outSyncSetManualGenFreqEnabled(panel.manualRate);
    out.outSyncSetManualGenFreq(panel.manualRateHz);
    out.outSyncSetStdGenFreq(Kvaro::VKM58OutConfig::OutStdGenFreq(panel.stdRate));
    out.outSetSyncGenModeEnabled(true);
    out.outDacSetAfcCorEnabled(panel.afcCorrection);
    // Master and slave start only in stream mode: a cycle starts on its own.
    cfg.sync().setSyncStartMode(stream ? StartMode(panel.startMode) : StartMode::Int);
    cfg.sync().setSyncSlaveSource(Kvaro::VKM58SyncConfig::SyncSlaveSrc(panel.slaveSrc));
    // Echo is turned on only in stream mode.
    out.outSyncSetEchoEnabled(stream && panel.echo);
    out.outSyncSetPreloadSignalTimeMs(panel.echoBufMs);

    // Every DAC channel is turned off first, so only the planned channels end up on.
    for (int i = 0; i < dacChannels; ++i)
        out.outSyncDacSetChEnabled(i, false);
    for (const ChannelPlan &c : dac) {
        out.outSyncDacSetChEnabled(c.channel, true);
        out.outDacSetChRangeNum(c.channel, c.range);
        out.outSyncDacSetChGenMode(c.channel, c.hardGen ? Mode::Hard : Mode::Ram);
        // Only generator channels are given a source number and a sine or cosine output.
        if (c.hardGen) {
            out.outDacChSetHardSourceNumber(c.channel, c.gen);
            out.outDacChSetHardSourceOutput(c.channel, c.cos ? Output::Cos : Output::Sin);
        }
    }
    // The module refuses an echo channel it does not have, also when no DAC channel plays (the
    // digital outputs alone, a module without DAC channels): then channel 0 is named.
    out.outSyncSetEchoChannel(std::max(echoChannel, 0));
    // All digital lines are turned on or off together, depending on whether a digital signal was
    // planned.
    for (int j = 0; j < digLines; ++j)
        out.outSyncDigSetChEnabled(j, !dig.isNull());
    cfg.update();
    // The RAM mode is set after update, in the order written here.
    out.outSyncSetRamMode(stream ? Kvaro::DevOutSyncConfig::OutSyncRamMode::Stream
                                 : Kvaro::DevOutSyncConfig::OutSyncRamMode::Cycle);
}

SignalPreview::Request Plan::previewRequest() const
{
    SignalPreview::Request req;
    req.cycleMode = !stream;
    req.genFreqHz = genFreqHz;
    for (const ChannelPlan &c : dac) {
        SignalPreview::ChannelInput in;
        in.channel = c.channel;
        in.hardGen = c.hardGen;
        in.signal = c.signal;
        req.dac.append(in);
    }
    req.digSignal = dig;
    req.digLines = digLines;
    return req;
}

} // namespace SignalPlan
