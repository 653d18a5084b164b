#pragma once

#include <QList>
#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace Kvaro {

// Tells, without blocking its thread, when one of some crate servers that did not answer accepts
// connections again. Every interval a TCP connection to each is tried in the background (one at a
// time per server: an attempt still pending at the next round is abandoned); a connection that is
// made is closed at once, so the server only sees a client that leaves. answered() names the
// first server that accepted, and the probe stops: the caller then asks the server itself through
// the crate API. No request of the crate API is sent here.
//
// Cost: one connection attempt per server and interval while active; nothing otherwise.
// Threads: the thread the probe lives in (the application thread); it needs that thread's event
// loop.
class VKMServerProbe : public QObject
{
    Q_OBJECT

public:
    struct Server
    {
        quint32 ipv4Addr = 0; // host byte order
        quint16 tcpPort = 0;
    };

    static const int defaultIntervalMs = 2000;

    explicit VKMServerProbe(QObject *parent = nullptr);
    ~VKMServerProbe() override;

    // Probes servers from now on, the first round after intervalMs; replaces an earlier start.
    // An empty list stops the probe.
    void start(const QList<Server> &servers, int intervalMs = defaultIntervalMs);
    void stop();
    bool isActive() const { return m_timer.isActive(); }

signals:
    void answered(quint32 ipv4Addr, quint16 tcpPort);

private:
    void tryAll();
    void abandonAttempts();

    QList<Server> m_servers;
    QTimer m_timer;
    QList<QTcpSocket *> m_attempts; // owned: this round's pending connections, one a server
};

} // namespace Kvaro
