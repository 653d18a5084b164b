#include "kvaro/vkm/VKMServerProbe.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace Kvaro {

VKMServerProbe::VKMServerProbe(QObject *parent)
    : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &VKMServerProbe::tryAll);
}

VKMServerProbe::~VKMServerProbe()
{
    abandonAttempts();
}

void VKMServerProbe::start(const QList<Server> &servers, int intervalMs)
{
    stop();
    m_servers = servers;
    if (!m_servers.isEmpty())
        m_timer.start(intervalMs);
}

void VKMServerProbe::stop()
{
    m_timer.stop();
    abandonAttempts();
    m_servers.clear();
}

void VKMServerProbe::abandonAttempts()
{
    for (QTcpSocket *socket : qAsConst(m_attempts)) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_attempts.clear();
}

void VKMServerProbe::tryAll()
{
    // An attempt that has not ended within a round (a host that drops the packets) is given up:
    // at most one attempt per server is ever pending.
    abandonAttempts();
    for (const Server &server : qAsConst(m_servers)) {
        auto *socket = new QTcpSocket(this);
        m_attempts.append(socket);
        const quint32 addr = server.ipv4Addr;
        const quint16 port = server.tcpPort;
        connect(socket, &QTcpSocket::connected, this, [this, addr, port] {
            stop();
            emit answered(addr, port);
        });
        connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] {
            m_attempts.removeOne(socket);
            socket->deleteLater();
        });
        socket->connectToHost(QHostAddress(addr), port);
    }
}

} // namespace Kvaro
