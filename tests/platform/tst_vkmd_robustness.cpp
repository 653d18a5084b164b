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

// The machine's load average over the last minute, for the figures a test prints.
QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().split(' ').value(0))
                                       : QString();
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

// A TCP connection to the server at 127.0.0.1:port from the loopback address `from` (host
// order), non-blocking once connected; -1 on failure. rcvBuf > 0 makes its receive buffer that
// small, so that replies it does not read stay in the server rather than in the kernel.
int rawConnect(quint16 port, quint32 from = VkmdProcess::addr(), int rcvBuf = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (rcvBuf > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvBuf, sizeof rcvBuf);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(VkmdProcess::addr());
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
        || ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

// Sockets of hostile peers, closed when the test ends however it ends.
struct RawPeers
{
    std::vector<int> fds;
    ~RawPeers() { closeAll(); }
    void closeAll()
    {
        for (int fd : fds)
            ::close(fd);
        fds.clear();
    }
};

// Writes as much of bytes (from offset sent) as the socket takes now.
void sendSome(int fd, const QByteArray &bytes, int &sent)
{
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            return;
        sent += int(n);
    }
}

// Reads and drops whatever waits; false when the server closed the connection.
bool drain(int fd)
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0)
            return false;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

// What the server holds for its clients now and at most so far, in bytes (-1 when the status
// could not be had).
void heldForClients(VkmdProcess &vkmd, qint64 &held, qint64 &peak)
{
    const VkmdStatus st = vkmd.status();
    held = st.isValid() ? st.server("held_bytes").toLongLong() : -1;
    peak = st.isValid() ? st.server("held_peak_bytes").toLongLong() : -1;
}

// Waits until the server holds less than `bytes` for its clients (each look is a vkmd-ctl
// status, which crosses a slow link like any request).
bool heldDropsBelow(VkmdProcess &vkmd, qint64 bytes, int ms)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        qint64 held = 0;
        qint64 peak = 0;
        heldForClients(vkmd, held, peak);
        if (held >= 0 && held < bytes)
            return true;
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(50);
    }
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
    void olderKeysAccepted();
    void endsWithItsParent();
    void statusSaysSimulated();
    void statusFacts_data();
    void statusFacts();
    void statusFactsStayOneALine();
    void cleanShutdown();

    // Hostile peers and resource limits.
    void pipeliningPeerIsThrottled();
    void statusOnlyFromThisComputer();
    void newcomerAlwaysGetsIn_data();
    void newcomerAlwaysGetsIn();
    void onlyModuleHoldersTurnNewcomersAway();
    void nonReadingPeersStayWithinBudget();
    void slowLinkPileUpStaysWithinBudget();
    void slowestLinkStillServesModules();
    void allowListRefusesAndAdmits();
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
    // Hundreds of peers here and as many connections in the vkmd it starts (which inherits it).
    rlimit files{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &files), 0);
    QVERIFY2(files.rlim_cur >= 1200, qPrintable(QString::number(files.rlim_cur)));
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
                                  << ":2: link_latency_ms must be 0 to 400";
    QTest::newRow("master start line")
        << "[crate A]\n[slot A 1]\nid = 0x2323\nmaster_start = line 9\n"
        << ":4: \"master_start\" must be";
    QTest::newRow("wired input") << "[crate A]\n[slot A 1]\nid = 0x2323\ndi2 = wire A 0 stop\n"
                                 << ":4: \"di2\"";
    // A period in nanoseconds beyond 64 bits once hung the server for good.
    QTest::newRow("DI square wave far below a millihertz")
        << "[crate A]\n[slot A 1]\nid = 0x2323\ndi1 = square 1e-11\n"
        << "0.001 Hz to 10 MHz";
    QTest::newRow("link latency beyond what clients wait")
        << "[server]\nlink_latency_ms = 401\n"
        << ":2: link_latency_ms must be 0 to 400";
    QTest::newRow("io budget") << "[server]\nio_budget_mib = 1\n"
                               << ":2: io_budget_mib must be 4 to 65536";
    QTest::newRow("allowed network") << "[server]\nallow = 10.0.0.0/8, 192.168.1/24\n"
                                     << ":2: allow: \"192.168.1/24\" is not an IPv4 network";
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

// A configuration written for an earlier server keeps starting it.
void tst_VkmdRobustness::olderKeysAccepted()
{
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start("[server]\nidle_limit_s = 60\n"), qPrintable(vkmd.errorString()));
}

// A server started for a script or test that is killed stops by itself instead of running on.
void tst_VkmdRobustness::endsWithItsParent()
{
    QProcess shell;
    shell.start("sh", {"-c",
                       "\"$0\" --listen 127.0.0.1:0 --exit-with-parent >/dev/null & echo $!; "
                       "sleep 0.3",
                       VkmdProcess::binary()});
    QVERIFY(shell.waitForFinished(10000));
    const pid_t server = pid_t(shell.readAllStandardOutput().trimmed().toInt());
    QVERIFY(server > 0);
    // Gone, or ended and not yet reaped by whoever adopted it.
    const auto ended = [server] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(server));
        return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
    };
    QTRY_VERIFY_WITH_TIMEOUT(ended(), 5000);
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

// The built-in configuration as facts: stable keys a script can rely on.
void tst_VkmdRobustness::statusFacts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("simulated") << "server.simulated"
                               << "yes";
    QTest::newRow("opens") << "server.opens"
                           << "accepted";
    QTest::newRow("send buffer") << "server.send_buf_words"
                                 << "524288";
    QTest::newRow("crates") << "server.crates"
                            << "N16S0001";
    QTest::newRow("listen") << "server.listen" << QStringLiteral("127.0.0.1:%1").arg(m_vkmd.port());
    QTest::newRow("crate type") << "crate.N16S0001.type"
                                << "VKM-N16";
    QTest::newRow("crate not configured") << "crate.N16S0001.configured"
                                          << "no";
    QTest::newRow("start marks") << "crate.N16S0001.marks.start"
                                 << "0";
    QTest::newRow("occupied slots") << "crate.N16S0001.slots"
                                    << "1 2 4";
    QTest::newRow("loop-back id") << "crate.N16S0001.slot.4.id"
                                  << "0x1001";
    QTest::newRow("loop-back type") << "crate.N16S0001.slot.4.type"
                                    << "LOOPBACK";
    QTest::newRow("free") << "crate.N16S0001.slot.1.holder"
                          << "";
    QTest::newRow("not stalled") << "crate.N16S0001.slot.1.stalled"
                                 << "no";
    QTest::newRow("VKM58 type") << "crate.N16S0001.slot.2.type"
                                << "VKM58-2-8";
    QTest::newRow("VKM58 stopped") << "crate.N16S0001.slot.1.module.state"
                                   << "stopped";
    QTest::newRow("VKM58 master start") << "crate.N16S0001.slot.1.module.master_start"
                                        << "mark";
    QTest::newRow("VKM58 DI2") << "crate.N16S0001.slot.1.module.di2"
                               << "wired to the start marks of crate N16S0001";
    QTest::newRow("loop-back rate") << "crate.N16S0001.slot.4.module.rate_words_per_s"
                                    << "0";
}

void tst_VkmdRobustness::statusFacts()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    const VkmdStatus st = m_vkmd.status();
    QVERIFY2(st.isValid(), qPrintable(st.error()));
    QVERIFY2(st.contains(key), qPrintable(st.text()));
    QCOMPARE(st.value(key), value);

    int code = -1;
    const QString refused = m_vkmd.ctl({"status", "--format=xml"}, &code);
    QCOMPARE(code, 1);
    QVERIFY2(refused.contains("--format=text|kv"), qPrintable(refused));
    m_vkmd.ctl({"status", "--format=text"}, &code);
    QCOMPARE(code, 0);
}

// A serial with characters of the key syntax is escaped in keys, and a value that holds a line
// break (a capture directory's name) stays on its line.
void tst_VkmdRobustness::statusFactsStayOneALine()
{
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("two\nlines");
    QVERIFY(QDir().mkpath(dir));
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start(VkmdConfig().crate("A.B=C%"), {"--capture-dir", dir}),
             qPrintable(vkmd.errorString()));
    const VkmdStatus st = vkmd.status();
    QVERIFY2(st.isValid(), qPrintable(st.error()));
    QCOMPARE(st.server("crates"), QStringLiteral("A%2EB%3DC%25"));
    QCOMPARE(st.crate("A.B=C%", "type"), QStringLiteral("VKM-N16"));
    QCOMPARE(st.server("capture_dir"), tmp.filePath("two lines"));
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
    const auto connections = [&] {
        return m_vkmd.status().server("connections").toInt();
    };
    const int connectionsBefore = connections();
    QVERIFY(connectionsBefore > 0);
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
    // Both peers are gone from the server.
    QTRY_COMPARE_WITH_TIMEOUT(connections(), connectionsBefore, 5000);
    const double cpu0 = cpuSeconds(pid);
    QTest::qWait(1000); // the window the server's CPU time is measured over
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
    QCOMPARE(vkmd.status().server("simulated"), QStringLiteral("yes"));
}

void tst_VkmdRobustness::newcomerAlwaysGetsIn_data()
{
    QTest::addColumn<int>("peers");
    QTest::addColumn<int>("addresses"); // 0: all from 127.0.0.1, else 127.0.0.2 onwards
    QTest::newRow("128 from this program's address") << 128 << 0;
    QTest::newRow("512 from eight loopback addresses") << 512 << 8;
}

// Peers that shake hands and send a request now and then keep their connections busy for ever:
// they fill the share of this computer (or the table) but never lock a newcomer out, since a
// connection that holds nothing makes room. The program's own control connection, closed for
// one of them, is opened again by the crate API on its next call.
void tst_VkmdRobustness::newcomerAlwaysGetsIn()
{
    QFETCH(int, peers);
    QFETCH(int, addresses);
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start(), qPrintable(vkmd.errorString()));
    ScopedVkm program;
    QCOMPARE(VKM_OpenSvcControl(program.get(), VkmdProcess::addr(), vkmd.port()), 0);
    uint32_t version = 0;
    QCOMPARE(VKM_GetServerVersion(program.get(), &version), 0);

    const QByteArray ask = header(0x4B56, 0x0002, 2, 0);
    RawPeers keepAlive;
    for (int i = 0; i < peers; ++i) {
        const quint32 from = addresses == 0 ? VkmdProcess::addr()
                                            : VkmdProcess::addr() + 1 + quint32(i % addresses);
        const int fd = rawConnect(vkmd.port(), from);
        QVERIFY2(fd >= 0, qPrintable(QString::number(errno)));
        keepAlive.fds.push_back(fd);
        int sent = 0;
        sendSome(fd, hello(0, 0, QByteArray()) + ask, sent);
    }
    // A few rounds of keep-alive requests from every peer still connected.
    for (int round = 0; round < 3; ++round) {
        QTest::qWait(200); // the peers' own pace: one request each every 200 ms
        for (int fd : keepAlive.fds) {
            int sent = 0;
            if (drain(fd))
                sendSome(fd, ask, sent);
        }
    }

    QElapsedTimer t;
    t.start();
    ScopedVkm newcomer;
    QCOMPARE(openServiceWithin(newcomer.get(), vkmd.port(), 5000), 0);
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    QTRY_VERIFY2_WITH_TIMEOUT(vkmd.log().contains("to make room for"), qPrintable(vkmd.log()),
                              2000);
    // The program's connection, the least recently active, made room; the program does not
    // notice.
    QCOMPARE(VKM_IsOpened(program.get()), 0);
    QCOMPARE(VKM_GetServerVersion(program.get(), &version), 0);
    QCOMPARE(version, 0x02010000u);
    // Room was made once per newcomer, and the log says so once a second at most.
    QVERIFY2(vkmd.log().count("to make room for") <= 8, qPrintable(vkmd.log()));
}

// The only connections that cannot make room are those holding a module channel (or waiting
// for a send or receive on one): a table full of them turns a newcomer away, at once and with
// one log line a second, until one goes.
void tst_VkmdRobustness::onlyModuleHoldersTurnNewcomersAway()
{
    VkmdConfig cfg;
    cfg.server("max_connections", "4").server("connections_per_peer", "4").crate(kSerial);
    for (int slot = 1; slot <= 4; ++slot)
        cfg.slot(slot, VkmdConfig::kLoopback);
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start(cfg), qPrintable(vkmd.errorString()));
    ScopedVkm mods[4];
    for (uint16_t slot = 1; slot <= 4; ++slot)
        QCOMPARE(mods[slot - 1].openModule(vkmd.port(), kSerial, slot), 0);
    for (int i = 0; i < 10; ++i) {
        ScopedVkm newcomer;
        QVERIFY(VKM_OpenSvcControl(newcomer.get(), VkmdProcess::addr(), vkmd.port()) != 0);
    }
    QTRY_VERIFY2_WITH_TIMEOUT(vkmd.log().contains("each holding a module channel"),
                              qPrintable(vkmd.log()), 2000);
    QVERIFY2(vkmd.log().count("each holding a module channel") <= 2, qPrintable(vkmd.log()));
    for (ScopedVkm &m : mods)
        QCOMPARE(roundTrip(m.get(), 9), 0);
    VKM_Close(mods[0].get());
    ScopedVkm newcomer;
    QCOMPARE(openServiceWithin(newcomer.get(), vkmd.port(), 2000), 0);
}

// Four hundred peers from eight addresses pipeline status requests and never read the replies:
// all of them together get no more than the server's budget for unread replies (each one's own
// cap would allow 8 MiB), and a stream's round trips are served first meanwhile. When they go,
// what they held is given back.
void tst_VkmdRobustness::nonReadingPeersStayWithinBudget()
{
    constexpr int kPeers = 400;
    constexpr qint64 kBudget = 16 << 20;
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start(VkmdConfig()
                            .server("io_budget_mib", "16")
                            .crate(kSerial)
                            .slot(4, VkmdConfig::kLoopback)),
             qPrintable(vkmd.errorString()));
    ScopedVkm loop;
    QCOMPARE(loop.openModule(vkmd.port(), kSerial, 4), 0);
    QCOMPARE(roundTrip(loop.get(), 1), 0);
    const qint64 rssBefore = procStatusKiB(vkmd.pid(), "VmRSS");

    QByteArray flood = hello(3, 0, QByteArray());
    for (quint32 i = 0; i < 1000; ++i)
        flood += controlRequest(i + 2, {"status"});
    RawPeers peers;
    std::vector<int> sent(kPeers, 0);
    for (int i = 0; i < kPeers; ++i) {
        const int fd = rawConnect(vkmd.port(), VkmdProcess::addr() + 1 + quint32(i % 8), 4096);
        QVERIFY2(fd >= 0, qPrintable(QString::number(errno)));
        peers.fds.push_back(fd);
    }
    // Until the peers have made the server reach its budget (a slower build takes longer).
    QElapsedTimer t;
    t.start();
    QElapsedTimer look;
    look.start();
    qint64 worstMs = 0;
    qint64 held = 0;
    qint64 peak = 0;
    for (uint32_t trip = 0; t.elapsed() < 10000; ++trip) {
        for (int i = 0; i < kPeers; ++i)
            sendSome(peers.fds[size_t(i)], flood, sent[size_t(i)]);
        QElapsedTimer one;
        one.start();
        QCOMPARE(roundTrip(loop.get(), trip), 0);
        worstMs = std::max(worstMs, one.elapsed());
        if (look.elapsed() > 500) {
            heldForClients(vkmd, held, peak);
            if (peak >= kBudget)
                break;
            look.restart();
        }
    }
    heldForClients(vkmd, held, peak);
    const qint64 growthKiB = procStatusKiB(vkmd.pid(), "VmRSS") - rssBefore;
    qInfo("worst round trip %lld ms, held %lld, peak %lld bytes, growth %lld KiB (load %s)",
          worstMs, held, peak, growthKiB, qPrintable(loadAverage()));
    // About 50 ms on an idle machine; CI machines are not idle.
    QVERIFY2(worstMs < (kUnderAsan ? 1000 : 400), qPrintable(QString::number(worstMs)));
    // The budget, with one reply and one read beyond it per peer.
    // (A loaded machine may not get the peers all the way to it in time.)
    QVERIFY2(peak > kBudget / 2 && peak < kBudget + kPeers * (64 << 10),
             qPrintable(QString::number(peak)));
    if (!kUnderAsan)
        QVERIFY2(growthKiB < 128 * 1024, qPrintable(QString::number(growthKiB)));

    peers.closeAll();
    QVERIFY(heldDropsBelow(vkmd, 1 << 20, 3000));
    QCOMPARE(roundTrip(loop.get(), 5), 0);
}

// Peers behind a slow link pile up tiny requests without reading: what waits to cross the link
// is counted as it is held and kept within the budget, a good client still opens at the
// link's pace, and the memory is given back when the peers leave.
void tst_VkmdRobustness::slowLinkPileUpStaysWithinBudget()
{
    constexpr int kPeers = 64;
    constexpr qint64 kBudget = 16 << 20;
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start("[server]\nio_budget_mib = 16\nlink_latency_ms = 400\n"),
             qPrintable(vkmd.errorString()));
    const qint64 rssBefore = procStatusKiB(vkmd.pid(), "VmRSS");
    QByteArray pile = hello(0, 0, QByteArray());
    for (quint32 i = 0; i < 200000; ++i)
        pile += header(0x4B56, 0x0002, i + 2, 0);
    RawPeers peers;
    std::vector<int> sent(kPeers, 0);
    for (int i = 0; i < kPeers; ++i) {
        const int fd = rawConnect(vkmd.port(), VkmdProcess::addr() + 1 + quint32(i % 8), 4096);
        QVERIFY2(fd >= 0, qPrintable(QString::number(errno)));
        peers.fds.push_back(fd);
    }
    QElapsedTimer t;
    t.start();
    // The peers pile up for 1.5 s, topping up what the server took every 20 ms.
    while (t.elapsed() < 1500) {
        for (int i = 0; i < kPeers; ++i)
            sendSome(peers.fds[size_t(i)], pile, sent[size_t(i)]);
        QTest::qWait(20);
    }
    t.restart();
    ScopedVkm good;
    QCOMPARE(openServiceWithin(good.get(), vkmd.port(), 5000), 0);
    const qint64 openMs = t.elapsed();
    qint64 held = 0;
    qint64 peak = 0;
    heldForClients(vkmd, held, peak);
    const qint64 growthKiB = procStatusKiB(vkmd.pid(), "VmRSS") - rssBefore;
    qInfo("good client open %lld ms, held %lld, peak %lld bytes, growth %lld KiB (load %s)", openMs,
          held, peak, growthKiB, qPrintable(loadAverage()));
    // Two round trips over the link, on a busy machine.
    QVERIFY2(openMs < 3000, qPrintable(QString::number(openMs)));
    QVERIFY2(peak > kBudget / 2 && peak < kBudget + kPeers * (512 << 10),
             qPrintable(QString::number(peak)));
    if (!kUnderAsan)
        QVERIFY2(growthKiB < 128 * 1024, qPrintable(QString::number(growthKiB)));

    peers.closeAll();
    QVERIFY2(heldDropsBelow(vkmd, 1 << 20, 3000), qPrintable(QString::number(held)));
    if (!kUnderAsan) {
        const qint64 afterKiB = procStatusKiB(vkmd.pid(), "VmRSS") - rssBefore;
        QVERIFY2(afterKiB < 16 * 1024, qPrintable(QString::number(afterKiB)));
    }
}

// At the largest latency a link may have, every call of the module API still works: the
// clients wait for an answer long enough (their timeout and a second).
void tst_VkmdRobustness::slowestLinkStillServesModules()
{
    Vkm58Fixture fx;
    QVERIFY2(fx.start(QString(), QString(), "link_latency_ms = 400"), qPrintable(fx.errorString()));
    Vkm58Record rec;
    QCOMPARE(fx.open(rec.get()), 0);
    uint8_t di = 0;
    QCOMPARE(VKM58_DIAsyncIn(rec.get(), &di), 0);
}

// A server that serves only some networks turns the others away with a notice saying why (the
// crate API reports it), admits the listed ones, and logs the refusals once a second at most.
void tst_VkmdRobustness::allowListRefusesAndAdmits()
{
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start("[server]\nallow = 127.0.0.2/32, 10.0.0.0/8\n"),
             qPrintable(vkmd.errorString()));
    for (int i = 0; i < 20; ++i) {
        ScopedVkm refused;
        QCOMPARE(VKM_OpenSvcControl(refused.get(), VkmdProcess::addr(), vkmd.port()),
                 VKM_ERR_NOT_ALLOWED);
    }
    QVERIFY(QByteArray(VKM_GetErrorString(VKM_ERR_NOT_ALLOWED)).contains("does not accept"));
    QTRY_VERIFY2_WITH_TIMEOUT(vkmd.log().contains("not in the allowed networks"),
                              qPrintable(vkmd.log()), 2000);
    QVERIFY2(vkmd.log().count("not in the allowed networks") <= 2, qPrintable(vkmd.log()));

    const int fd = rawConnect(vkmd.port(), VkmdProcess::addr() + 1);
    QVERIFY(fd >= 0);
    RawPeers admitted;
    admitted.fds.push_back(fd);
    int sent = 0;
    sendSome(fd, hello(0, 0, QByteArray()) + header(0x4B56, 0x0002, 2, 0), sent);
    QByteArray in;
    QElapsedTimer t;
    t.start();
    char buf[256];
    while (in.size() < 28 + 20 && t.elapsed() < 3000) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            in.append(buf, int(n));
        else
            QTest::qWait(10);
    }
    QCOMPARE(in.size(), 28 + 20);
    QCOMPARE(qFromLittleEndian<qint32>(in.constData() + 12), 0);
    QCOMPARE(qFromLittleEndian<quint16>(in.constData() + 28 + 2), quint16(0x8002));
    QCOMPARE(qFromLittleEndian<quint32>(in.constData() + 28 + 16), 0x02010000u);
}

// The module buffer sizes any client may set are held to a memory budget: beyond it the
// request and an open whose receive buffer would not fit get VKM_ERR_RESOURCES, and the server
// goes on with the sizes in force.
void tst_VkmdRobustness::bufferBudget()
{
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start(VkmdConfig()
                            .server("buffer_budget_mib", "48")
                            .crate(kSerial)
                            .slot(4, VkmdConfig::kLoopback)),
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
    QVERIFY2(vkmd.start(VkmdConfig()
                            .server("buffer_budget_mib", "1048576")
                            .crate(kSerial)
                            .slot(3, VkmdConfig::kLoopback)
                            .slot(4, VkmdConfig::kLoopback)),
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
    QTest::qWait(1500); // the window the server's CPU time is measured over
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
    const QString di1 = m_vkmd.status().module(kSerial, 1, "di1");
    QVERIFY2(di1.startsWith("square 0.001 Hz"), qPrintable(di1));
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
    QVERIFY(vkm58WaitPlayed(rec.get(), 1));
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
