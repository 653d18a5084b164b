#include "VkmTestServer.h"

bool VkmTestServer::start(const QString &configText)
{
    if (!m_first.start(configText)) {
        m_error = m_first.errorString();
        return false;
    }
    return true;
}

bool VkmTestServer::restart(const QString &configText)
{
    stop();
    if (!m_again.start(port(), configText)) {
        m_error = m_again.errorString();
        return false;
    }
    return true;
}

void VkmTestServer::stop()
{
    m_first.stop();
    m_again.stop();
}

Kvaro::VKMServiceRef VkmTestServer::ref() const
{
    Kvaro::VKMServiceRef ref(VkmdProcess::addr());
    ref.setCustomTcpPort(port());
    ref.setUseCustomTcpPort(true);
    return ref;
}
