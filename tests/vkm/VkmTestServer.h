#pragma once

#include "tests/support/VkmdProcess.h"

#include "kvaro/vkm/VKMServiceRef.h"

#include <QString>
#include <QStringList>

// The crate server of one test: a real vkmd on a free loopback port with the test's
// configuration, which can be restarted on the same port (with another configuration) and
// paused, so that the same service, crate and module objects meet the new server.
class VkmTestServer
{
public:
    bool start(const VkmdConfig &config);
    // Stops the server and starts it again on the same port.
    bool restart(const VkmdConfig &config);
    void stop() { m_vkmd.stop(); }
    // SIGSTOP: the server is there but answers nothing.
    void pause() { m_vkmd.pause(); }
    void resume() { m_vkmd.resume(); }

    quint16 port() const { return m_vkmd.port(); }
    // The reference that names this server: 127.0.0.1 with the custom port.
    Kvaro::VKMServiceRef ref() const;
    QString ctl(const QStringList &args) const { return m_vkmd.ctl(args); }
    VkmdStatus status() const { return m_vkmd.status(); }
    QString errorString() const { return m_error; }

private:
    VkmdProcess m_vkmd;
    QString m_error;
};
