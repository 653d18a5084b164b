#pragma once

#include "kvaro/core/DeviceRef.h"

namespace Kvaro {

class VKMServiceInfo;

// Names a crate server by IPv4 address and TCP port. The identity held by the base is a
// VKMServiceInfo (version 0 until a connection reads it); no parent.
class VKMServiceRef : public DeviceRef
{
public:
    explicit VKMServiceRef(quint32 addr = defaultIPv4Addr());
    VKMServiceRef(const VKMServiceRef &other) = default;

    static quint32 defaultIPv4Addr() { return 0x7F000001u; } // 127.0.0.1
    static quint16 defaultTcpPort() { return 11111; }
    static QString typeRefTypeID();

    quint32 ipv4Addr() const { return m_addr; } // host byte order
    // Also sets the interface: unknown for the local host, Ethernet for any other address.
    void setIPv4Addr(quint32 addr);
    void updateIface();
    quint16 customTcpPort() const { return m_customPort; }
    void setCustomTcpPort(quint16 port) { m_customPort = port; }
    bool useCustomTcpPort() const { return m_useCustomPort; }
    void setUseCustomTcpPort(bool use) { m_useCustomPort = use; }
    // The port connections use: the custom one when its flag is set, else 11111.
    quint16 tcpPort() const;
    // Dotted text of the address, most significant byte first.
    QString ipv4AddrStr() const;

    bool isLocal() const;
    // The local server on the standard port: the one the resolver always knows.
    bool isDefualt() const;

    bool operator==(const VKMServiceRef &other) const;
    bool operator!=(const VKMServiceRef &other) const { return !(*this == other); }

    const VKMServiceInfo &serviceInfo() const;

    DeviceRef *clone() const override;
    int checkDevice(const Device &dev) const override;
    bool sameDevice(const DeviceRef &other) const override;
    bool serialUsed() const override { return false; }
    bool isAutoResolved() const override { return false; }
    QString refTypeID() const override { return typeRefTypeID(); }
    void save(QJsonObject &obj) const override;
    void load(const QJsonObject &obj) override;
    QString displayName() const override;
    bool checkDevIface() const override { return false; }

protected:
    QString protKey() const override;

private:
    quint32 m_addr;
    quint16 m_customPort = defaultTcpPort();
    bool m_useCustomPort = false;
};

} // namespace Kvaro
