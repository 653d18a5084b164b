/*
 * Stores whether module buffer sizes are sent, plus the send and receive sizes, under three JSON
 * keys; each setter notifies listeners only when its value really changes.
 */
#include "kvaro/vkm/VKMServiceModuleBufConfig.h"

#include "kvaro/core/StdConfigKeys.h"

#include <QJsonObject>

namespace Kvaro {

namespace {
const QString keySendBufSize = QStringLiteral("SendBufSize");
const QString keyRecvBufSize = QStringLiteral("RecvBufSize");
} // namespace

// Copies the values without calling notifyConfigChanged, so a copy built from it starts silently
// equal to its source.
void VKMServiceModuleBufConfig::copyFrom(const VKMServiceModuleBufConfig &other)
{
    m_enabled = other.m_enabled;
    m_sendBufSize = other.m_sendBufSize;
    m_recvBufSize = other.m_recvBufSize;
}

QString VKMServiceModuleBufConfig::cfgIfaceName() const
{
    return QStringLiteral("VkmdModulesBufs");
}

void VKMServiceModuleBufConfig::setEnabled(bool en)
{
    if (m_enabled == en)
        return;
    m_enabled = en;
    notifyConfigChanged();
}

void VKMServiceModuleBufConfig::setSendBufSize(int words)
{
    if (m_sendBufSize == words)
        return;
    m_sendBufSize = words;
    notifyConfigChanged();
}

void VKMServiceModuleBufConfig::setRecvBufSize(int words)
{
    if (m_recvBufSize == words)
        return;
    m_recvBufSize = words;
    notifyConfigChanged();
}

void VKMServiceModuleBufConfig::protSave(QJsonObject &obj) const
{
    obj.insert(StdConfigKeys::enabled(), m_enabled);
    obj.insert(keySendBufSize, m_sendBufSize);
    obj.insert(keyRecvBufSize, m_recvBufSize);
}

// Missing or wrongly typed keys fall back to disabled and the class defaults of 524288 and 1048576
// words; this method itself sends no change notification.
void VKMServiceModuleBufConfig::protLoad(const QJsonObject &obj)
{
    m_enabled = obj.value(StdConfigKeys::enabled()).toBool(false);
    m_sendBufSize = obj.value(keySendBufSize).toInt(defaultSendBufSize);
    m_recvBufSize = obj.value(keyRecvBufSize).toInt(defaultRecvBufSize);
}

} // namespace Kvaro
