#pragma once

// vkmd on a free loopback port for one benchmark (the tests' launcher: the vkmd built here, or
// the one VKMD_BINARY names), with its own configuration; while it runs its crate service is known
// to the resolver, so discovery (the window's or the library's) finds its crate. Stopped, and the
// resolver's services cleared, when the object goes.

#include "kvaro/vkm/VKMResolver.h"
#include "kvaro/vkm/VKMServiceRef.h"
#include "tests/support/VkmdProcess.h"

#include <QSharedPointer>

class BenchVkmd
{
public:
    ~BenchVkmd()
    {
        if (m_service)
            Kvaro::VKMResolver::resolver()->clearServices();
    }

    // Starts the server with config and adds its service to the resolver.
    bool start(const VkmdConfig &config)
    {
        if (!m_vkmd.start(config))
            return false;
        Kvaro::VKMServiceRef ref;
        ref.setCustomTcpPort(m_vkmd.port());
        ref.setUseCustomTcpPort(true);
        m_service = Kvaro::VKMResolver::resolver()->addService(ref);
        return bool(m_service);
    }

    VkmdProcess &vkmd() { return m_vkmd; }
    quint16 port() const { return m_vkmd.port(); }
    qint64 pid() const { return m_vkmd.pid(); }
    QSharedPointer<Kvaro::VKMService> service() const { return m_service; }

private:
    VkmdProcess m_vkmd;
    QSharedPointer<Kvaro::VKMService> m_service;
};
