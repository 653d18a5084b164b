/*
 * Runs vkmd as a child process on a loopback port the caller picks. start writes the configuration
 * to a temporary file, launches the binary with --listen and --config, then tries TCP connects
 * until one succeeds, the process exits or 10 s pass. stop resumes a paused process, asks it to
 * terminate, kills it after 5 s, and then releases the process and the file.
 */
#include "VkmdOnPort.h"

#include "tests/support/VkmdProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QThread>

#include <csignal>

VkmdOnPort::~VkmdOnPort()
{
    stop();
}

bool VkmdOnPort::start(quint16 port, const QString &configText)
{
    // Stopping first means a second start never leaves an old server holding the port.
    stop();
    m_config = std::make_unique<QTemporaryFile>(QDir::tempPath()
                                                + QStringLiteral("/vkmd-vkm-XXXXXX.ini"));
    // The file stays open and is flushed, so vkmd reads the whole text; it is removed only when
    // m_config is reset.
    if (!m_config->open() || m_config->write(configText.toUtf8()) < 0 || !m_config->flush()) {
        m_error = QStringLiteral("cannot write the configuration file");
        return false;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->start(VkmdProcess::binary(),
                     {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                      QStringLiteral("--config"), m_config->fileName()});
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("vkmd did not start: %1").arg(m_process->errorString());
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    // The loop also ends early if the process exits, so a server that dies on startup fails fast.
    while (timer.elapsed() < 10000 && m_process->state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), port);
        // A successful connect means the server listens; the probe socket is dropped at once.
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(20);
    }
    m_error = QStringLiteral("vkmd does not listen on port %1").arg(port);
    return false;
}

void VkmdOnPort::stop()
{
    if (!m_process)
        return;
    // A stopped process does not act on SIGTERM until it is continued, so it is resumed first.
    resume();
    m_process->terminate();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
    m_process.reset();
    m_config.reset();
}

void VkmdOnPort::pause()
{
    if (m_process)
        ::kill(pid_t(m_process->processId()), SIGSTOP);
}

void VkmdOnPort::resume()
{
    if (m_process)
        ::kill(pid_t(m_process->processId()), SIGCONT);
}
