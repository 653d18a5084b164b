#pragma once

#include <QList>
#include <QSharedPointer>
#include <QVector>

#include <atomic>

namespace Kvaro {

class AnalogSignalGenerator;
class DiscreteSignalGenerator;
class Error;
class SignalConfig;
class SignalConverter;

// The data source of one synchronous generation run: the signals of every taking-part DAC channel
// and digital line, their generators, and frames produced for all of them together (interleaved
// DAC values, one line word per frame).
// Threads: not thread-safe; one thread draws data at a time. The thread that prepares generation
// uses it first (presets, cycle, stream preload); during a stream run the stream worker is its
// only user until it has been joined; only generatedPoints() may be read meanwhile, from any
// thread (a progress count). Shared by QSharedPointer between controller, mode, worker and
// driver.
class OutRamSignalGenerator
{
public:
    // converters: one entry per DAC signal, null for none; each non-null one is cloned.
    OutRamSignalGenerator(const QList<QSharedPointer<SignalConfig>> &dacSignals,
                          const QList<int> &dacChannels,
                          const QList<const SignalConverter *> &dacConverters,
                          const QList<QSharedPointer<SignalConfig>> &digSignals,
                          const QList<int> &digChannels);
    ~OutRamSignalGenerator();
    OutRamSignalGenerator(const OutRamSignalGenerator &) = delete;
    OutRamSignalGenerator &operator=(const OutRamSignalGenerator &) = delete;

    // (Re)starts every signal at sample 0. Generators are created on the first call from the
    // signals' real parameters as they are then, and reused afterwards.
    void genSignalsInit();
    // Produces the next count frames: dacData gets count x dacSignals().size() values, frame by
    // frame in channel order; digData gets count words (bit k = line k), or is emptied when no
    // line takes part. err is never set. Vectors are resized only when their size changes, so a
    // caller that reuses them across blocks does not reallocate.
    void genNextData(int count, QVector<double> &dacData, QVector<unsigned> &digData, Error &err);
    // The same into caller memory: dacData holds room for count x dacSignals().size() values,
    // digData for count words (it may be null when no line takes part). Every element is written.
    void genNextData(int count, double *dacData, unsigned *digData, Error &err);
    // Frames left until every signal has ended: -1 when some signal is endless, 0 once all have.
    qint64 remainingSigPoint() const;

    qint64 generatedPoints() const { return m_generatedPoints.load(std::memory_order_relaxed); }
    qint64 totalPoints() const { return m_totalPoints; }

    const QList<QSharedPointer<SignalConfig>> &dacSignals() const { return m_dacSignals; }
    const QList<QSharedPointer<SignalConfig>> &digSignals() const { return m_digSignals; }
    // DAC signals followed by digital signals.
    const QList<QSharedPointer<SignalConfig>> &allSignals() const { return m_allSignals; }
    const QList<int> &dacChannels() const { return m_dacChannels; }
    const QList<int> &digChannels() const { return m_digChannels; }
    const QList<SignalConverter *> &dacConverters() const { return m_dacConverters; }
    const QList<AnalogSignalGenerator *> &dacGenerators() const { return m_dacGenerators; }
    const QList<DiscreteSignalGenerator *> &digGenerators() const { return m_digGenerators; }

private:
    QList<QSharedPointer<SignalConfig>> m_dacSignals;
    QList<QSharedPointer<SignalConfig>> m_digSignals;
    QList<QSharedPointer<SignalConfig>> m_allSignals;
    QList<SignalConverter *> m_dacConverters;         // owned clones, null for none
    QList<AnalogSignalGenerator *> m_dacGenerators;   // owned
    QList<DiscreteSignalGenerator *> m_digGenerators; // owned
    QList<int> m_digChannels;
    QList<int> m_dacChannels;
    // Written by the thread that draws data, read by any (generatedPoints()).
    std::atomic<qint64> m_generatedPoints{0};
    qint64 m_totalPoints = 0; // negative: endless
};

} // namespace Kvaro
