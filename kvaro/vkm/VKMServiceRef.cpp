/*
 * Names a crate server by IPv4 address and TCP port and keeps the base reference's interface in
 * step with the address, since construction, setIPv4Addr and load all end in updateIface.
 * Equality, device matching and the persistent key use the effective port, so a stored but
 * disabled custom port never makes two references differ.
 */
#include "kvaro/vkm/VKMServiceRef.h"

#include "kvaro/core/DeviceInfo.h"
#include "kvaro/core/DeviceInterface.h"
#include "kvaro/core/DeviceInterfaces.h"
#include "kvaro/core/StdConfigKeys.h"
#include "kvaro/vkm/VKMService.h"
#include "kvaro/vkm/VKMServiceInfo.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonObject>

namespace Kvaro {

namespace {
const QString keyCustomTcpPort = QStringLiteral("CustomTcpPort");
const QString keyUseCustomTcpPort = QStringLiteral("UseCustomTcpPort");
} // namespace

// Version 0 marks the server version as not yet known; the unknown interface given here is
// replaced by updateIface.
VKMServiceRef::VKMServiceRef(quint32 addr)
    : DeviceRef(VKMServiceInfo(0), DeviceInterfaces::unknown(), {}, nullptr)
    , m_addr(addr)
{
    updateIface();
}

QString VKMServiceRef::typeRefTypeID()
{
    return QStringLiteral("vkmd_ipaddr");
}

void VKMServiceRef::setIPv4Addr(quint32 addr)
{
    m_addr = addr;
    updateIface();
}

void VKMServiceRef::updateIface()
{
    setIface(isLocal() ? DeviceInterfaces::unknown() : DeviceInterfaces::ethernet());
}

quint16 VKMServiceRef::tcpPort() const
{
    // With the flag cleared the stored custom port is ignored, so a reference holding 2000 with
    // the flag off connects to 11111.
    return m_useCustomPort ? m_customPort : defaultTcpPort();
}

QString VKMServiceRef::ipv4AddrStr() const
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg((m_addr >> 24) & 0xFF)
        .arg((m_addr >> 16) & 0xFF)
        .arg((m_addr >> 8) & 0xFF)
        .arg(m_addr & 0xFF);
}

bool VKMServiceRef::isLocal() const
{
    return m_addr == defaultIPv4Addr();
}

bool VKMServiceRef::isDefualt() const
{
    return isLocal() && (!m_useCustomPort || m_customPort == defaultTcpPort());
}

bool VKMServiceRef::operator==(const VKMServiceRef &other) const
{
    return m_addr == other.m_addr && tcpPort() == other.tcpPort();
}

const VKMServiceInfo &VKMServiceRef::serviceInfo() const
{
    // Falls back to a shared version-0 identity when the base holds another info type, so callers
    // always get a reference.
    if (const auto *svcInfo = dynamic_cast<const VKMServiceInfo *>(&devInfo()))
        return *svcInfo;
    // Only a foreign setInfo() gets here; the reference still names its server.
    static const VKMServiceInfo unknownVersion(0);
    return unknownVersion;
}

DeviceRef *VKMServiceRef::clone() const
{
    return new VKMServiceRef(*this);
}

int VKMServiceRef::checkDevice(const Device &dev) const
{
    // A base result other than 1 is returned unchanged; a match still needs the device to be a
    // VKMService whose own reference has the same address and effective port.
    const int res = DeviceRef::checkDevice(dev);
    if (res != 1)
        return res;
    const auto *svc = qobject_cast<const VKMService *>(&dev);
    return svc && sameDevice(svc->serviceRef()) ? 1 : 0;
}

bool VKMServiceRef::sameDevice(const DeviceRef &other) const
{
    if (!DeviceRef::sameDevice(other))
        return false;
    const auto *svcRef = dynamic_cast<const VKMServiceRef *>(&other);
    return svcRef && *this == *svcRef;
}

void VKMServiceRef::save(QJsonObject &obj) const
{
    DeviceRef::save(obj);
    obj.insert(StdConfigKeys::ipv4Addr(), ipv4AddrStr());
    obj.insert(keyCustomTcpPort, int(m_customPort));
    obj.insert(keyUseCustomTcpPort, m_useCustomPort);
}

void VKMServiceRef::load(const QJsonObject &obj)
{
    DeviceRef::load(obj);
    QHostAddress addr;
    // Text that is not an IPv4 address, including IPv6 text or a missing key, resets the address
    // to 127.0.0.1.
    if (addr.setAddress(obj.value(StdConfigKeys::ipv4Addr()).toString())
        && addr.protocol() == QAbstractSocket::IPv4Protocol)
        m_addr = addr.toIPv4Address();
    else
        m_addr = defaultIPv4Addr();
    // A port outside 1..65535 (or of another JSON type) is no port: the standard one is used.
    const int port = obj.value(keyCustomTcpPort).toInt(defaultTcpPort());
    m_customPort = port >= 1 && port <= 65535 ? quint16(port) : defaultTcpPort();
    m_useCustomPort = obj.value(keyUseCustomTcpPort).toBool(false);
    updateIface();
}

QString VKMServiceRef::displayName() const
{
    QString where;
    if (isLocal() && tcpPort() == defaultTcpPort()) {
        where = QCoreApplication::translate("Kvaro::VKMServiceRef", "local");
    } else {
        where = ipv4AddrStr();
        if (m_useCustomPort)
            where += QStringLiteral(":%1").arg(m_customPort);
    }
    return QStringLiteral("%1 (%2)").arg(
        QCoreApplication::translate("Kvaro::VKMServiceRef", "vkmd Service"), where);
}

QString VKMServiceRef::protKey() const
{
    return QStringLiteral("vkmd_ip_%1_%2").arg(m_addr, 8, 16, QLatin1Char('0')).arg(tcpPort());
}

} // namespace Kvaro
