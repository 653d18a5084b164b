#pragma once

#include "app/run/RunStatus.h"
#include "kvaro/vkm/VKMServiceRef.h"
#include "kvaro/vkm58/VKM58Supervisor.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

class GenerationController;

namespace Kvaro {
class VKM58;
class VKM58Config;
} // namespace Kvaro

// Plays one signal set on one module without a window, for test stands: opens the module, sets
// the signal up with the window's plan and set-up code, plays for a time or until asked to end,
// then stops the module and closes it. Each way it can end has an exit code of its own.
// Threads: the application thread only.
class Player : public QObject
{
    Q_OBJECT

public:
    // The program's exit codes; docs/test-stand.md lists them.
    enum Exit {
        Ok = 0,
        RunFailed = 1,         // the run ended by itself: connection lost, module stopped
        BadInput = 2,          // the command line or the set file
        ServerUnreachable = 3, // no crate server at the address, or it refused us
        ModuleUnavailable = 4, // no such crate or module, or another program holds it
        SetupRefused = 5,      // the module or the plan refused the signal set-up
    };

    struct Options
    {
        std::optional<Kvaro::VKMServiceRef> server; // none: the local server on its usual port
        QString crateSerial; // empty: the first crate with a module in the slot
        int slot = 0;        // 1 .. 16
        QString preset;      // the signal set file
        double seconds = 0;  // 0: until SIGINT or SIGTERM
        bool json = false;   // a status line each second and a summary, on standard output
    };

    Player(const Options &opt, std::FILE *out, QObject *parent = nullptr);
    ~Player() override;

    // Reads the set, opens the module and sets the signal up; Ok when it plays, else the exit
    // code with why naming the cause (the module is then closed again). finished() follows
    // only after Ok.
    Exit start(QString &why);
    // Ends the run now (a signal arrived): the module is stopped, the exit code is Ok.
    void interrupt();

signals:
    // The run is over: the module is stopped and closed, the summary printed.
    void finished(int code, const QString &why);

private:
    static QString lossText(Kvaro::VKM58Supervisor::Loss loss, const Kvaro::Error &err);
    Exit setUp(QString &why);
    Exit openModule(QString &why);
    void finish(Exit code, const QString &why);
    void close();
    void printStatus();
    void printSummary(Exit code, const QString &why, const RunStatus &st);

    Options m_opt;
    std::FILE *m_out;
    QSharedPointer<Kvaro::VKM58> m_dev;
    std::unique_ptr<Kvaro::VKM58Config> m_cfg;
    GenerationController *m_generation;
    Kvaro::VKM58Supervisor *m_supervisor;
    QTimer m_statusTimer;
    QTimer m_endTimer;
    QElapsedTimer m_playing;
    bool m_interrupted = false;
    bool m_finished = false;
};
