/*
 * Keeps an ordered list of steps, each owning a cloned analog signal config and a duration in
 * milliseconds, and acts as one signal whose period is the sum of the positive durations. Every
 * edit goes through an index-checked method that emits a Qt signal, so views can follow steps by
 * pointer. Loading builds the steps through the signal factory, with a per-thread depth counter
 * that bounds nesting. Saving writes each step with its signal's own JSON.
 */
#include "kvaro/signals/AnalogSignalTimeSeqConfig.h"

#include "kvaro/signals/AnalogSignalTimeSeq.h"
#include "kvaro/signals/AnalogSignalType.h"
#include "kvaro/signals/SignalCheck.h"
#include "kvaro/signals/SignalFabric.h"
#include "kvaro/signals/SignalJson.h"
#include "kvaro/signals/SignalMath.h"

#include <QJsonArray>

#include <cmath>

namespace Kvaro {

namespace {

const QString keySteps = QStringLiteral("Steps");
const QString keyTime = QStringLiteral("TimeMS");
const QString keySignal = QStringLiteral("Signal");

void registerMetaTypes()
{
    // Registered once per process on first call, so the step signals can carry these pointer types
    // through Qt's meta-type system.
    static const int ids[] = {qRegisterMetaType<const AnalogSignalTimeSeqConfig::Step *>(),
                              qRegisterMetaType<QList<const AnalogSignalTimeSeqConfig::Step *>>()};
    Q_UNUSED(ids)
}

bool isAnalog(const SignalConfig &sig)
{
    // Only configs whose type object is an AnalogSignalType pass; addStep, setStepSignal,
    // addStepList and protLoad reject the rest.
    return qobject_cast<const AnalogSignalType *>(sig.type()) != nullptr;
}

// How deep the time sequence being loaded on this thread is nested in other time sequences.
thread_local int loadDepth = 0;

// Counts one more level for the lifetime of a protLoad call and takes it back on every exit,
// including exceptions.
class DepthGuard
{
public:
    DepthGuard() { ++loadDepth; }
    ~DepthGuard() { --loadDepth; }
    DepthGuard(const DepthGuard &) = delete;
    DepthGuard &operator=(const DepthGuard &) = delete;
};

} // namespace

AnalogSignalTimeSeqConfig::Step::Step(std::unique_ptr<SignalConfig> signal, double timeMs)
    : m_signal(std::move(signal))
    , m_timeMs(timeMs)
{}

AnalogSignalTimeSeqConfig::AnalogSignalTimeSeqConfig()
    : SignalConfig(AnalogSignalTimeSeq::instance())
{
    registerMetaTypes();
}

AnalogSignalTimeSeqConfig::AnalogSignalTimeSeqConfig(const AnalogSignalTimeSeqConfig &other)
    : SignalConfig(other)
{
    // A deep copy: every signal is cloned, so the copy shares no Step object with the original and
    // pointers from the original's steps() do not belong to it.
    m_steps.reserve(other.m_steps.size());
    for (const auto &step : other.m_steps)
        m_steps.push_back(std::make_unique<Step>(step->m_signal->clone(), step->m_timeMs));
}

AnalogSignalTimeSeqConfig::~AnalogSignalTimeSeqConfig() = default;

int AnalogSignalTimeSeqConfig::maxNestingDepth()
{
    return 16;
}

const AnalogSignalTimeSeqConfig::Step *AnalogSignalTimeSeqConfig::step(int idx) const
{
    // An index that is negative or past the end gives null without a check failing.
    return idx >= 0 && idx < stepsCount() ? m_steps[size_t(idx)].get() : nullptr;
}

QList<const AnalogSignalTimeSeqConfig::Step *> AnalogSignalTimeSeqConfig::steps() const
{
    // Non-owning pointers; they stay valid until their step is removed, the list is cleared or
    // reloaded, or the config is destroyed.
    QList<const Step *> list;
    list.reserve(stepsCount());
    for (const auto &step : m_steps)
        list.append(step.get());
    return list;
}

int AnalogSignalTimeSeqConfig::addStep(const SignalConfig &sig, double timeMs, int idx)
{
    // Returns -1 for a non-analog signal; otherwise it returns the position actually used.
    SIGNAL_CHECK(isAnalog(sig), return -1);
    // An out-of-range index, negative or past the end, appends.
    if (idx < 0 || idx > stepsCount())
        idx = stepsCount();
    auto step = std::make_unique<Step>(sig.clone(), timeMs);
    const Step *raw = step.get();
    // The raw pointer is taken before the move because step is empty afterwards.
    m_steps.insert(m_steps.begin() + idx, std::move(step));
    emit stepAppend(raw, idx);
    return idx;
}

void AnalogSignalTimeSeqConfig::addStepList(std::vector<std::unique_ptr<Step>> steps)
{
    m_steps.reserve(m_steps.size() + steps.size());
    for (auto &step : steps) {
        // Null or non-analog entries are dropped silently. Unlike addStep, entries are only
        // appended, no signal is cloned, and one stepListReconstructed stands for all of them.
        if (step && step->m_signal && isAnalog(*step->m_signal))
            m_steps.push_back(std::move(step));
    }
    emit stepListReconstructed();
}

void AnalogSignalTimeSeqConfig::removeStep(int idx)
{
    SIGNAL_CHECK(idx >= 0 && idx < stepsCount(), return );
    // Ownership moves to a local before the erase, so the Step is still alive while stepRemoved is
    // emitted and is destroyed on return.
    std::unique_ptr<Step> step = std::move(m_steps[size_t(idx)]);
    m_steps.erase(m_steps.begin() + idx);
    emit stepRemoved(step.get());
}

void AnalogSignalTimeSeqConfig::setStepTime(int idx, double timeMs)
{
    SIGNAL_CHECK(idx >= 0 && idx < stepsCount(), return );
    Step *step = m_steps[size_t(idx)].get();
    // Any time is accepted, but signalFreq ignores non-positive times and protLoad drops them, so
    // such a step does not survive a save and load.
    step->m_timeMs = timeMs;
    emit stepConfigChanged(step);
}

void AnalogSignalTimeSeqConfig::setStepSignal(int idx, const SignalConfig &sig)
{
    SIGNAL_CHECK(idx >= 0 && idx < stepsCount(), return );
    SIGNAL_CHECK(isAnalog(sig), return );
    Step *step = m_steps[size_t(idx)].get();
    // The old signal is replaced by a clone while the Step and its address stay, so listeners see
    // a change rather than a removal.
    step->m_signal = sig.clone();
    emit stepConfigChanged(step);
}

// dest counts positions after the block is lifted out: in A B C D E, first 1, count 2, dest 2
// leaves A D E and gives A D B C E.
void AnalogSignalTimeSeqConfig::moveSteps(int first, int dest, int count)
{
    const int n = stepsCount();
    // Testing first against n − count keeps the block inside the list without forming first +
    // count.
    SIGNAL_CHECK(count >= 0 && first >= 0 && first <= n - count, return );
    SIGNAL_CHECK(dest >= 0 && dest <= n - count, return );
    std::vector<std::unique_ptr<Step>> moved;
    moved.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        moved.push_back(std::move(m_steps[size_t(first + i)]));
    m_steps.erase(m_steps.begin() + first, m_steps.begin() + first + count);
    QList<const Step *> list;
    list.reserve(count);
    for (const auto &step : moved)
        list.append(step.get());
    m_steps.insert(m_steps.begin() + dest, std::make_move_iterator(moved.begin()),
                   std::make_move_iterator(moved.end()));
    emit stepsMoved(list);
}

int AnalogSignalTimeSeqConfig::stepPos(const Step *step) const
{
    // Compares by identity; a pointer from another config, even a copy, gives -1.
    for (size_t i = 0; i < m_steps.size(); ++i) {
        if (m_steps[i].get() == step)
            return int(i);
    }
    return -1;
}

void AnalogSignalTimeSeqConfig::clear()
{
    // Destroys every Step, so all pointers handed out before dangle.
    m_steps.clear();
    emit stepListReconstructed();
}

std::unique_ptr<SignalConfig> AnalogSignalTimeSeqConfig::clone() const
{
    return std::make_unique<AnalogSignalTimeSeqConfig>(*this);
}

double AnalogSignalTimeSeqConfig::signalFreq() const
{
    // Example: steps of 200, 0 and 300 ms total 500 ms, giving 2 Hz.
    double total = 0;
    for (const auto &step : m_steps) {
        if (step->m_timeMs > 0)
            total += step->m_timeMs;
    }
    // An empty total, or one that overflows to infinity, gives -1.
    if (!(total > 0) || !std::isfinite(total))
        return -1;
    return 1000.0 / total;
}

int AnalogSignalTimeSeqConfig::signalMinPoints() const
{
    return 1;
}

bool AnalogSignalTimeSeqConfig::signalStrictPoints() const
{
    return true;
}

void AnalogSignalTimeSeqConfig::setRealParams(double realSignalFreq, double realGenFreq)
{
    SignalConfig::setRealParams(realSignalFreq, realGenFreq);
    // Each step gets its own natural frequency with the shared generator rate, so a 50 Hz sine
    // inside keeps running at 50 Hz.
    for (const auto &step : m_steps)
        step->m_signal->setRealParams(step->m_signal->signalFreq(), realGenFreq);
}

void AnalogSignalTimeSeqConfig::protLoad(const QJsonObject &json)
{
    // Clearing first means a load that stops at the depth limit leaves an empty sequence, not the
    // old steps.
    clear();
    if (loadDepth >= maxNestingDepth())
        return;
    // Alive for the whole loop, so every signal created below sees this level counted.
    DepthGuard depth;
    const QJsonArray array = json.value(keySteps).toArray();
    std::vector<std::unique_ptr<Step>> steps;
    for (const QJsonValue &item : array) {
        const QJsonObject obj = item.toObject();
        const double timeMs = SignalJson::readDouble(obj, keyTime);
        // Non-positive times are dropped, and so is NaN, because the negated test fails for it.
        if (!(timeMs > 0))
            continue;
        const QJsonObject sigJson = obj.value(keySignal).toObject();
        // A sequence one level deeper than allowed is dropped whole, before it is parsed.
        if (loadDepth >= maxNestingDepth()
            && SignalConfig::getClassName(sigJson) == AnalogSignalTimeSeq::instance()->className()
            && SignalConfig::getTypeName(sigJson) == AnalogSignalTimeSeq::instance()->typeName())
            continue;
        // The factory builds the config from the JSON; a failure or a non-analog config skips only
        // that step.
        std::unique_ptr<SignalConfig> sig = SignalFabric::instance().createConfig(sigJson);
        if (!sig || !isAnalog(*sig))
            continue;
        steps.push_back(std::make_unique<Step>(std::move(sig), timeMs));
    }
    // Listeners get a second stepListReconstructed after the one from clear.
    addStepList(std::move(steps));
}

void AnalogSignalTimeSeqConfig::protSave(QJsonObject &json) const
{
    QJsonArray array;
    for (const auto &step : m_steps) {
        QJsonObject sig;
        step->m_signal->save(sig);
        QJsonObject obj;
        // Each entry pairs the time with the signal's own saved object, the shape protLoad reads
        // back.
        obj.insert(keyTime, step->m_timeMs);
        obj.insert(keySignal, sig);
        array.append(obj);
    }
    json.insert(keySteps, array);
}

bool AnalogSignalTimeSeqConfig::protIsEqual(const SignalConfig &other) const
{
    // The static_cast does not check, so other must be a sequence config.
    const auto &o = static_cast<const AnalogSignalTimeSeqConfig &>(other);
    if (periodicMode() != o.periodicMode() || m_steps.size() != o.m_steps.size())
        return false;
    for (size_t i = 0; i < m_steps.size(); ++i) {
        const Step &a = *m_steps[i];
        const Step &b = *o.m_steps[i];
        // Times compare fuzzily and signals through their own isEqual; order matters, so the same
        // steps in another order are unequal.
        if (!SignalMath::fuzzyEqual(a.m_timeMs, b.m_timeMs) || !a.m_signal->isEqual(*b.m_signal))
            return false;
    }
    return true;
}

} // namespace Kvaro
