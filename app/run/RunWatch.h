#pragma once

#include "kvaro/core/Error.h"
#include "kvaro/vkm58/VKM58Supervisor.h"

#include <QObject>
#include <QSharedPointer>

class GenerationController;
class QAbstractButton;
class RunStatusLine;

namespace Kvaro {
class VKM58;
}

// What the window shows and does about its module's output beyond the set-up: the operator's
// stop ("Стоп", Esc), and what the module's supervisor reports (a lost connection, a server
// shutdown, a dropped channel, the module's own stop, the module opened again, its slot taken, a
// module found playing). Each event turns the LED off where the output ended, puts one Russian
// line in the status bar and one in the log. Generation is never started again here: after the
// module is back the operator sets the signal.
// Threads: GUI thread only.
class RunWatch : public QObject
{
    Q_OBJECT

public:
    // led: the window's "SignalLed"; status: its status bar line.
    RunWatch(GenerationController *generation, QAbstractButton *led, RunStatusLine *status,
             QObject *parent = nullptr);

    // Watches dev (null: nothing), as the window's current module.
    void setDevice(const QSharedPointer<Kvaro::VKM58> &dev);
    const Kvaro::VKM58Supervisor &supervisor() const { return m_supervisor; }
    // A run failure the generation controller reports: true when it came from the module's lost
    // connection, which this then reports (once) instead of the failure.
    bool takeRunFailure(const Kvaro::Error &err);
    // Stops the output, whoever started it (the module stops, the LED goes off, the log says so).
    void stopOutput();

    // The status bar texts of the events.
    static QString lossText(Kvaro::VKM58Supervisor::Loss loss);

signals:
    // The output ended (stopped, lost or stopped by the module): the window stops what reads it.
    void outputEnded();
    // The module's connection is gone or back: the window updates what needs an open module
    // (back: it gives the module its correction and input settings again).
    void moduleLost();
    void moduleReopened();

private:
    void onConnectionLost(Kvaro::VKM58Supervisor::Loss loss, const Kvaro::Error &err);
    void onGenerationStopped();
    void onFoundPlaying();
    void onReopened();
    void onReopenFailed(const Kvaro::Error &err, bool slotTaken);
    // Crate and slot of the watched module, for the texts.
    QString where() const;
    void showLine(const QString &text);

    GenerationController *m_generation; // not owned
    QAbstractButton *m_led;             // not owned
    RunStatusLine *m_status;            // not owned
    Kvaro::VKM58Supervisor m_supervisor;
    bool m_takenTold = false; // the taken slot was told during this loss
};
