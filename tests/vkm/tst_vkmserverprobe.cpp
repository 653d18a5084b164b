// The probe that tells when a crate server that did not answer accepts connections, against a
// real vkmd: while nothing listens, rounds pass without an answer; a server that comes up is
// named once and the probe stops, whatever other server on the list never comes; the server
// serves on after the probe's bare connection; stop() ends the rounds.

#include "VkmTestServer.h"

#include "kvaro/vkm/VKMServerProbe.h"
#include "kvaro/vkm/VKMService.h"
#include "kvaro/vkm/VKMServiceInfo.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using namespace Kvaro;

namespace {

VkmdConfig serverConfig()
{
    VkmdConfig cfg;
    cfg.version("2.1.0.3").crate("N16A");
    return cfg;
}

// A port on which nothing listens (just released by us).
quint16 deadPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Rounds of the probe in these tests, ms: short, as the tests wait on conditions only.
const int roundMs = 50;

} // namespace

class tst_VkmServerProbe : public QObject
{
    Q_OBJECT

private slots:
    void serverThatComesUpIsNamedOnce();
    void stopEndsTheRounds();
};

void tst_VkmServerProbe::serverThatComesUpIsNamedOnce()
{
    VkmTestServer server;
    QVERIFY2(server.start(serverConfig()), qPrintable(server.errorString()));
    const quint16 port = server.port();
    server.stop();

    VKMServerProbe probe;
    QSignalSpy answered(&probe, &VKMServerProbe::answered);
    const quint32 local = VKMServiceRef::defaultIPv4Addr();
    probe.start({{local, deadPort()}, {local, port}}, roundMs);
    // Six rounds without an answer: the probe goes on.
    QTest::qWait(6 * roundMs);
    QCOMPARE(answered.size(), 0);
    QVERIFY(probe.isActive());

    QVERIFY2(server.restart(serverConfig()), qPrintable(server.errorString()));
    QTRY_COMPARE(answered.size(), 1);
    QCOMPARE(answered.at(0).at(0).toUInt(), local);
    QCOMPARE(answered.at(0).at(1).toUInt(), uint(port));
    QVERIFY(!probe.isActive());
    // Four rounds' time: no second answer.
    QTest::qWait(4 * roundMs);
    QCOMPARE(answered.size(), 1);

    // The connection that was made and dropped leaves the server as it was.
    VKMService service(server.ref());
    Error err;
    service.open(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(service.serviceInfo().version(), 0x02010003u);
    service.close(err);
}

void tst_VkmServerProbe::stopEndsTheRounds()
{
    VkmTestServer server;
    QVERIFY2(server.start(serverConfig()), qPrintable(server.errorString()));
    VKMServerProbe probe;
    QSignalSpy answered(&probe, &VKMServerProbe::answered);
    probe.start({{VKMServiceRef::defaultIPv4Addr(), server.port()}}, roundMs);
    probe.stop();
    QVERIFY(!probe.isActive());
    // Four rounds' time: no round runs after the stop.
    QTest::qWait(4 * roundMs);
    QCOMPARE(answered.size(), 0);
    // An empty list probes nothing.
    probe.start({}, roundMs);
    QVERIFY(!probe.isActive());
}

QTEST_MAIN(tst_VkmServerProbe)
#include "tst_vkmserverprobe.moc"
