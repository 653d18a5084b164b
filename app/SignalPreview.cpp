/*
 * Computes a preview of the module's output without a device. compute() copies every signal and
 * splits channels played from memory from hardware-generator ones. It applies either the cycle fit
 * or the stream frequency rule and records the requested and real frequency of each trace. It then
 * walks the data source to collect the first frames and, in cycle mode, the frames around the
 * repetition point. Hardware-generator channels are walked by a second generator of their own and
 * merged back in channel order.
 */
#include "app/SignalPreview.h"

#include "kvaro/core/StdErrors.h"
#include "kvaro/out/DevOutSyncModeImplCycle.h"
#include "kvaro/out/OutCycleFit.h"
#include "kvaro/out/OutRamSignalGenerator.h"
#include "kvaro/signals/AnalogSignalConstConfig.h"
#include "kvaro/signals/SignalConfig.h"
#include "kvaro/vkm58/VKM58.h"

#include <algorithm>
#include <cmath>

namespace SignalPreview {

namespace {

// Frames drawn from the data source at a time while a long cycle is walked to its end.
constexpr int chunkFrames = 16384;

// A null signal becomes a constant 0 config so the generator still has a signal for the channel;
// otherwise a clone leaves the caller's config untouched.
QSharedPointer<Kvaro::SignalConfig> copyOf(const QSharedPointer<Kvaro::SignalConfig> &s)
{
    if (!s)
        return QSharedPointer<Kvaro::SignalConfig>(new Kvaro::AnalogSignalConstConfig(0));
    return QSharedPointer<Kvaro::SignalConfig>(s->clone().release());
}

// The frequency rule of stream mode: a strict signal gets a whole number of samples a period.
void fixStreamFreq(Kvaro::SignalConfig &s, double g)
{
    // A signal without a positive frequency keeps its parameters unchanged.
    const double f = s.signalFreq();
    if (!(f > 0))
        return;
    if (!s.signalStrictPoints()) {
        s.setRealParams(f, g);
        return;
    }
    // Example: g 192000 and f 7000 give g/f about 27.43; if nearest gives 27, the real frequency
    // is 192000/27, about 7111.1 Hz. The signal's minimum point count and 1 bound the period from
    // below.
    const qint64 periodPts = std::max<qint64>(
        std::max<qint64>(Kvaro::OutCycleFit::nearest(g / f), s.signalMinPoints()), 1);
    s.setRealParams(g / double(periodPts), g);
}

void describe(Trace &t, const Kvaro::SignalConfig &s)
{
    const double f = s.signalFreq();
    // Frequencies of -1 and a deviation of 0 mark a signal without a positive frequency.
    t.requestedHz = f > 0 ? f : -1;
    t.realHz = f > 0 ? s.realSignalFreq() : -1;
    t.deviationPpm = f > 0 ? deviationPpm(f, s.realSignalFreq()) : 0;
}

// Walks frames frames of gen, keeping the first keepHead and the last keepTail of them.
void walk(Kvaro::OutRamSignalGenerator &gen, qint64 frames, int keepHead, int keepTail,
          QVector<Trace> &dac, Trace *dig)
{
    const int n = gen.dacSignals().size();
    QVector<double> dacBlock;
    QVector<unsigned> digBlock;
    Kvaro::Error err;
    // With keepTail 0, tailStart equals frames, so no frame counts as tail.
    const qint64 tailStart = frames - keepTail;
    for (qint64 done = 0; done < frames;) {
        // Skip the middle of a long cycle in big blocks; only the head and tail are kept.
        const int count = int(std::min<qint64>(chunkFrames, frames - done));
        gen.genNextData(count, dacBlock, digBlock, err);
        for (int j = 0; j < count; ++j) {
            const qint64 k = done + j;
            const bool head = k < keepHead;
            const bool tail = k >= tailStart;
            if (!head && !tail)
                continue;
            for (int i = 0; i < n; ++i) {
                const double v = dacBlock.at(j * n + i);
                if (head)
                    dac[i].samples.append(v);
                if (tail)
                    dac[i].join.append(v);
            }
            if (dig && !digBlock.isEmpty()) {
                const double v = (digBlock.at(j) & 1u) ? 1.0 : 0.0;
                if (head)
                    dig->samples.append(v);
                if (tail)
                    dig->join.append(v);
            }
        }
        done += count;
    }
}

} // namespace

double deviationPpm(double requestedHz, double realHz)
{
    // Zero, negative or NaN frequencies give 0 instead of a division by zero or a meaningless
    // ratio.
    if (!(requestedHz > 0) || !(realHz > 0))
        return 0;
    // Example: 1000 Hz requested and 1000.5 Hz real give +500 ppm.
    return (realHz - requestedHz) / requestedHz * 1e6;
}

Result compute(const Request &req)
{
    Result res;
    res.genFreqHz = req.genFreqHz;
    res.cycleMode = req.cycleMode;
    const double g = req.genFreqHz;
    const int frames = std::max(req.frames, 0);

    QList<QSharedPointer<Kvaro::SignalConfig>> dacSigs, digSigs, hardSigs;
    QList<int> dacChs, digChs, hardChs;
    QList<const Kvaro::SignalConverter *> convs, hardConvs;
    for (const ChannelInput &in : req.dac) {
        if (in.hardGen) {
            hardSigs.append(copyOf(in.signal));
            hardChs.append(in.channel);
            hardConvs.append(in.converter.data());
        } else {
            dacSigs.append(copyOf(in.signal));
            dacChs.append(in.channel);
            convs.append(in.converter.data());
        }
    }
    // A digital signal with no lines counts as none.
    const bool hasDig = req.digSignal && req.digLines > 0;
    if (hasDig) {
        digSigs.append(copyOf(req.digSignal));
        digChs.append(0);
    }
    // Checked after the channel lists are built but before any generator exists; the result then
    // holds no traces.
    if (!(g > 0) || !std::isfinite(g)) {
        res.err = Kvaro::StdErrors::DeviceUnsupportedConfig(); // no rate, no frames
        return res;
    }

    Kvaro::OutRamSignalGenerator gen(dacSigs, dacChs, convs, digSigs, digChs);
    // With only hardware-generator channels nothing plays from memory, so the memory generator is
    // neither fitted nor walked.
    const bool memory = !dacSigs.isEmpty() || hasDig;
    if (memory && req.cycleMode) {
        // Cycle length limit: the request's own function if given, else the VKM58 limit for the
        // channel count, digital use and page layout.
        const int maxSize = req.maxCycleFrames
                                ? req.maxCycleFrames(gen)
                                : Kvaro::VKM58::cycleMaxFrames(dacSigs.size(), hasDig,
                                                               req.pageWords, req.wordsPerValue);
        // The fit itself needs neither a device nor its hooks.
        Kvaro::DevOutSyncModeImplCycle fit(nullptr, nullptr);
        // The fit sets the signals' real parameters and the cycle size; on failure the result
        // returns with the error and no traces.
        fit.outCalcCycleSigsParams(gen, g, maxSize, &res.cycleSize, res.err);
        if (!res.err.isSuccess())
            return res;
    } else {
        // Also reached in cycle mode when nothing plays from memory; the memory generator then has
        // no signals to adjust.
        for (const auto &s : gen.allSignals())
            fixStreamFreq(*s, g);
    }

    res.dac.resize(dacSigs.size());
    for (int i = 0; i < dacSigs.size(); ++i) {
        res.dac[i].channel = dacChs.at(i);
        describe(res.dac[i], *dacSigs.at(i));
    }
    res.hasDig = hasDig;
    if (hasDig)
        describe(res.dig, *digSigs.at(0));

    if (memory) {
        gen.genSignalsInit();
        if (req.cycleMode) {
            // The module repeats the cycle: frame k plays frame k mod cycleSize.
            const int cycle = res.cycleSize;
            // join is clamped to the cycle, so a 20-frame cycle with joinFrames 32 keeps only 20
            // frames on each side.
            const int join = std::min(std::max(req.joinFrames, 0), cycle);
            // One full cycle is generated; its head fills samples (at most frames) and its last
            // join frames fill join.
            walk(gen, cycle, std::min(frames, cycle), join, res.dac, hasDig ? &res.dig : nullptr);
            res.joinBefore = join;
            auto repeat = [&](Trace &t) {
                const QVector<double> head = t.samples;
                // Example: a 100-frame cycle and frames 250 leave 100 samples after the walk, then
                // frames 100 to 249 copy head[k % 100]; the empty check covers a zero-length
                // cycle.
                for (int k = head.size(); k < frames && !head.isEmpty(); ++k)
                    t.samples.append(head.at(k % head.size()));
                // The first join frames are appended after the last ones, which puts the
                // repetition point at index joinBefore.
                t.join += head.mid(0, join);
            };
            for (Trace &t : res.dac)
                repeat(t);
            if (hasDig)
                repeat(res.dig);
        } else {
            // Stream mode has no repetition, so only the first frames are kept and join stays
            // empty.
            walk(gen, frames, frames, 0, res.dac, hasDig ? &res.dig : nullptr);
        }
    }

    // A hardware generator runs on its own at the frequency it can be set to.
    if (!hardSigs.isEmpty()) {
        for (const auto &s : hardSigs) {
            // Periodic mode and the frequency the hardware really plays are set before init, so
            // the walk reflects them.
            s->setPeriodicMode(true);
            const double f = s->signalFreq();
            if (f > 0)
                s->setRealParams(req.hardGenFreq ? req.hardGenFreq(f, g) : f, g);
        }
        Kvaro::OutRamSignalGenerator hard(hardSigs, hardChs, hardConvs, {}, {});
        hard.genSignalsInit();
        // These traces are built apart from the memory ones; sorting after the merge restores
        // channel order for the caller.
        QVector<Trace> traces(hardSigs.size());
        walk(hard, frames, frames, 0, traces, nullptr);
        for (int i = 0; i < hardSigs.size(); ++i) {
            traces[i].channel = hardChs.at(i);
            traces[i].hardGen = true;
            describe(traces[i], *hardSigs.at(i));
        }
        res.dac += traces;
        std::sort(res.dac.begin(), res.dac.end(),
                  [](const Trace &a, const Trace &b) { return a.channel < b.channel; });
    }
    return res;
}

} // namespace SignalPreview
