#include "tests/support/VkmdProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryFile>

#include <signal.h>

VkmdProcess::VkmdProcess() = default;

VkmdProcess::~VkmdProcess()
{
    stop();
}

QString VkmdProcess::binary()
{
    return qEnvironmentVariable("VKMD_BINARY");
}

QString VkmdProcess::ctlBinary()
{
    return QFileInfo(binary()).dir().filePath(QStringLiteral("vkmd-ctl"));
}

bool VkmdProcess::start(const QString &configText, const QStringList &extraArgs)
{
    m_configText = configText;
    m_extraArgs = extraArgs;
    return startOnPort(0);
}

bool VkmdProcess::restart()
{
    if (m_port == 0) {
        m_error = QStringLiteral("the server was never started");
        return false;
    }
    return startOnPort(m_port);
}

bool VkmdProcess::restart(const QString &configText)
{
    m_configText = configText;
    return restart();
}

void VkmdProcess::pause()
{
    if (isRunning())
        ::kill(pid_t(m_process->processId()), SIGSTOP);
}

void VkmdProcess::resume()
{
    if (isRunning())
        ::kill(pid_t(m_process->processId()), SIGCONT);
}

bool VkmdProcess::startOnPort(quint16 listenPort)
{
    const QString configText = m_configText;
    const QStringList extraArgs = m_extraArgs;
    stop();
    m_error.clear();
    m_log.clear();
    m_port = 0;
    const QString bin = binary();
    if (bin.isEmpty() || !QFileInfo(bin).isExecutable()) {
        m_error = QStringLiteral("VKMD_BINARY does not name the vkmd program: \"%1\"").arg(bin);
        return false;
    }
    // A test that crashes or times out must not leave its server running (and recording).
    QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(listenPort),
                     QStringLiteral("--exit-with-parent")};
    if (!configText.isEmpty()) {
        m_config = std::make_unique<QTemporaryFile>(QDir::tempPath()
                                                    + QStringLiteral("/vkmd-test-XXXXXX.ini"));
        if (!m_config->open() || m_config->write(configText.toUtf8()) < 0 || !m_config->flush()) {
            m_error = QStringLiteral("cannot write the configuration file");
            return false;
        }
        args << QStringLiteral("--config") << m_config->fileName();
    }
    args << extraArgs;

    m_process = std::make_unique<QProcess>();
    m_process->start(bin, args);
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("vkmd did not start: %1").arg(m_process->errorString());
        m_process.reset();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    if (listenPort != 0) {
        // A port given to the server is not printed: it serves once it says so in its log.
        const QString serving = QStringLiteral("serving on 127.0.0.1:%1").arg(listenPort);
        while (!log().contains(serving) && timer.elapsed() < 10000) {
            if (m_process->state() == QProcess::NotRunning)
                break;
            m_process->waitForReadyRead(100);
        }
        if (!log().contains(serving)) {
            m_process->waitForFinished(1000);
            m_error = QStringLiteral("vkmd does not serve on port %1; its log:\n%2")
                          .arg(listenPort)
                          .arg(log());
            m_process->kill();
            m_process->waitForFinished(2000);
            m_process.reset();
            return false;
        }
        m_port = listenPort;
        return true;
    }
    while (!m_process->canReadLine() && timer.elapsed() < 10000) {
        if (m_process->state() == QProcess::NotRunning)
            break;
        m_process->waitForReadyRead(100);
    }
    const QByteArray line = m_process->readLine().trimmed();
    bool ok = false;
    const uint port = line.toUInt(&ok);
    if (!ok || port == 0 || port > 65535) {
        m_process->waitForFinished(1000);
        m_error = QStringLiteral("vkmd printed no port; its log:\n%1").arg(log());
        m_process->kill();
        m_process->waitForFinished(2000);
        m_process.reset();
        return false;
    }
    m_port = quint16(port);
    return true;
}

int VkmdProcess::stop()
{
    if (!m_process)
        return -1;
    int code = -1;
    if (m_process->state() != QProcess::NotRunning) {
        resume(); // a paused server would not act on SIGTERM
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    if (m_process->exitStatus() == QProcess::NormalExit)
        code = m_process->exitCode();
    log();
    m_process.reset();
    m_config.reset();
    return code;
}

void VkmdProcess::kill()
{
    if (!m_process)
        return;
    ::kill(pid_t(m_process->processId()), SIGKILL);
    m_process->waitForFinished(5000);
}

qint64 VkmdProcess::pid() const
{
    return m_process && m_process->state() != QProcess::NotRunning ? m_process->processId() : 0;
}

bool VkmdProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

QString VkmdProcess::log()
{
    if (m_process)
        m_log += m_process->readAllStandardError();
    return QString::fromLocal8Bit(m_log);
}

QString VkmdProcess::ctl(const QStringList &args, int *exitCode) const
{
    QProcess p;
    p.start(ctlBinary(),
            QStringList{QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(m_port)}
                + args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
        if (exitCode)
            *exitCode = -1;
        return QStringLiteral("vkmd-ctl did not finish");
    }
    const int code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (exitCode)
        *exitCode = code;
    return QString::fromLocal8Bit(code == 0 ? p.readAllStandardOutput() : p.readAllStandardError());
}
