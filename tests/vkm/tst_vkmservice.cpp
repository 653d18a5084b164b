// The crate server connection against a real vkmd: open and version, connection check,
// configuration of the module buffers (read back through vkmd-ctl), server parameters, and
// servers that are not there or do not answer.

#include "VkmTestServer.h"

#include "kvaro/vkm/VKMCrateConfig.h"
#include "kvaro/vkm/VKMService.h"
#include "kvaro/vkm/VKMServiceConfig.h"
#include "kvaro/vkm/VKMServiceInfo.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QtTest>

using namespace Kvaro;

namespace {

VkmdConfig serverConfig()
{
    VkmdConfig cfg;
    cfg.version("2.1.0.3").server("send_buf_words", "65536").server("recv_buf_words", "131072");
    cfg.crate("N16A");
    return cfg;
}

// The module buffer sizes the server uses, "SEND RECEIVE" in words.
QString bufferSizes(const VkmTestServer &server)
{
    // Read from vkmd's status on each call, so it shows what the server holds now and not what the
    // library believes it sent.
    const VkmdStatus st = server.status();
    return st.server(QStringLiteral("send_buf_words")) + QLatin1Char(' ')
           + st.server(QStringLiteral("recv_buf_words"));
}

// Points at the default IPv4 address on an explicit port, used for the servers that are missing or
// do not answer.
VKMServiceRef refToPort(quint16 port)
{
    VKMServiceRef ref(VKMServiceRef::defaultIPv4Addr());
    ref.setCustomTcpPort(port);
    ref.setUseCustomTcpPort(true);
    return ref;
}

// A port on which nothing listens (just released by us).
quint16 deadPort()
{
    // Port 0 lets the system pick a free port; probe closes as it leaves scope, so the port is
    // free again when the caller gets it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// Each test opens its own VKMService against the one server started in initTestCase.
class tst_VkmService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void openReadsVersion();
    void configureBuffers_data();
    void configureBuffers();
    void configureRefusesOtherClass();
    void serverRefusesParameter_data();
    void serverRefusesParameter();
    void noServer();
    void silentServer();

private:
    // Lives for the whole test object, so buffer sizes one test sets stay for the next unless that
    // test puts them back.
    VkmTestServer m_server;
};

void tst_VkmService::initTestCase()
{
    // If the server cannot start, Qt Test skips every other test function.
    QVERIFY2(m_server.start(serverConfig()), qPrintable(m_server.errorString()));
}

void tst_VkmService::openReadsVersion()
{
    VKMService service(m_server.ref());
    // Before open the service knows no version and reports no connection.
    QCOMPARE(service.serviceInfo().version(), 0u);
    QVERIFY(!service.isOpened());
    QVERIFY(!service.checkConnection());

    Error err;
    service.open(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QVERIFY(service.isOpened());
    QVERIFY(service.checkConnection());
    QCOMPARE(service.serviceInfo().version(), 0x02010003u);
    QCOMPARE(static_cast<const VKMServiceInfo &>(service.devInfo()).versionStr(),
             QStringLiteral("2.1.0.3"));
    // The caller owns the returned reference; it carries the same service information as the open
    // service.
    std::unique_ptr<DeviceRef> ref(service.createRef());
    QCOMPARE(static_cast<VKMServiceRef &>(*ref).serviceInfo().version(), 0x02010003u);
    // A reference made from the service is expected to check out as that service, reported as 1.
    QCOMPARE(ref->checkDevice(service), 1);

    // After close both isOpened and checkConnection go back to false.
    service.close(err);
    QVERIFY(err.isSuccess());
    QVERIFY(!service.isOpened());
    QVERIFY(!service.checkConnection());
}

void tst_VkmService::configureBuffers_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("sizes");

    // Disabled: nothing reaches the server, which keeps the sizes of its configuration file.
    QTest::newRow("disabled") << false << "65536 131072";
    // Enabled: both sizes reach the server and show up in its status.
    QTest::newRow("enabled") << true << "2048 4096";
}

void tst_VkmService::configureBuffers()
{
    QFETCH(bool, enabled);

    VKMService service(m_server.ref());
    Error err;
    service.open(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));

    VKMServiceConfig cfg;
    // Sizes are set in both rows, so only the enabled flag decides whether they are sent.
    cfg.modulesBufConfig().setEnabled(enabled);
    cfg.modulesBufConfig().setSendBufSize(2048);
    cfg.modulesBufConfig().setRecvBufSize(4096);
    service.configure(cfg, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QTEST(bufferSizes(m_server), "sizes");

    // The sizes hold server-wide; put the file's back for the other cases.
    service.setParam(512, 65536, err);
    service.setParam(513, 131072, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
}

void tst_VkmService::configureRefusesOtherClass()
{
    VKMService service(m_server.ref());
    // Kept to check that a refused configuration leaves the held configuration pointer unchanged.
    const QSharedPointer<const DeviceConfig> before = service.config();
    Error err;
    service.configure(VKMCrateConfig(), err);
    // A crate configuration handed to the service is refused by the library with a library error,
    // before anything is sent.
    QCOMPARE(err.code(), -8);
    QCOMPARE(err.type(), Error::Type::Library);
    QCOMPARE(err.msg(), QStringLiteral("Invalid configuration type"));
    QCOMPARE(service.config(), before);
}

void tst_VkmService::serverRefusesParameter_data()
{
    QTest::addColumn<int>("sendSize");
    QTest::addColumn<int>("code");

    // Both sizes are expected to be refused by the server with the same parameter value error.
    QTest::newRow("below the minimum") << 10 << VKM_ERR_PARAM_VALUE;
    QTest::newRow("negative") << -1 << VKM_ERR_PARAM_VALUE;
}

void tst_VkmService::serverRefusesParameter()
{
    QFETCH(int, sendSize);
    QFETCH(int, code);

    VKMService service(m_server.ref());
    Error err;
    service.open(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));

    VKMServiceConfig cfg;
    cfg.modulesBufConfig().setEnabled(true);
    cfg.modulesBufConfig().setSendBufSize(sendSize);
    cfg.modulesBufConfig().setRecvBufSize(4096);
    service.configure(cfg, err);
    QCOMPARE(err.code(), code);
    QCOMPARE(err.type(), Error::Type::DeviceApi);
    // The message is the library's text for the returned code, decoded from the local 8-bit
    // encoding.
    QCOMPARE(err.msg(), QString::fromLocal8Bit(VKM_GetErrorString(code)));
    // The first failure ends it: the receive size was not sent either.
    QCOMPARE(bufferSizes(m_server), QStringLiteral("65536 131072"));
    // A failed configure still leaves the service with a configuration.
    QVERIFY(service.config() != nullptr);

    Error unknownErr;
    // A parameter number the server does not know is refused with its own error code.
    service.setParam(999, 4096, unknownErr);
    QCOMPARE(unknownErr.code(), VKM_ERR_UNKNOWN_PARAM);
    QCOMPARE(unknownErr.type(), Error::Type::DeviceApi);
}

void tst_VkmService::noServer()
{
    // Nothing listens on this port, so the connection is refused.
    VKMService service(refToPort(deadPort()));
    QElapsedTimer timer;
    timer.start();
    Error err;
    service.open(err);
    QCOMPARE(err.code(), VKM_ERR_CONNECT);
    QCOMPARE(err.type(), Error::Type::DeviceApi);
    QVERIFY(!err.msg().isEmpty());
    QVERIFY(!service.isOpened());
    // A refused connection is expected to be reported within a second, not after a timeout.
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));

    Error listErr;
    // The device list comes back empty and carries the same connect error.
    QVERIFY(service.updateDevicesList(listErr).isEmpty());
    QCOMPARE(listErr.code(), VKM_ERR_CONNECT);
}

void tst_VkmService::silentServer()
{
    // Accepts TCP connections (the kernel does) but never says a word.
    QTcpServer silent;
    // Kept alive until the test ends, so the port stays open for the whole open attempt.
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    VKMService service(refToPort(silent.serverPort()));

    QElapsedTimer timer;
    timer.start();
    Error err;
    service.open(err);
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(err.type(), Error::Type::DeviceApi);
    // Either a reply timeout or a connect timeout is accepted.
    QVERIFY2(err.code() == VKM_ERR_TIMEOUT || err.code() == VKM_ERR_CONNECT_TIMEOUT,
             qPrintable(err.msg()));
    QVERIFY(!service.isOpened());
    // Bounded by the default timeout plus the reply grace, so open must give up on its own and not
    // hang.
    QVERIFY2(elapsed < VKM_DEFAULT_TOUT_MS + VKM_REPLY_GRACE_MS,
             qPrintable(QString::number(elapsed)));
}

QTEST_GUILESS_MAIN(tst_VkmService)
#include "tst_vkmservice.moc"
