#pragma once

#include "kvaro/core/DeviceConfigIface.h"

namespace Kvaro {

// Per-module buffer sizes the crate server uses for every module channel (in 32-bit words).
// Sent to the server only when enabled; otherwise the server keeps its own sizes.
class VKMServiceModuleBufConfig : public DeviceConfigIface
{
    Q_OBJECT

public:
    static constexpr int defaultSendBufSize = 524288;
    static constexpr int defaultRecvBufSize = 1048576;

    VKMServiceModuleBufConfig() = default;
    void copyFrom(const VKMServiceModuleBufConfig &other);

    QString cfgIfaceName() const override;

    bool enabled() const { return m_enabled; }
    int sendBufSize() const { return m_sendBufSize; }
    int recvBufSize() const { return m_recvBufSize; }
    void setEnabled(bool en);
    void setSendBufSize(int words);
    void setRecvBufSize(int words);

protected:
    void protSave(QJsonObject &obj) const override;
    void protLoad(const QJsonObject &obj) override;

private:
    bool m_enabled = false;
    int m_sendBufSize = defaultSendBufSize;
    int m_recvBufSize = defaultRecvBufSize;
};

} // namespace Kvaro
