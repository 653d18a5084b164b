#include "VkmTestServer.h"

bool VkmTestServer::start(const QString &configText)
{
    if (!m_vkmd.start(configText)) {
        m_error = m_vkmd.errorString();
        return false;
    }
    return true;
}

bool VkmTestServer::restart(const QString &configText)
{
    if (!m_vkmd.restart(configText)) {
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
