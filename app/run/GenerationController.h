#pragma once

#include "app/run/RunStatus.h"
#include "kvaro/core/Error.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <functional>

namespace Kvaro {
class VKM58;
class VKM58Config;
} // namespace Kvaro

namespace SignalPlan {
struct Plan;
struct PanelValues;
} // namespace SignalPlan

// Runs generation on one module: stops it, configures and starts it from a signal plan (waiting
// for the external start in slave mode), numbers the runs so that a late report of an earlier
// run is dropped, turns a run's failure after its start into one stop and one signal, and tells
// the status line how the run goes. It shows nothing itself: a window shows its progress texts,
// a program without a window may ignore them.
// Threads: GUI thread only (the device's error reports arrive queued).
class GenerationController : public QObject
{
    Q_OBJECT

public:
    // What one set-up came to.
    struct Outcome
    {
        Kvaro::Error err;
        QString limitText; // replaces err's message for the user when not empty
        bool started = false;
        double rateHz = 0; // the module's rate after the set-up
        int cycleSize = 0; // frames of the cycle (cycle mode), 0 otherwise
    };

    // The external start is polled this often, ms.
    static const unsigned slaveStartPollMs = 50;
    // The module API's code for a signal set-up it cannot play (pulse delay, generator use).
    static const int signalRefusedCode = -10208;

    explicit GenerationController(QObject *parent = nullptr);

    // The module runs go to; null when none is open. Stops nothing: the caller stops first.
    void setDevice(const QSharedPointer<Kvaro::VKM58> &dev);
    QSharedPointer<Kvaro::VKM58> device() const { return m_dev; }

    bool isRunning() const;
    // Stops a running generation (a stop request with the usual budget, then the stop) and ends
    // the current run, so that its queued reports are dropped. Failures of the stop are not
    // reported: the module is left stopped in any case.
    void stop();
    // Stops, writes the plan into cfg and the module, configures and starts. In slave start mode
    // waits for the external start until it comes, fails, or cancelled() says so (polled between
    // waits); a cancelled wait leaves the module stopped and the outcome without error.
    Outcome run(const SignalPlan::Plan &plan, const SignalPlan::PanelValues &panel,
                Kvaro::VKM58Config &cfg, const std::function<bool()> &cancelled = {});
    quint64 runSerial() const { return m_runSerial; }

    // What the status line shows of the current module's generation.
    RunStatus status() const;

signals:
    // A step of the set-up begins; cancellable while waiting for the external start.
    void progress(const QString &text, bool cancellable);
    // Slave start: the module waits for the external start from now on.
    void waitingForStart();
    // The current run failed after it started and was stopped.
    void runFailed(const Kvaro::Error &err);

private:
    void onRunError(quint64 run, const Kvaro::Error &err);
    void progressStep(const QString &text, bool cancellable);

    QSharedPointer<Kvaro::VKM58> m_dev;
    // Counts runs: a new set-up or a stop starts a new one.
    quint64 m_runSerial = 0;
    QMetaObject::Connection m_errorConn; // the current module's generation errors
};
