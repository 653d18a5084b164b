// vkmd facing bad input and hostile peers: malformed frames, vanishing clients, clients that
// never read or never talk, oversized buffers, a process out of descriptors or memory, bad
// configuration files and operator values, links in the capture directory, and its shutdown.
// The server must close only the offending connection and keep serving the rest.

#include "platform/vkmapi/vkmapi.h"
#include "tests/platform/tst_vkm58_fixture.h"
#include "tests/support/ScopedVkm.h"
#include "tests/support/VkmdProcess.h"

#include <QDateTime>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define PULSAR_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PULSAR_UNDER_ASAN 1
#endif
#endif

namespace {
const char *kSerial = "N16S0001";
#ifdef PULSAR_UNDER_ASAN
constexpr bool kUnderAsan = true;
#else
constexpr bool kUnderAsan = false;
#endif

QByteArray header(quint16 magic, quint16 type, quint32 id, quint32 length)
{
    QByteArray h(12, '\0');
    qToLittleEndian<quint16>(magic, h.data());
    qToLittleEndian<quint16>(type, h.data() + 2);
    qToLittleEndian<quint32>(id, h.data() + 4);
    qToLittleEndian<quint32>(length, h.data() + 8);
    return h;
}

QByteArray hello(quint8 kind, quint16 slot, const QByteArray &serial)
{
    QByteArray p(24, '\0');
    qToLittleEndian<quint16>(1, p.data());
    qToLittleEndian<quint16>(0, p.data() + 2);
    p[4] = char(kind);
    p[5] = 0;
    qToLittleEndian<quint16>(slot, p.data() + 6);
    std::copy(serial.begin(), serial.end(), p.begin() + 8);
    return header(0x4B56, 0x0001, 1, quint32(p.size())) + p;
}

// True when the server closes the socket within the time (after sending whatever it sends).
bool closedByServer(QTcpSocket &s, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (s.state() == QAbstractSocket::UnconnectedState)
            return true;
        s.waitForReadyRead(50);
        s.readAll();
        if (s.state() == QAbstractSocket::UnconnectedState)
            return true;
    }
    return false;
}

QByteArray controlRequest(quint32 id, const QList<QByteArray> &args)
{
    QByteArray p(4, '\0');
    qToLittleEndian<quint32>(quint32(args.size()), p.data());
    for (const QByteArray &a : args) {
        QByteArray len(4, '\0');
        qToLittleEndian<quint32>(quint32(a.size()), len.data());
        p += len + a;
    }
    return header(0x4B56, 0x0020, id, quint32(p.size())) + p;
}

// A field of /proc/PID/status in kB ("VmRSS", "VmSize"); -1 when missing.
qint64 procStatusKiB(qint64 pid, const char *field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field) + ':'))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// CPU time of every thread of a process, user and system, in seconds.
double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> w = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return double(w.value(11).toLongLong() + w.value(12).toLongLong()) / ::sysconf(_SC_CLK_TCK);
}

// Open descriptors of a process; with socketsOnly those of sockets.
int openFdCount(qint64 pid, bool socketsOnly = false)
{
    const QDir dir(QStringLiteral("/proc/%1/fd").arg(pid));
    int n = 0;
    for (const QString &fd : dir.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        if (!socketsOnly || QFile::symLinkTarget(dir.filePath(fd)).contains("socket:"))
            ++n;
    }
    return n;
}

bool setLimit(qint64 pid, __rlimit_resource resource, rlim_t soft)
{
    rlimit now{};
    if (::prlimit(pid_t(pid), resource, nullptr, &now) != 0)
        return false;
    now.rlim_cur = soft;
    return ::prlimit(pid_t(pid), resource, &now, nullptr) == 0;
}

// Opens a service connection, retrying while the server turns newcomers away; 0 or the last
// status.
int openServiceWithin(TVKM *rec, quint16 port, int ms)
{
    QElapsedTimer t;
    t.start();
    int st = -1;
    do {
        VKM_Close(rec);
        st = VKM_OpenSvcControl(rec, VkmdProcess::addr(), port);
        if (st == 0) {
            uint32_t v = 0;
            st = VKM_GetServerVersion(rec, &v);
        }
        if (st != 0)
            QTest::qWait(50);
    } while (st != 0 && t.elapsed() < ms);
    return st;
}

int roundTrip(TVKM *rec, uint32_t word)
{
    if (VKM_Send(rec, &word, 1, 1000) != 1)
        return -1;
    uint32_t got = 0;
    const int r = VKM_Recv(rec, &got, nullptr, 1, 1000);
    return r == 1 && got == word ? 0 : -1;
}
} // namespace

class tst_VkmdRobustness : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void malformedFrame_data();
    void malformedFrame();
    void unknownRequestIsAnswered();
    void vanishedClientLeavesNoState();
    void configErrors_data();
    void configErrors();
    void statusSaysSimulated();
    void cleanShutdown();

    // Hostile peers and resource limits.
    void pipeliningPeerIsThrottled();
    void statusOnlyFromThisComputer();
    void idlePeersMakeRoom_data();
    void idlePeersMakeRoom();
    void bufferBudget();
    void allocationFailureIsAnswered();
    void descriptorLimitDoesNotSpin();
    void configFileChecked_data();
    void configFileChecked();
    void operatorValuesChecked();
    void recordingNeverFollowsLinks();
    void moduleCloseAfterServerLost();

private:
    VkmdProcess m_vkmd;
};

void tst_VkmdRobustness::initTestCase()
{
    QVERIFY2(m_vkmd.start(), qPrintable(m_vkmd.errorString()));
}

void tst_VkmdRobustness::malformedFrame_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("logged");
    const QByteArray svc = hello(0, 0, QByteArray());
    QTest::newRow("bad magic") << header(0x1234, 1, 1, 24) + QByteArray(24, '\0') << "magic";
    QTest::newRow("oversized length")
        << svc + header(0x4B56, 2, 2, 0x7FFFFFFF) << "exceeds the limit";
    QTest::newRow("request before handshake") << header(0x4B56, 2, 1, 0) << "before the handshake";
    QTest::newRow("short handshake")
        << header(0x4B56, 1, 1, 3) + QByteArray(3, '\0') << "invalid handshake";
    QTest::newRow("unknown connection kind") << hello(9, 0, QByteArray()) << "invalid handshake";
    QTest::newRow("second handshake") << svc + svc << "second handshake";
    QTest::newRow("wrong payload length")
        << svc + header(0x4B56, 2, 2, 4) + QByteArray(4, '\0') << "wrong payload length";
    QTest::newRow("reply type from a client")
        << svc + header(0x4B56, 0x8002, 2, 0) << "reply or notice";
    QByteArray send = hello(2, 4, kSerial);
    QByteArray sendPayload(8, '\0');
    qToLittleEndian<quint32>(100, sendPayload.data());
    qToLittleEndian<quint32>(1000, sendPayload.data() + 4); // announces 1000 words, carries 0
    QTest::newRow("word count beyond payload")
        << send + header(0x4B56, 0x0010, 2, 8) + sendPayload << "wrong payload length";
    // Receives that wait a minute each, more than any client has threads: memory is bounded.
    QByteArray flood = hello(2, 4, kSerial);
    QByteArray recvPayload(12, '\0');
    qToLittleEndian<quint32>(60000, recvPayload.data());
    qToLittleEndian<quint32>(100, recvPayload.data() + 4);
    for (quint32 i = 0; i < 40; ++i)
        flood += header(0x4B56, 0x0011, i + 2, 12) + recvPayload;
    QTest::newRow("flood of waiting requests") << flood << "requests pending";
}

void tst_VkmdRobustness::malformedFrame()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, logged);
    // A crate connection of a well-behaved client, open before and after.
    ScopedVkm good;
    QCOMPARE(VKM_OpenCrate(good.get(), VkmdProcess::addr(), m_vkmd.port(), 0, kSerial), 0);

    QTcpSocket bad;
    bad.connectToHost(QHostAddress::LocalHost, m_vkmd.port());
    QVERIFY(bad.waitForConnected(2000));
    bad.write(bytes);
    QVERIFY(bad.waitForBytesWritten(2000));
    QVERIFY(closedByServer(bad, 3000));
    QTRY_VERIFY2_WITH_TIMEOUT(m_vkmd.log().contains(logged), qPrintable(m_vkmd.log()), 2000);

    // The other client and new clients are served; the loop-back channel the bad client may have
    // held is free again.
    uint32_t v = 0;
    ScopedVkm svc;
    QCOMPARE(VKM_OpenSvcControl(svc.get(), VkmdProcess::addr(), m_vkmd.port()), 0);
    QCOMPARE(VKM_GetServerVersion(svc.get(), &v), 0);
    TVKM_CRATE_INFO info;
    QCOMPARE(VKM_GetCrateInfo(good.get(), &info), 0);
    ScopedVkm loop;
    QCOMPARE(loop.openModule(m_vkmd.port(), kSerial, 4), 0);
    QCOMPARE(roundTrip(loop.get(), 0xA5A5A5A5u), 0);
}

// A well-formed request of a type this server does not know gets an error reply, and the
// connection stays usable (a newer client against an older server).
void tst_VkmdRobustness::unknownRequestIsAnswered()
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, m_vkmd.port());
    QVERIFY(s.waitForConnected(2000));
    s.write(hello(0, 0, QByteArray()) + header(0x4B56, 0x0777, 5, 0)
            + header(0x4B56, 0x0002, 6, 0));
    QByteArray in;
    QElapsedTimer t;
    t.start();
    while (in.size() < 24 + 16 + 20 && t.elapsed() < 3000) {
        s.waitForReadyRead(100);
        in += s.readAll();
    }
    // Hello reply: 12 + 16 bytes; unknown type: 12 + 4; version: 12 + 8.
    QCOMPARE(in.size(), 28 + 16 + 20);
    const char *unknown = in.constData() + 28;
    QCOMPARE(qFromLittleEndian<quint16>(unknown + 2), quint16(0x8777));
    QCOMPARE(qFromLittleEndian<quint32>(unknown + 4), 5u);
    QCOMPARE(qFromLittleEndian<qint32>(unknown + 12), qint32(VKM_ERR_NOT_SUPPORTED));
    const char *version = in.constData() + 44;
    QCOMPARE(qFromLittleEndian<quint16>(version + 2), quint16(0x8002));
    QCOMPARE(qFromLittleEndian<quint32>(version + 16), 0x02010000u);
}

// A client that opened the loop-back channel, sent words and asked for more, then vanished
// without closing: the next client gets the channel and none of the old words.
void tst_VkmdRobustness::vanishedClientLeavesNoState()
{
    {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, m_vkmd.port());
        QVERIFY(s.waitForConnected(2000));
        QByteArray send(8 + 3 * 4, '\0');
        qToLittleEndian<quint32>(1000, send.data());
        qToLittleEndian<quint32>(3, send.data() + 4);
        QByteArray recv(12, '\0');
        qToLittleEndian<quint32>(60000, recv.data());
        qToLittleEndian<quint32>(100, recv.data() + 4);
        s.write(hello(2, 4, kSerial) + header(0x4B56, 0x0010, 2, quint32(send.size())) + send
                + header(0x4B56, 0x0011, 3, 12) + recv);
        QVERIFY(s.waitForBytesWritten(2000));
        s.waitForReadyRead(500);
        s.abort();
    }
    ScopedVkm mod;
    // The server notices the vanished client at once; allow it a moment all the same.
    int status = -1;
    QElapsedTimer t;
    t.start();
    while ((status = mod.openModule(m_vkmd.port(), kSerial, 4)) == VKM_ERR_BUSY
           && t.elapsed() < 2000)
        QTest::qWait(20);
    QCOMPARE(status, 0);
    uint32_t got = 0;
    QCOMPARE(VKM_Recv(mod.get(), &got, nullptr, 1, 100), 0);
    QCOMPARE(roundTrip(mod.get(), 77), 0);
}

void tst_VkmdRobustness::configErrors_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown section") << "[crates]\n"
                                     << ":1: unknown section";
    QTest::newRow("slot of a missing crate") << "[slot X1 1]\nid = 0x1001\n"
                                             << "has no [crate X1] section";
    QTest::newRow("slot beyond the crate") << "[crate A]\ntype = VKM-N2\n[slot A 3]\nid = 1\n"
                                           << "has 2 slots";
    QTest::newRow("bad crate type") << "[crate A]\ntype = VKM-X\n"
                                    << ":2: type must be";
    QTest::newRow("long serial") << "[crate ABCDEFGHIJKLMNOP]\n"
                                 << ":1: crate serial";
    QTest::newRow("empty-slot id") << "[crate A]\n[slot A 1]\nid = 0xFFFF\n"
                                   << ":3: module id";
    QTest::newRow("missing id") << "[crate A]\n[slot A 1]\nrate = 5\n"
                                << "has no module id";
    QTest::newRow("bad module setting") << "[crate A]\n[slot A 1]\nid = 0x1001\nrate = fast\n"
                                        << ":4: \"rate\" must be a number";
    QTest::newRow("buffer size") << "[server]\nrecv_buf_words = 10\n"
                                 << ":2: recv_buf_words";
    QTest::newRow("no key") << "[server]\nversion\n"
                            << ":2: expected \"key = value\"";
    QTest::newRow("link rate too small") << "[server]\nlink_rate = 10\n"
                                         << ":2: link_rate must be 0 (unlimited) or 1000";
    QTest::newRow("link latency") << "[server]\nlink_latency_ms = -1\n"
                                  << ":2: link_latency_ms must be 0 to 10000";
    QTest::newRow("master start line")
        << "[crate A]\n[slot A 1]\nid = 0x2323\nmaster_start = line 9\n"
        << ":4: \"master_start\" must be";
    QTest::newRow("wired input") << "[crate A]\n[slot A 1]\nid = 0x2323\ndi2 = wire A 0 stop\n"
                                 << ":4: \"di2\"";
    // A period in nanoseconds beyond 64 bits once hung the server for good.
    QTest::newRow("DI square wave far below a millihertz")
        << "[crate A]\n[slot A 1]\nid = 0x2323\ndi1 = square 1e-11\n"
        << "0.001 Hz to 10 MHz";
    QTest::newRow("idle limit") << "[server]\nidle_limit_s = 0\n"
                                << ":2: idle_limit_s must be";
    QTest::newRow("buffer budget below the buffers")
        << "[server]\nbuffer_budget_mib = 16\nsend_buf_words = 4194304\n"
           "[crate A]\n[slot A 1]\nid = 0x1001\n"
        << "more than buffer_budget_mib = 16";
    // Duplicate slots are found in linear time and the count is bounded: a huge file of slot
    // sections fails at once instead of after many seconds.
    QString sections = "[crate A]\n";
    for (int i = 0; i < 200000; ++i)
        sections += QStringLiteral("[slot A%1 1]\n").arg(i);
    QTest::newRow("200000 slot sections") << sections << "more than 1024 slots";
}

// A bad configuration stops vkmd with a message naming the file and line.
void tst_VkmdRobustness::configErrors()
{
    QFETCH(QString, config);
    QFETCH(QString, message);
    VkmdProcess vkmd;
    QElapsedTimer t;
    t.start();
    QVERIFY(!vkmd.start(config));
    QVERIFY2(vkmd.errorString().contains(message), qPrintable(vkmd.errorString()));
    QVERIFY(vkmd.errorString().contains("vkmd: error:"));
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
}

void tst_VkmdRobustness::statusSaysSimulated()
{
    int code = -1;
    const QString status = m_vkmd.ctl({"status"}, &code);
    QCOMPARE(code, 0);
    QVERIFY2(status.contains("SIMULATED"), qPrintable(status));
    QVERIFY(status.contains("crate N16S0001: VKM-N16"));
    QVERIFY(status.contains("slot 4: 0x1001 LOOPBACK"));
    m_vkmd.ctl({"frobnicate"}, &code);
    QCOMPARE(code, 1);
    m_vkmd.ctl({"di", kSerial, "3", "1", "rise"}, &code); // empty slot
    QCOMPARE(code, 1);
}

void tst_VkmdRobustness::cleanShutdown()
{
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start(), qPrintable(vkmd.errorString()));
    ScopedVkm mod;
    QCOMPARE(mod.openModule(vkmd.port(), kSerial, 4), 0);
    QCOMPARE(vkmd.stop(), 0);
    const QString log = vkmd.log();
    QVERIFY2(log.contains("received SIGTERM") && log.contains("stopped"), qPrintable(log));
}

// A peer that pipelines status requests and never reads: the server stops taking its requests
// once the replies it holds reach their cap, so it grows by no more than that, and another
// client's round trips go on without a gap meanwhile.
void tst_VkmdRobustness::pipeliningPeerIsThrottled()
{
    ScopedVkm loop;
    QCOMPARE(loop.openModule(m_vkmd.port(), kSerial, 4), 0);
    QCOMPARE(roundTrip(loop.get(), 1), 0);
    const qint64 pid = m_vkmd.pid();
    const qint64 rssBefore = procStatusKiB(pid, "VmRSS");
    QVERIFY(rssBefore > 0);

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(fd >= 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(m_vkmd.port());
    sa.sin_addr.s_addr = htonl(VkmdProcess::addr());
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    QByteArray flood = hello(3, 0, QByteArray());
    for (quint32 i = 0; i < 40000; ++i)
        flood += controlRequest(i + 2, {"status"});
    int sent = 0;

    QElapsedTimer t;
    t.start();
    qint64 worstMs = 0;
    for (uint32_t trip = 0; t.elapsed() < 3000; ++trip) {
        if (sent < flood.size()) {
            const ssize_t n = ::send(fd, flood.constData() + sent, size_t(flood.size() - sent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                sent += int(n);
        }
        QElapsedTimer one;
        one.start();
        QCOMPARE(roundTrip(loop.get(), trip), 0);
        worstMs = std::max(worstMs, one.elapsed());
    }
    const qint64 growthKiB = procStatusKiB(pid, "VmRSS") - rssBefore;
    QVERIFY2(worstMs < 800, qPrintable(QString::number(worstMs)));
    // 8 MiB of replies held, one reply beyond it, a read buffer, and the allocator's slack
    // (the address sanitizer's allocator keeps freed memory in quarantine).
    if (!kUnderAsan)
        QVERIFY2(growthKiB < 16 * 1024, qPrintable(QString::number(growthKiB)));
    // Throttled, not dropped: once the peer reads, the server goes on with its requests.
    qint64 received = 0;
    QByteArray buf(1 << 16, '\0');
    t.restart();
    while (received < (24 << 20) && t.elapsed() < 10000) {
        const ssize_t n = ::recv(fd, buf.data(), size_t(buf.size()), MSG_DONTWAIT);
        if (n == 0)
            break;
        if (n > 0)
            received += n;
        else
            QTest::qWait(1);
    }
    ::close(fd);
    QVERIFY2(received >= (24 << 20), qPrintable(QString::number(received)));

    // A peer that hangs up while it is throttled is closed, not looked at on every turn.
    const int fd2 = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QCOMPARE(::connect(fd2, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    ::fcntl(fd2, F_SETFL, O_NONBLOCK);
    sent = 0;
    t.restart();
    while (sent < flood.size() && t.elapsed() < 2000) {
        const ssize_t n = ::send(fd2, flood.constData() + sent, size_t(flood.size() - sent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            sent += int(n);
        else
            QTest::qWait(10);
    }
    ::close(fd2);
    QTest::qWait(200);
    const double cpu0 = cpuSeconds(pid);
    QTest::qWait(1000);
    const double cpu = cpuSeconds(pid) - cpu0;
    QVERIFY2(cpu < 0.3, qPrintable(QString::number(cpu)));
    QCOMPARE(roundTrip(loop.get(), 5), 0);
}

// Status names every client and what it holds: like every control command it is answered only
// to the server's own computer.
void tst_VkmdRobustness::statusOnlyFromThisComputer()
{
    QHostAddress outside;
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            outside = a;
    }
    if (outside.isNull())
        QSKIP("this computer has no IPv4 address but loopback");
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start(QString(), {"--listen", "0.0.0.0:0"}), qPrintable(vkmd.errorString()));
    QTcpSocket s;
    s.connectToHost(outside, vkmd.port());
    QVERIFY(s.waitForConnected(2000));
    s.write(hello(3, 0, QByteArray()) + controlRequest(2, {"status"}));
    QByteArray in;
    QElapsedTimer t;
    t.start();
    while (in.size() < 28 + 16 && t.elapsed() < 3000) {
        s.waitForReadyRead(100);
        in += s.readAll();
    }
    QVERIFY(in.size() >= 28 + 16);
    QCOMPARE(qFromLittleEndian<quint16>(in.constData() + 28 + 2), quint16(0x8020));
    QCOMPARE(qFromLittleEndian<qint32>(in.constData() + 28 + 12), qint32(VKM_ERR_PERMISSION));
    QVERIFY(!in.contains("SIMULATED"));
    int code = -1;
    QVERIFY(vkmd.ctl({"status"}, &code).contains("SIMULATED"));
    QCOMPARE(code, 0);
}

void tst_VkmdRobustness::idlePeersMakeRoom_data()
{
    QTest::addColumn<int>("maxConnections");
    QTest::addColumn<int>("perPeer");
    QTest::addColumn<int>("idle"); // connections that finish the handshake and then stay idle
    QTest::newRow("connection limit") << 200 << 1000 << 220;
    QTest::newRow("share of one address") << 512 << 8 << 20;
}

// Peers that shake hands and then stay idle fill the connection table (or the share of their
// address): newcomers beyond it are turned away at once, but once the idle ones passed the idle
// limit each newcomer gets in by closing the one idle longest. An idle connection holds a small
// read buffer only.
void tst_VkmdRobustness::idlePeersMakeRoom()
{
    QFETCH(int, maxConnections);
    QFETCH(int, perPeer);
    QFETCH(int, idle);
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start(QStringLiteral("[server]\nidle_limit_s = 1\nmax_connections = %1\n"
                                       "connections_per_peer = %2\n[crate N16S0001]\n"
                                       "[slot N16S0001 4]\nid = 0x1001\n")
                            .arg(maxConnections)
                            .arg(perPeer)),
             qPrintable(vkmd.errorString()));
    const qint64 rssBefore = procStatusKiB(vkmd.pid(), "VmRSS");
    std::vector<std::unique_ptr<QTcpSocket>> peers;
    for (int i = 0; i < idle; ++i) {
        peers.push_back(std::make_unique<QTcpSocket>());
        peers.back()->connectToHost(QHostAddress::LocalHost, vkmd.port());
        QVERIFY(peers.back()->waitForConnected(2000));
        peers.back()->write(hello(0, 0, QByteArray()));
        peers.back()->waitForBytesWritten(1000);
    }
    QTest::qWait(300);
    int open = 0;
    for (auto &p : peers) {
        p->waitForReadyRead(10);
        p->readAll();
        open += p->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    }
    QCOMPARE(open, std::min(idle, std::min(maxConnections, perPeer)));
    const qint64 growthKiB = procStatusKiB(vkmd.pid(), "VmRSS") - rssBefore;
    if (!kUnderAsan)
        QVERIFY2(growthKiB < open * 64, qPrintable(QString::number(growthKiB)));

    QElapsedTimer t;
    t.start();
    ScopedVkm svc;
    QCOMPARE(openServiceWithin(svc.get(), vkmd.port(), 5000), 0);
    // Idle limit 1 s, plus the time the newcomer takes to retry.
    QVERIFY2(t.elapsed() < 4000, qPrintable(QString::number(t.elapsed())));
    QTRY_VERIFY2_WITH_TIMEOUT(vkmd.log().contains("idle for"), qPrintable(vkmd.log()), 2000);
    // Refusals are logged, but not one line per attempt.
    QVERIFY2(vkmd.log().count("none idle") <= 4, qPrintable(vkmd.log()));
}

// The module buffer sizes any client may set are held to a memory budget: beyond it the
// request and an open whose receive buffer would not fit get VKM_ERR_RESOURCES, and the server
// goes on with the sizes in force.
void tst_VkmdRobustness::bufferBudget()
{
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start("[server]\nbuffer_budget_mib = 48\n[crate N16S0001]\n"
                        "[slot N16S0001 4]\nid = 0x1001\n"),
             qPrintable(vkmd.errorString()));
    ScopedVkm svc;
    QCOMPARE(VKM_OpenSvcControl(svc.get(), VkmdProcess::addr(), vkmd.port()), 0);
    uint32_t big = VKM_BUF_SIZE_MAX;
    QCOMPARE(VKM_SetServerParameter(svc.get(), VKM_PARAM_MODULE_SEND_BUF_SIZE, &big, 4),
             VKM_ERR_RESOURCES);
    QTRY_VERIFY2_WITH_TIMEOUT(vkmd.log().contains("above the budget"), qPrintable(vkmd.log()),
                              2000);
    // No channel is held: a large receive buffer fits until a client opens one.
    QCOMPARE(VKM_SetServerParameter(svc.get(), VKM_PARAM_MODULE_RECV_BUF_SIZE, &big, 4), 0);
    ScopedVkm mod;
    QCOMPARE(mod.openModule(vkmd.port(), kSerial, 4), VKM_ERR_RESOURCES);
    uint32_t normal = 1 << 20;
    QCOMPARE(VKM_SetServerParameter(svc.get(), VKM_PARAM_MODULE_RECV_BUF_SIZE, &normal, 4), 0);
    QCOMPARE(mod.openModule(vkmd.port(), kSerial, 4), 0);
    QCOMPARE(roundTrip(mod.get(), 42), 0);
    TVKM_MODULE_STATISTIC stat;
    QCOMPARE(VKM_GetModuleStatistic(svc.get(), 0, kSerial, 4, &stat, sizeof stat), 0);
    QCOMPARE(stat.send_buf_size, 524288u);
    QCOMPARE(stat.recv_buf_size, 1u << 20);
}

// Memory that cannot be had (the address space of the server limited below what a request
// needs) fails that request with VKM_ERR_RESOURCES; the server keeps serving everyone.
void tst_VkmdRobustness::allocationFailureIsAnswered()
{
    if (kUnderAsan)
        QSKIP("the address sanitizer needs an unlimited address space");
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start("[server]\nbuffer_budget_mib = 1048576\n[crate N16S0001]\n"
                        "[slot N16S0001 3]\nid = 0x1001\n[slot N16S0001 4]\nid = 0x1001\n"),
             qPrintable(vkmd.errorString()));
    ScopedVkm mod;
    QCOMPARE(mod.openModule(vkmd.port(), kSerial, 4), 0);
    const qint64 vmKiB = procStatusKiB(vkmd.pid(), "VmSize");
    QVERIFY(vmKiB > 0);
    QVERIFY(setLimit(vkmd.pid(), RLIMIT_AS, rlim_t(vmKiB + 96 * 1024) * 1024));
    ScopedVkm svc;
    QCOMPARE(VKM_OpenSvcControl(svc.get(), VkmdProcess::addr(), vkmd.port()), 0);
    uint32_t big = VKM_BUF_SIZE_MAX; // 64 MiB for each module, two of them
    QCOMPARE(VKM_SetServerParameter(svc.get(), VKM_PARAM_MODULE_SEND_BUF_SIZE, &big, 4),
             VKM_ERR_RESOURCES);
    QCOMPARE(VKM_SetServerParameter(svc.get(), VKM_PARAM_MODULE_RECV_BUF_SIZE, &big, 4),
             VKM_ERR_RESOURCES);
    QTRY_VERIFY2_WITH_TIMEOUT(vkmd.log().contains("out of memory"), qPrintable(vkmd.log()), 2000);
    QVERIFY(setLimit(vkmd.pid(), RLIMIT_AS, RLIM_INFINITY));
    QCOMPARE(roundTrip(mod.get(), 7), 0);
    TVKM_MODULE_STATISTIC stat;
    QCOMPARE(VKM_GetModuleStatistic(svc.get(), 0, kSerial, 4, &stat, sizeof stat), 0);
    QCOMPARE(stat.send_buf_size, 524288u);
    QCOMPARE(stat.recv_buf_size, 1u << 20);
    QVERIFY(vkmd.isRunning());
}

// Out of descriptors, the server stops accepting for a moment instead of spinning on the
// listening socket, logs the trouble once, and accepts again when descriptors are free.
void tst_VkmdRobustness::descriptorLimitDoesNotSpin()
{
    if (kUnderAsan)
        QSKIP("the address sanitizer's own descriptors make the limit too tight to reach vkmd");
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start(), qPrintable(vkmd.errorString()));
    const qint64 pid = vkmd.pid();
    QVERIFY(setLimit(pid, RLIMIT_NOFILE, rlim_t(openFdCount(pid) + 4)));
    std::vector<std::unique_ptr<QTcpSocket>> peers;
    for (int i = 0; i < 12; ++i) {
        peers.push_back(std::make_unique<QTcpSocket>());
        peers.back()->connectToHost(QHostAddress::LocalHost, vkmd.port());
        QVERIFY(peers.back()->waitForConnected(2000));
    }
    QTRY_VERIFY_WITH_TIMEOUT(vkmd.log().contains("cannot accept"), 2000);
    const double cpu0 = cpuSeconds(pid);
    QTest::qWait(1500);
    const double cpu = cpuSeconds(pid) - cpu0;
    QVERIFY2(cpu < 0.3, qPrintable(QString::number(cpu)));
    QCOMPARE(vkmd.log().count("cannot accept"), 1);

    peers.clear();
    ScopedVkm svc;
    const int st = openServiceWithin(svc.get(), vkmd.port(), 5000);
    QVERIFY2(st == 0, qPrintable(QString::number(st) + "\n" + vkmd.log()));
    QTRY_VERIFY2_WITH_TIMEOUT(vkmd.log().contains("accepting connections again"),
                              qPrintable(vkmd.log()), 2000);
}

void tst_VkmdRobustness::configFileChecked_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    QTest::newRow("directory") << QDir::tempPath() << "is not a regular file";
    QTest::newRow("endless device") << "/dev/zero"
                                    << "is not a regular file";
    QTest::newRow("missing file") << "/nonexistent/vkmd.ini"
                                  << "cannot read /nonexistent/vkmd.ini";
    QTest::newRow("huge file") << "huge"
                               << "larger than 4 MiB";
}

// The file is checked before it is read: a device or pipe could be endless, a directory reads
// as an empty configuration, a huge file would be read whole.
void tst_VkmdRobustness::configFileChecked()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    QTemporaryFile huge;
    if (path == "huge") {
        QVERIFY(huge.open());
        QVERIFY(huge.resize(64 << 20)); // sparse: costs no disk
        path = huge.fileName();
    }
    VkmdProcess vkmd;
    QElapsedTimer t;
    t.start();
    QVERIFY(!vkmd.start(QString(), {"--config", path}));
    QVERIFY2(vkmd.errorString().contains(message), qPrintable(vkmd.errorString()));
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
}

// Values the operator gives at run time are checked as those of the configuration file.
void tst_VkmdRobustness::operatorValuesChecked()
{
    int code = -1;
    const QString reply = m_vkmd.ctl({"module", kSerial, "1", "di", "1", "square", "1e-11"}, &code);
    QCOMPARE(code, 1);
    QVERIFY2(reply.contains("0.001 Hz"), qPrintable(reply));
    m_vkmd.ctl({"module", kSerial, "1", "di", "1", "square", "0.001"}, &code);
    QCOMPARE(code, 0);
    QVERIFY(m_vkmd.ctl({"status"}, &code).contains("square 0.001 Hz"));
    QCOMPARE(code, 0);
    m_vkmd.ctl({"module", kSerial, "1", "di", "1", "0"}, &code);
    QCOMPARE(code, 0);
}

// Someone who can write into the capture directory plants links where the next recordings will
// go: the server never follows them and records under a name of its own.
void tst_VkmdRobustness::recordingNeverFollowsLinks()
{
    Vkm58Fixture fx;
    QVERIFY2(fx.start(), qPrintable(fx.errorString()));
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("victim");
    const QDateTime now = QDateTime::currentDateTime();
    QStringList planted;
    for (int s = -2; s <= 20; ++s) {
        const QString name = QStringLiteral("%1/%2-slot1-%3-run1.wav")
                                 .arg(fx.captureDir(), Vkm58Fixture::kCrate,
                                      now.addSecs(s).toString("yyyyMMdd-HHmmss"));
        QVERIFY(QFile::link(victim, name));
        planted << name;
    }
    Vkm58Record rec;
    QCOMPARE(fx.open(rec.get()), 0);
    rec->cfg.ch[0].enabled = 1;
    QCOMPARE(VKM58_FillOutFreq(&rec->cfg, 48000.0, nullptr), 0);
    QCOMPARE(VKM58_Configure(rec.get()), 0);
    QCOMPARE(vkm58SendVolts(rec.get(), {0.25, -0.5}, {}), 0);
    QCOMPARE(VKM58_SwitchCyclePageRequest(rec.get(), 0), 0);
    QCOMPARE(VKM58_SwitchCyclePageWaitDone(rec.get(), 2000), 0);
    QTest::qWait(50);
    QCOMPARE(VKM58_Stop(rec.get(), 0), 0);
    QTRY_VERIFY_WITH_TIMEOUT(fx.vkmd().log().contains("recording to"), 2000);

    QVERIFY(!QFileInfo::exists(victim));
    QStringList made;
    for (const QFileInfo &fi : QDir(fx.captureDir()).entryInfoList(QDir::Files | QDir::System)) {
        if (!fi.isSymLink())
            made << fi.fileName();
    }
    QCOMPARE(made.size(), 1);
    QVERIFY2(made.first().endsWith("-run1-2.wav"), qPrintable(made.first()));
    QVERIFY(!fx.vkmd().log().contains("recording failed"));
}

// A module record whose server vanished still holds its crate connection (socket and buffers):
// closing the record frees it.
void tst_VkmdRobustness::moduleCloseAfterServerLost()
{
    Vkm58Fixture fx;
    QVERIFY2(fx.start(), qPrintable(fx.errorString()));
    const int before = openFdCount(::getpid(), true);
    {
        Vkm58Record rec;
        QCOMPARE(fx.open(rec.get()), 0);
        QVERIFY(openFdCount(::getpid(), true) > before);
        fx.vkmd().kill();
        uint8_t di = 0;
        QTRY_VERIFY_WITH_TIMEOUT(VKM58_DIAsyncIn(rec.get(), &di) != 0, 5000);
        QVERIFY(VKM58_IsOpened(rec.get()) != 0);
        QCOMPARE(VKM58_Close(rec.get()), 0);
        QCOMPARE(openFdCount(::getpid(), true), before);
    }
}

QTEST_GUILESS_MAIN(tst_VkmdRobustness)
#include "tst_vkmd_robustness.moc"
