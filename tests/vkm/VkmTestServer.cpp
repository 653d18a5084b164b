/*
 * Thin wrapper over VkmdProcess: on failure, start and restart copy its error text into m_error,
 * and ref names the server's address with the custom port enabled.
 */
#include "VkmTestServer.h"

bool VkmTestServer::start(const VkmdConfig &config)
{
    if (!m_vkmd.start(config)) {
        m_error = m_vkmd.errorString();
        return false;
    }
    return true;
}

bool VkmTestServer::restart(const VkmdConfig &config)
{
    if (!m_vkmd.restart(config)) {
        m_error = m_vkmd.errorString();
        return false;
    }
    return true;
}

Kvaro::VKMServiceRef VkmTestServer::ref() const
{
    Kvaro::VKMServiceRef ref(VkmdProcess::addr());
    ref.setCustomTcpPort(port());
    ref.setUseCustomTcpPort(true);
    return ref;
}
