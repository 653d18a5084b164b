/*
 * Wraps a single VkmdChild for Qt tests by turning QString and QStringList into std::string and
 * forwarding each call. Every start or restart passes through done(), so errorString() always
 * describes the latest call. ctl() runs vkmd-ctl as a separate QProcess against the child's port,
 * and status() parses that tool's kv output into a VkmdStatus.
 */
#include "tests/support/VkmdProcess.h"

#include <QProcess>

QString VkmdProcess::binary()
{
    return QString::fromStdString(VkmdChild::binary());
}

QString VkmdProcess::ctlBinary()
{
    return QString::fromStdString(VkmdChild::ctlBinary());
}

bool VkmdProcess::done(bool ok, const std::string &error)
{
    // Success clears the message, so errorString() never shows the failure of an earlier call.
    m_error = ok ? QString() : QString::fromStdString(error);
    return ok;
}

bool VkmdProcess::start(const QString &configText, const QStringList &extraArgs)
{
    std::vector<std::string> args;
    for (const QString &a : extraArgs)
        args.push_back(a.toStdString());
    std::string error;
    const bool ok = m_child.start(configText.toStdString(), args, error);
    return done(ok, error);
}

bool VkmdProcess::start(const VkmdConfig &config, const QStringList &extraArgs)
{
    return start(QString::fromStdString(config.text()), extraArgs);
}

bool VkmdProcess::restart()
{
    std::string error;
    // The child keeps the last configuration text and its extra options, so this brings back the
    // very same server.
    const bool ok = m_child.restart(m_child.configText(), error);
    return done(ok, error);
}

bool VkmdProcess::restart(const QString &configText)
{
    std::string error;
    const bool ok = m_child.restart(configText.toStdString(), error);
    return done(ok, error);
}

bool VkmdProcess::restart(const VkmdConfig &config)
{
    return restart(QString::fromStdString(config.text()));
}

void VkmdProcess::pause()
{
    m_child.pause();
}

void VkmdProcess::resume()
{
    m_child.resume();
}

int VkmdProcess::stop()
{
    return m_child.stop();
}

void VkmdProcess::kill()
{
    m_child.kill();
}

bool VkmdProcess::isRunning() const
{
    return m_child.isRunning();
}

qint64 VkmdProcess::pid() const
{
    // The pid is reported as 0 unless the child is running, since m_pid may refer to a process
    // that has already ended.
    return m_child.isRunning() ? m_child.pid() : 0;
}

QString VkmdProcess::log() const
{
    return QString::fromLocal8Bit(QByteArray::fromStdString(m_child.log()));
}

QString VkmdProcess::ctl(const QStringList &args, int *exitCode) const
{
    QProcess p;
    p.start(ctlBinary(),
            QStringList{QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(port())}
                + args);
    // After 10 s the tool is killed and given 1 s to be reaped before p is destroyed; the caller
    // sees exit code -1 and a fixed message.
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
        if (exitCode)
            *exitCode = -1;
        return QStringLiteral("vkmd-ctl did not finish");
    }
    // A crashed tool counts as -1, so a crash cannot pass for exit code 0.
    const int code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (exitCode)
        *exitCode = code;
    return QString::fromLocal8Bit(code == 0 ? p.readAllStandardOutput() : p.readAllStandardError());
}

VkmdStatus VkmdProcess::status() const
{
    int code = -1;
    const QString out = ctl({QStringLiteral("status"), QStringLiteral("--format=kv")}, &code);
    // On failure the tool's standard error becomes the status error; failed() substitutes a
    // generic message when that text is empty.
    return code == 0 ? VkmdStatus::parse(out) : VkmdStatus::failed(out);
}
