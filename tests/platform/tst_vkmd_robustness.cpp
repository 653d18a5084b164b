// vkmd facing bad input: malformed frames, vanishing clients, bad configuration files, and its
// shutdown. The server must close only the offending connection and keep serving the rest.

#include "platform/vkmapi/vkmapi.h"
#include "tests/support/ScopedVkm.h"
#include "tests/support/VkmdProcess.h"

#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

namespace {
const char *kSerial = "N16S0001";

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
}

// A bad configuration stops vkmd with a message naming the file and line.
void tst_VkmdRobustness::configErrors()
{
    QFETCH(QString, config);
    QFETCH(QString, message);
    VkmdProcess vkmd;
    QVERIFY(!vkmd.start(config));
    QVERIFY2(vkmd.errorString().contains(message), qPrintable(vkmd.errorString()));
    QVERIFY(vkmd.errorString().contains("vkmd: error:"));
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

QTEST_GUILESS_MAIN(tst_VkmdRobustness)
#include "tst_vkmd_robustness.moc"
