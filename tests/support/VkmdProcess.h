#pragma once

#include "tests/support/VkmdChild.h"
#include "tests/support/VkmdConfig.h"
#include "tests/support/VkmdStatus.h"

#include <QString>
#include <QStringList>

// A real crate server for a Qt test: VkmdChild with Qt's strings, and vkmd-ctl against it. Runs
// vkmd on a free loopback port with an optional configuration text, restarts it on the same port
// (with the same or another configuration), pauses and resumes it, and stops it again (SIGTERM,
// then SIGKILL) when the object goes.
//
//     VkmdProcess vkmd;
//     QVERIFY2(vkmd.start(), qPrintable(vkmd.errorString()));
//     VKM_OpenSvcControl(&rec, VkmdProcess::addr(), vkmd.port());
//
// Thread rule: the test's thread only.
class VkmdProcess
{
public:
    VkmdProcess() = default;
    VkmdProcess(const VkmdProcess &) = delete;
    VkmdProcess &operator=(const VkmdProcess &) = delete;

    // Starts the server with configText (empty: its built-in configuration) and extra options,
    // and waits up to 10 s for the port it prints. False with errorString() on failure.
    bool start(const QString &configText = QString(), const QStringList &extraArgs = QStringList());
    bool start(const VkmdConfig &config, const QStringList &extraArgs = QStringList());
    // Starts the server again after stop() or kill(), with the same configuration and options
    // and on the same port: a server that comes back. False with errorString() on failure.
    bool restart();
    // The same with another configuration text: a server that comes back with other crates.
    bool restart(const QString &configText);
    bool restart(const VkmdConfig &config);
    // SIGSTOP / SIGCONT: a server that is there but answers nothing, and answers again.
    void pause();
    void resume();
    // SIGTERM and wait up to 5 s (then SIGKILL); returns the exit code, -1 when it did not exit
    // by itself.
    int stop();
    // SIGKILL at once: a server that dies mid-transfer.
    void kill();
    bool isRunning() const;
    // Process id of the running server (0 when none), for limits and /proc in tests.
    qint64 pid() const;

    // 127.0.0.1 in host order, as the crate API wants it.
    static quint32 addr() { return 0x7F000001u; }
    quint16 port() const { return m_child.port(); }
    QString errorString() const { return m_error; }
    // Everything the server logged on stderr so far (in its last run, when it has ended).
    QString log() const;

    // Runs vkmd-ctl against this server; returns its standard output (standard error when it
    // failed); exitCode receives its exit code.
    QString ctl(const QStringList &args, int *exitCode = nullptr) const;
    // The server's state as facts ("vkmd-ctl status --format=kv"); invalid when the tool fails.
    VkmdStatus status() const;

    static QString binary();
    static QString ctlBinary();

private:
    bool done(bool ok, const std::string &error);

    VkmdChild m_child;
    QString m_error;
};
