#include "app/ServerAddress.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>

namespace ServerAddress {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ServerAddress", text);
}

} // namespace

std::optional<Kvaro::VKMServiceRef> parse(const QString &text, QString &why)
{
    const QString t = text.trimmed();
    const auto refuse = [&why, &text](const QString &reason) {
        why = tr("Сервер \"%1\" не понят: %2").arg(text, reason);
        return std::nullopt;
    };
    QString host = t;
    quint16 port = Kvaro::VKMServiceRef::defaultTcpPort();
    const int colon = t.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host = t.left(colon);
        bool ok = false;
        const uint p = t.mid(colon + 1).toUInt(&ok);
        if (!ok || p < 1 || p > 65535)
            return refuse(tr("порт должен быть числом от 1 до 65535"));
        port = quint16(p);
    }
    if (host.isEmpty())
        return refuse(tr("не указан адрес"));

    QHostAddress addr;
    if (!addr.setAddress(host)) {
        // Not an address: a host name, looked up now.
        const QHostInfo info = QHostInfo::fromName(host);
        for (const QHostAddress &a : info.addresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                addr = a;
                break;
            }
        }
        if (addr.isNull())
            return refuse(tr("узел \"%1\" не найден").arg(host));
    }
    if (addr.protocol() != QAbstractSocket::IPv4Protocol)
        return refuse(tr("нужен адрес IPv4"));

    Kvaro::VKMServiceRef ref(addr.toIPv4Address());
    if (port != Kvaro::VKMServiceRef::defaultTcpPort()) {
        ref.setCustomTcpPort(port);
        ref.setUseCustomTcpPort(true);
    }
    return ref;
}

QString text(const Kvaro::VKMServiceRef &ref)
{
    return QStringLiteral("%1:%2").arg(ref.ipv4AddrStr()).arg(ref.tcpPort());
}

} // namespace ServerAddress
