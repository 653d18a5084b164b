#pragma once

#include "kvaro/signals/SignalConfig.h"

#include <QList>
#include <QMetaType>

#include <memory>
#include <vector>

namespace Kvaro {

// A sequence of analog signals, each played for its step time; the sum of the step times is one
// period. In one-shot mode (periodicMode false) the last sample of the sequence holds afterwards.
// A step plays its own signal from that signal's first sample, at the signal's own requested
// frequency (setRealParams passes the generation rate on to every step).
//
// The config owns its steps and their signals; the pointers handed out stay valid until the step
// is removed or the list is cleared. Only analog signals can be steps. Signals are emitted after
// the change (stepRemoved before the step is deleted).
//
// JSON: "Steps": [{"TimeMS": number, "Signal": {the step signal's JSON object}}, ...]. Loading
// skips steps whose time is not above 0 or whose signal is not an analog kind of the registry,
// and time sequences nested deeper than maxNestingDepth().
class AnalogSignalTimeSeqConfig : public SignalConfig
{
    Q_OBJECT

public:
    class Step
    {
    public:
        Step(std::unique_ptr<SignalConfig> signal, double timeMs);

        const SignalConfig &signal() const { return *m_signal; }
        double timeMs() const { return m_timeMs; } // how long the step plays

    private:
        friend class AnalogSignalTimeSeqConfig;
        std::unique_ptr<SignalConfig> m_signal; // never null, always analog
        double m_timeMs;
    };

    AnalogSignalTimeSeqConfig();
    AnalogSignalTimeSeqConfig(const AnalogSignalTimeSeqConfig &other);
    ~AnalogSignalTimeSeqConfig() override;

    // How many time sequences may be nested inside one another in a loaded document.
    static int maxNestingDepth();

    int stepsCount() const { return int(m_steps.size()); }
    const Step *step(int idx) const; // null when out of range
    QList<const Step *> steps() const;

    // Stores a clone of sig at idx (at the end when idx is negative or past the end); returns the
    // index, or -1 when sig is not an analog signal.
    int addStep(const SignalConfig &sig, double timeMs, int idx = -1);
    // Takes the steps and appends them; steps without an analog signal are dropped.
    void addStepList(std::vector<std::unique_ptr<Step>> steps);
    void removeStep(int idx);
    void setStepTime(int idx, double timeMs);
    // Replaces the step's signal by a clone of sig (ignored when sig is not analog).
    void setStepSignal(int idx, const SignalConfig &sig);
    // Moves count steps starting at first, keeping their order, so that the first of them ends at
    // index dest; the steps between shift to fill the gap.
    void moveSteps(int first, int dest, int count);
    int stepPos(const Step *step) const; // -1 when not in the list
    void clear();

    std::unique_ptr<SignalConfig> clone() const override;
    // 1000 / sum of the positive step times; -1 without steps or when that sum is not positive.
    double signalFreq() const override;
    int signalMinPoints() const override;     // 1
    bool signalStrictPoints() const override; // true
    // Stores F and G, then gives every step's signal (its own signalFreq(), G).
    void setRealParams(double realSignalFreq, double realGenFreq) override;

signals:
    void stepAppend(const Kvaro::AnalogSignalTimeSeqConfig::Step *step, int idx);
    void stepRemoved(const Kvaro::AnalogSignalTimeSeqConfig::Step *step);
    void stepsMoved(QList<const Kvaro::AnalogSignalTimeSeqConfig::Step *> steps);
    void stepConfigChanged(const Kvaro::AnalogSignalTimeSeqConfig::Step *step);
    void stepListReconstructed();

protected:
    void protLoad(const QJsonObject &json) override;
    void protSave(QJsonObject &json) const override;
    bool protIsEqual(const SignalConfig &other) const override;

private:
    std::vector<std::unique_ptr<Step>> m_steps;
};

} // namespace Kvaro

Q_DECLARE_METATYPE(const Kvaro::AnalogSignalTimeSeqConfig::Step *)
Q_DECLARE_METATYPE(QList<const Kvaro::AnalogSignalTimeSeqConfig::Step *>)
