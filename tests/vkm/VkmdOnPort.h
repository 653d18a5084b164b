#pragma once

#include <QProcess>
#include <QString>

#include <memory>

class QTemporaryFile;

// A vkmd started on a port chosen by the test, so that a server can come back where a first one
// ran (VkmdProcess always picks a new port). Stopped (SIGTERM, then SIGKILL) with the object.
class VkmdOnPort
{
public:
    VkmdOnPort() = default;
    ~VkmdOnPort();

    // Waits up to 10 s until the server accepts connections on 127.0.0.1:port.
    bool start(quint16 port, const QString &configText);
    void stop();
    // SIGSTOP / SIGCONT: a server that is there but does not answer.
    void pause();
    void resume();
    QString errorString() const { return m_error; }

private:
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTemporaryFile> m_config;
    QString m_error;
};
