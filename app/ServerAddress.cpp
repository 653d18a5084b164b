/*
 * Reads and writes the "HOST[:PORT]" server form. split() takes the text apart and checks it
 * without any lookup. wellFormed() is only that check, while parse() runs it again, resolves a
 * host name to its first IPv4 address and builds a service reference, marking a custom port only
 * when it differs from the default. text() writes address and port back in the same form.
 */
#include "app/ServerAddress.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>

namespace ServerAddress {

namespace {

// Messages are translated under the "ServerAddress" context, so translation files must use that
// name.
QString tr(const char *text)
{
    return QCoreApplication::translate("ServerAddress", text);
}

} // namespace

namespace {

struct HostPort
{
    QString host;
    quint16 port = Kvaro::VKMServiceRef::defaultTcpPort();
};

// "HOST[:PORT]" taken apart, HOST an IPv4 address or what may be a host name; nothing, with the
// reason, for any other text. Looks nothing up.
std::optional<HostPort> split(const QString &text, QString &reason)
{
    const QString t = text.trimmed();
    HostPort hp{t};
    // The last colon splits off the port, so "host:1:2" leaves the host "host:1", which then fails
    // as neither address nor name.
    const int colon = t.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        hp.host = t.left(colon);
        bool ok = false;
        const uint p = t.mid(colon + 1).toUInt(&ok);
        // An empty port after the colon fails toUInt, so "host:" is refused as a bad port rather
        // than taking the default.
        if (!ok || p < 1 || p > 65535) {
            reason = tr("порт должен быть числом от 1 до 65535");
            return std::nullopt;
        }
        hp.port = quint16(p);
    }
    if (hp.host.isEmpty()) {
        reason = tr("не указан адрес");
        return std::nullopt;
    }
    QHostAddress addr;
    // setAddress accepts IPv6 text too, such as "fe80::1" left by splitting "fe80::1:80", hence
    // the protocol check.
    if (addr.setAddress(hp.host)) {
        if (addr.protocol() != QAbstractSocket::IPv4Protocol) {
            reason = tr("нужен адрес IPv4");
            return std::nullopt;
        }
        return hp;
    }
    // A host name: labels of letters, digits and hyphens; digits and dots alone are a wrong
    // address, not a name.
    static const QRegularExpression name(
        QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       "(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    static const QRegularExpression digitsAndDots(QStringLiteral("^[0-9.]+$"));
    if (digitsAndDots.match(hp.host).hasMatch()) {
        reason = tr("неверный адрес IPv4");
        return std::nullopt;
    }
    if (!name.match(hp.host).hasMatch()) {
        reason = tr("\"%1\" не адрес IPv4 и не имя узла").arg(hp.host);
        return std::nullopt;
    }
    return hp;
}

QString notUnderstood(const QString &text, const QString &reason)
{
    return tr("Сервер \"%1\" не понят: %2").arg(text, reason);
}

} // namespace

// Keeps only the reason from split(), so why carries no server text, unlike parse().
bool wellFormed(const QString &text, QString &why)
{
    return bool(split(text, why));
}

std::optional<Kvaro::VKMServiceRef> parse(const QString &text, QString &why)
{
    const auto refuse = [&why, &text](const QString &reason) {
        why = notUnderstood(text, reason);
        return std::nullopt;
    };
    QString reason;
    const std::optional<HostPort> hp = split(text, reason);
    if (!hp)
        return refuse(reason);
    const QString &host = hp->host;
    const quint16 port = hp->port;

    QHostAddress addr;
    // An address accepted by split() skips the lookup; a name is resolved synchronously and the
    // first IPv4 result is taken.
    if (!addr.setAddress(host)) {
        // Not an address: a host name, looked up now.
        const QHostInfo info = QHostInfo::fromName(host);
        for (const QHostAddress &a : info.addresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                addr = a;
                break;
            }
        }
        // A failed lookup, or one that returns only IPv6 addresses, leaves addr null.
        if (addr.isNull())
            return refuse(tr("узел \"%1\" не найден").arg(host));
    }
    if (addr.protocol() != QAbstractSocket::IPv4Protocol)
        return refuse(tr("нужен адрес IPv4"));

    Kvaro::VKMServiceRef ref(addr.toIPv4Address());
    // Only a non-default port is stored as custom, so an explicit ":11111" gives the same
    // reference as no port.
    if (port != Kvaro::VKMServiceRef::defaultTcpPort()) {
        ref.setCustomTcpPort(port);
        ref.setUseCustomTcpPort(true);
    }
    return ref;
}

QString text(const Kvaro::VKMServiceRef &ref)
{
    // Writes the numeric address, so a reference made from a host name comes back as its resolved
    // address, not the name.
    return QStringLiteral("%1:%2").arg(ref.ipv4AddrStr()).arg(ref.tcpPort());
}

} // namespace ServerAddress
