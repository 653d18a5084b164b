/*
 * Turns the DAC and digital-line signals of one run into output frames. The constructor keeps the
 * signal lists and clones the converters. genSignalsInit builds the generators once, restarts them
 * and records the run length. genNextData then draws one sample per generator per frame, writes
 * DAC values interleaved by frame and one word of line bits per frame, and adds to the atomic
 * frame count that remainingSigPoint and progress readers use. Until the first genSignalsInit the
 * generator lists are empty, so genNextData writes nothing.
 */
#include "kvaro/out/OutRamSignalGenerator.h"

#include "kvaro/core/Error.h"
#include "kvaro/core/StdErrors.h"
#include "kvaro/signals/AnalogSignalConstConfig.h"
#include "kvaro/signals/DiscreteSignalConstConfig.h"
#include "kvaro/signals/SignalConfig.h"
#include "kvaro/signals/SignalConverter.h"
#include "kvaro/signals/SignalGenerator.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace Kvaro {

OutRamSignalGenerator::OutRamSignalGenerator(const QList<QSharedPointer<SignalConfig>> &dacSignals,
                                             const QList<int> &dacChannels,
                                             const QList<const SignalConverter *> &dacConverters,
                                             const QList<QSharedPointer<SignalConfig>> &digSignals,
                                             const QList<int> &digChannels)
    : m_dacSignals(dacSignals)
    , m_digSignals(digSignals)
    , m_allSignals(dacSignals + digSignals)
    , m_digChannels(digChannels)
    , m_dacChannels(dacChannels)
{
    // One converter slot per DAC signal, null where the converter list is shorter, so genNextData
    // can index m_dacConverters with the same index as m_dacGenerators; surplus converters are
    // ignored.
    for (int i = 0; i < m_dacSignals.size(); ++i) {
        const SignalConverter *conv = i < dacConverters.size() ? dacConverters.at(i) : nullptr;
        m_dacConverters.append(conv ? conv->clone() : nullptr);
    }
}

OutRamSignalGenerator::~OutRamSignalGenerator()
{
    // Generators and converter clones are owned here; the signal configs are shared through
    // QSharedPointer and are not deleted.
    qDeleteAll(m_dacGenerators);
    qDeleteAll(m_digGenerators);
    qDeleteAll(m_dacConverters);
}

void OutRamSignalGenerator::genSignalsInit()
{
    if (m_dacGenerators.isEmpty() && m_digGenerators.isEmpty()) {
        // A signal of the wrong class for its list is a programming error of the caller; it
        // plays as a constant 0 (low) rather than crashing.
        for (const auto &sig : qAsConst(m_dacSignals)) {
            std::unique_ptr<AnalogSignalGenerator> g = sig->createAnalogGenerator();
            if (!g) {
                qWarning("OutRamSignalGenerator: a DAC channel got a non-analog signal");
                // The fallback keeps one generator per DAC index, so generators stay aligned with
                // converters and with the frame layout.
                g = AnalogSignalConstConfig(0).createAnalogGenerator();
            }
            m_dacGenerators.append(g.release());
        }
        for (const auto &sig : qAsConst(m_digSignals)) {
            std::unique_ptr<DiscreteSignalGenerator> g = sig->createDiscreteGenerator();
            if (!g) {
                qWarning("OutRamSignalGenerator: a digital line got a non-discrete signal");
                g = DiscreteSignalConstConfig(false).createDiscreteGenerator();
            }
            m_digGenerators.append(g.release());
        }
    }
    // Runs on every call, so a second genSignalsInit restarts the existing generators at sample 0.
    for (AnalogSignalGenerator *g : qAsConst(m_dacGenerators))
        g->signalGenInit();
    for (DiscreteSignalGenerator *g : qAsConst(m_digGenerators))
        g->signalGenInit();

    qint64 total = 0;
    // Keeps the longest finite length, and a negative (endless) length wins for good: lengths 1
    // and 500 give 500, while 1, -1 and 500 give -1. With no generators the total stays 0.
    auto account = [&total](const SignalGenerator *g) {
        if (total < 0)
            return;
        const qint64 pts = g->totalGenPoints();
        total = pts < 0 ? pts : std::max(total, pts);
    };
    for (const AnalogSignalGenerator *g : qAsConst(m_dacGenerators))
        account(g);
    for (const DiscreteSignalGenerator *g : qAsConst(m_digGenerators))
        account(g);
    m_totalPoints = total;
    m_generatedPoints = 0;
}

void OutRamSignalGenerator::genNextData(int count, QVector<double> &dacData,
                                        QVector<unsigned> &digData, Error &err)
{
    // A negative count produces no frames, and both vectors are resized to empty.
    count = std::max(count, 0);
    const int n = m_dacGenerators.size();
    const int digCount = m_digGenerators.isEmpty() ? 0 : count;
    // A vector holds at most INT_MAX elements: a larger request is refused, not wrapped around.
    if (qint64(count) * n > std::numeric_limits<int>::max()) {
        err = StdErrors::OutSignalTooManyPoints();
        return;
    }
    // Three DAC channels and 1000 frames give 3000 values, with value i of frame f at f × 3 + i.
    if (dacData.size() != count * n)
        dacData.resize(count * n);
    if (digData.size() != digCount)
        digData.resize(digCount);
    genNextData(count, dacData.data(), digCount > 0 ? digData.data() : nullptr, err);
}

void OutRamSignalGenerator::genNextData(int count, double *dacData, unsigned *digData, Error &err)
{
    count = std::max(count, 0);
    const int n = m_dacGenerators.size();
    const int m = m_digGenerators.size();
    // Null output is refused only where it would be written: a count of 0, or no channel of that
    // kind, accepts null.
    if (count > 0 && ((n > 0 && !dacData) || (m > 0 && !digData))) {
        qWarning("OutRamSignalGenerator: no room for the generated frames");
        err = StdErrors::OutGenInvalidState();
        return;
    }

    // Frame by frame in blocks that stay in the cache: channel after channel over the whole
    // count would pass over a cycle-sized buffer once per channel, with a stride of a frame.
    // Each generator still produces its samples in order, so the values are the same.
    const int blockFrames = 1024;
    for (int first = 0; first < count; first += blockFrames) {
        const int len = std::min(blockFrames, count - first);
        // The offset is computed in 64 bits; with 3 channels the block at frame 1024 starts at
        // value 3072.
        double *dac = n > 0 ? dacData + qint64(first) * n : nullptr;
        for (int i = 0; i < n; ++i) {
            AnalogSignalGenerator *g = m_dacGenerators.at(i);
            const SignalConverter *conv = m_dacConverters.at(i);
            double *p = dac + i;
            if (conv) {
                for (int j = 0; j < len; ++j, p += n)
                    *p = conv->covert(g->signalGenNextPoint());
            } else {
                for (int j = 0; j < len; ++j, p += n)
                    *p = g->signalGenNextPoint();
            }
        }
        if (m > 0) {
            unsigned *dig = digData + first;
            // Words are cleared first because each line only ORs its bit in.
            std::fill(dig, dig + len, 0u);
            for (int i = 0; i < m; ++i) {
                DiscreteSignalGenerator *g = m_digGenerators.at(i);
                // The bit is the line's channel number modulo 32: channel 3 gives 8, and channel
                // 35 gives the same bit.
                const unsigned bit = 1u << (static_cast<unsigned>(m_digChannels.at(i)) % 32u);
                for (int j = 0; j < len; ++j) {
                    if (g->signalGenNextPoint())
                        dig[j] |= bit;
                }
            }
        }
    }
    // Relaxed order is enough for a progress count read by other threads.
    m_generatedPoints.fetch_add(count, std::memory_order_relaxed);
}

qint64 OutRamSignalGenerator::remainingSigPoint() const
{
    if (m_totalPoints < 0)
        return -1;
    const qint64 generated = generatedPoints();
    // Generation can go on past the total, for example a constant of total 1 drawn for 1024
    // frames, so the remainder is clamped to 0.
    if (generated > m_totalPoints)
        return 0;
    return m_totalPoints - generated;
}

} // namespace Kvaro
