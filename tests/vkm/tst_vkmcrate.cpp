// Crates against a real vkmd: the crate configuration that reaches the server (read back through
// vkmd-ctl) for crate types with and without synchronization, mark generation, slot refresh.

#include "TestLoopModule.h"
#include "VkmTestServer.h"

#include "kvaro/core/DeviceConfig.h"
#include "kvaro/core/DeviceInterface.h"
#include "kvaro/core/DeviceInterfaces.h"
#include "kvaro/vkm/DevSyncMarksRecvConfig.h"
#include "kvaro/vkm/VKMCrate.h"
#include "kvaro/vkm/VKMCrateConfig.h"
#include "kvaro/vkm/VKMCrateInfo.h"
#include "kvaro/vkm/VKMResolver.h"
#include "kvaro/vkm/VKMService.h"
#include "kvaro/vkm/VKMServiceConfig.h"
#include "kvaro/vkm/VKMSyncMarkTypes.h"

#include <QtTest>

#include <cstring>

using namespace Kvaro;
using Sync = VKMCrateSyncConfig;

namespace {

const char *const config = R"([server]
version = 2.1.0.0
[crate N16A]
type = VKM-N16
interface = ethernet
[slot N16A 3]
id = 0x1001
[crate B16U]
type = VKM-B16
interface = usb
)";

TVKM_CRATE_INFO crateInfoRec(uint8_t type, uint8_t iface)
{
    TVKM_CRATE_INFO ci{};
    ci.crate_type = type;
    ci.iface = iface;
    return ci;
}

// One line of a crate's block in vkmd-ctl status, e.g. "config: ..." or "marks: ...".
QString statusLine(const VkmTestServer &server, const QString &serial, const QString &what)
{
    bool inCrate = false;
    for (const QString &line : server.ctl({QStringLiteral("status")}).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("crate ")))
            inCrate = line.startsWith(QStringLiteral("crate %1:").arg(serial));
        else if (inCrate && line.trimmed().startsWith(what))
            return line.trimmed();
    }
    return QString();
}

} // namespace

class tst_VkmCrate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void configure_data();
    void configure();
    void configureClosedCrate();
    void markGeneration_data();
    void markGeneration();
    void marksOfCrateWithoutSync();
    void moduleFollowsCrateConfig();
    void slotRecords();
    void updateModulesReconnects();

private:
    QSharedPointer<VKMCrate> openCrate(const QString &serial);

    VkmTestServer m_server;
    QSharedPointer<VKMService> m_service;
};

void tst_VkmCrate::initTestCase()
{
    TestLoopModule::registerKind();
    QVERIFY2(m_server.start(QString::fromLatin1(config)), qPrintable(m_server.errorString()));
    m_service = QSharedPointer<VKMService>::create(m_server.ref());
    Error err;
    QCOMPARE(m_service->updateDevicesList(err).size(), 2);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
}

void tst_VkmCrate::cleanup()
{
    // Every case starts from a crate without marks and a closed connection.
    for (const QSharedPointer<VKMCrate> &c : m_service->crates()) {
        if (c->isOpened() && c->devspecInfo().supportSync()) {
            Error err;
            c->syncMarksGenStop(err);
        }
        c->close();
    }
}

QSharedPointer<VKMCrate> tst_VkmCrate::openCrate(const QString &serial)
{
    const QSharedPointer<VKMCrate> c = m_service->getCrate(serial, DeviceInterfaces::unknown());
    if (!c)
        return c;
    Error err;
    c->open(err);
    if (!err.isSuccess())
        qWarning("open %s: %s", qPrintable(serial), qPrintable(err.msg()));
    return c;
}

void tst_VkmCrate::configure_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("doutsEnabled");
    QTest::addColumn<int>("dout0");
    QTest::addColumn<int>("dout1");
    QTest::addColumn<QString>("line");

    QTest::newRow("marks on the outputs")
        << "N16A" << true << true << int(Sync::DigOutMode::StartMarks)
        << int(Sync::DigOutMode::SecMarks)
        << "config: user 0 0 0 0, dout modes 6 7, outputs enabled";
    QTest::newRow("inputs on the outputs, not driven")
        << "N16A" << true << false << int(Sync::DigOutMode::DigIn1) << int(Sync::DigOutMode::DigIn2)
        << "config: user 0 0 0 0, dout modes 4 5, outputs disabled";
    QTest::newRow("levels") << "N16A" << true << true << int(Sync::DigOutMode::Const1)
                            << int(Sync::DigOutMode::Const0)
                            << "config: user 0 0 0 0, dout modes 1 0, outputs enabled";
    QTest::newRow("sync part disabled")
        << "N16A" << false << true << 1 << 1 << "config: not configured";
    // A crate type without synchronization gets nothing, even with the part enabled.
    QTest::newRow("no sync support")
        << "B16U" << true << true << 1 << 1 << "config: not configured";
}

void tst_VkmCrate::configure()
{
    QFETCH(QString, serial);
    QFETCH(bool, enabled);
    QFETCH(bool, doutsEnabled);
    QFETCH(int, dout0);
    QFETCH(int, dout1);

    // A fresh server for each case: a configuration, once applied, stays in the server.
    VkmTestServer server;
    QVERIFY2(server.start(QString::fromLatin1(config)), qPrintable(server.errorString()));
    VKMService service(server.ref());
    Error err;
    const QSharedPointer<VKMCrate> crate
        = service.updateDevicesList(err).value(serial == QLatin1String("N16A") ? 0 : 1);
    QVERIFY(crate);
    crate->open(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));

    VKMCrateConfig cfg;
    Sync &sync = cfg.syncConfig();
    sync.setEnabled(enabled);
    sync.setDoutsEnabled(doutsEnabled);
    sync.setDoutMode(0, Sync::DigOutMode(dout0));
    sync.setDoutMode(1, Sync::DigOutMode(dout1));
    crate->configure(cfg, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QTEST(statusLine(server, serial, QStringLiteral("config:")), "line");
    QCOMPARE(crate->devspecConfig()->syncConfig().doutMode(0), Sync::DigOutMode(dout0));
    crate->close();
}

void tst_VkmCrate::configureClosedCrate()
{
    const QSharedPointer<VKMCrate> crate = m_service->crates().at(0);
    QVERIFY(!crate->isOpened());
    const QSharedPointer<const DeviceConfig> before = crate->config();
    VKMCrateConfig cfg;
    cfg.syncConfig().setEnabled(true);
    Error err;
    crate->configure(cfg, err);
    QCOMPARE(err.code(), VKM_ERR_NOT_OPENED);
    QCOMPARE(err.type(), Error::Type::DeviceApi);
    QCOMPARE(crate->config(), before);

    Error typeErr;
    crate->configure(VKMServiceConfig(), typeErr);
    QCOMPARE(typeErr.code(), -8);
}

void tst_VkmCrate::markGeneration_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("marks");

    QTest::newRow("slave, start on DI2 fall only")
        << int(Sync::StartMarkMode::DigIn2Fall) << int(Sync::SecondMarkMode::Off) << "slave"
        << "start 0 (armed: din2 fall), second 0 (mode: off)";
    QTest::newRow("slave, both external")
        << int(Sync::StartMarkMode::DigIn1Rise) << int(Sync::SecondMarkMode::DigIn2Rise) << "slave"
        << "start 0 (armed: din1 rise), second 0 (mode: din2 rise)";
    QTest::newRow("slave ignores internal modes")
        << int(Sync::StartMarkMode::OnStart) << int(Sync::SecondMarkMode::PeriodicTmr) << "slave"
        << "start 0 (armed: off), second 0 (mode: off)";
    QTest::newRow("master, on start and timer")
        << int(Sync::StartMarkMode::OnStart) << int(Sync::SecondMarkMode::PeriodicTmr) << "master"
        << "start 1 (armed: off), second 0 (mode: internal)";
    QTest::newRow("master ignores manual and external")
        << int(Sync::StartMarkMode::Manual) << int(Sync::SecondMarkMode::DigIn1Fall) << "master"
        << "start 0 (armed: off), second 0 (mode: off)";
    QTest::newRow("manual") << int(Sync::StartMarkMode::Manual) << int(Sync::SecondMarkMode::Off)
                            << "manual"
                            << "start 1 (armed: off), second 0 (mode: off)";
    QTest::newRow("manual needs the manual mode")
        << int(Sync::StartMarkMode::OnStart) << int(Sync::SecondMarkMode::Off) << "manual"
        << "start 0 (armed: off), second 0 (mode: off)";
    QTest::newRow("stop after slave")
        << int(Sync::StartMarkMode::DigIn2Rise) << int(Sync::SecondMarkMode::DigIn1Rise) << "stop"
        << "start 0 (armed: off), second 0 (mode: off)";
}

void tst_VkmCrate::markGeneration()
{
    QFETCH(int, start);
    QFETCH(int, second);
    QFETCH(QString, operation);

    VkmTestServer server;
    QVERIFY2(server.start(QString::fromLatin1(config)), qPrintable(server.errorString()));
    VKMService service(server.ref());
    Error err;
    const QSharedPointer<VKMCrate> crate = service.updateDevicesList(err).value(0);
    QVERIFY(crate);
    crate->open(err);
    VKMCrateConfig cfg;
    cfg.syncConfig().setEnabled(true);
    cfg.syncConfig().setStartMarkMode(Sync::StartMarkMode(start));
    cfg.syncConfig().setSecondMarkMode(Sync::SecondMarkMode(second));
    crate->configure(cfg, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));

    DevSyncMarksGen *gen = crate->devSyncMarksGen();
    QCOMPARE(gen, static_cast<DevSyncMarksGen *>(crate.data()));
    if (operation == QLatin1String("slave")) {
        gen->syncMarksGenStartSlave(err);
    } else if (operation == QLatin1String("master")) {
        gen->syncMarksGenStartMaster(err);
    } else if (operation == QLatin1String("manual")) {
        gen->syncMarksGenManual(err);
    } else {
        gen->syncMarksGenStartSlave(err);
        gen->syncMarksGenStop(err);
    }
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QFETCH(QString, marks);
    const QString line = statusLine(server, QStringLiteral("N16A"), QStringLiteral("marks:"));
    QVERIFY2(line.startsWith(QStringLiteral("marks: ") + marks), qPrintable(line));

    // A new configuration stops what runs before it is applied.
    crate->configure(cfg, err);
    QVERIFY2(statusLine(server, QStringLiteral("N16A"), QStringLiteral("marks:"))
                 .contains(QLatin1String("(armed: off)")),
             "configure disarms the start mark");
    QVERIFY(statusLine(server, QStringLiteral("N16A"), QStringLiteral("marks:"))
                .contains(QLatin1String("(mode: off)")));
}

void tst_VkmCrate::marksOfCrateWithoutSync()
{
    const QSharedPointer<VKMCrate> crate = openCrate(QStringLiteral("B16U"));
    QVERIFY(crate && crate->isOpened());
    Error err;
    crate->syncMarksGenStop(err);
    QCOMPARE(err.code(), VKM_ERR_NO_SYNC);
    QCOMPARE(err.type(), Error::Type::DeviceApi);
    QCOMPARE(err.msg(), QString::fromLocal8Bit(VKM_GetErrorString(VKM_ERR_NO_SYNC)));
}

void tst_VkmCrate::moduleFollowsCrateConfig()
{
    const QSharedPointer<VKMCrate> crate = openCrate(QStringLiteral("N16A"));
    QVERIFY(crate);
    const QSharedPointer<VKMModule> module = crate->module(3);
    QVERIFY(module);
    QCOMPARE(module->config()->parentConfig(), crate->config().data());

    VKMCrateConfig cfg;
    cfg.syncConfig().setEnabled(true);
    cfg.syncConfig().setStartMarkMode(Sync::StartMarkMode::Manual);
    cfg.syncConfig().setChildrenSyncStartEnabled(true);
    Error err;
    crate->configure(cfg, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    // The module's document now follows the crate's new one: start marks are available.
    QCOMPARE(module->config()->parentConfig(), crate->config().data());
    const DevSyncMarksRecvConfig *recv = module->config()->syncMarksRecvConfig();
    QVERIFY(recv);
    QVERIFY(recv->syncMarksRecvAvailable(VKMSyncMarkTypes::start()));
    QVERIFY(recv->syncMarksRecvStartOnMark());
}

void tst_VkmCrate::slotRecords()
{
    VKMCrate crate(VKMServiceRef(), QStringLiteral("N2"), crateInfoRec(31, 1));
    QCOMPARE(crate.slotCount(), 2);
    QCOMPARE(crate.iface().id(), QStringLiteral("usb"));

    TVKM_MODULE_STATISTIC records[VKM_SLOT_COUNT];
    std::memset(records, 0, sizeof records);
    records[0].module_id = 0x1001;
    records[1].module_id = 0xFFFF;
    records[2].module_id = 0x1001; // beyond the crate's two slots
    crate.updateModulesInfo(records);
    const QSharedPointer<VKMModule> first = crate.module(1);
    QVERIFY(first);
    QVERIFY(!crate.module(2));
    QCOMPARE(crate.moduleList().size(), 1);

    records[1].module_id = 0x1001;
    crate.updateModulesInfo(records);
    QCOMPARE(crate.module(1), first); // same id: same object
    QVERIFY(crate.module(2));

    records[0].module_id = 0x4242; // a kind nobody drives
    records[1].module_id = 0xFFFF;
    crate.updateModulesInfo(records);
    QVERIFY(!crate.module(1));
    QVERIFY(!crate.module(2));

    records[0].module_id = 0x1001;
    crate.updateModulesInfo(records);
    QVERIFY(crate.module(1) != first);
    QCOMPARE(crate.getDevList(QList<const DeviceRef *>()).size(), 1);

    crate.clear();
    QVERIFY(crate.moduleList().isEmpty());
    crate.updateModulesInfo(records); // a cleared crate stays empty
    QVERIFY(crate.moduleList().isEmpty());
    QVERIFY(!VKMResolver::createModule(nullptr, 1, 0x1001));
    QVERIFY(!VKMResolver::createModule(&crate, 1, 0x2323)); // no driver registered here
}

void tst_VkmCrate::updateModulesReconnects()
{
    VkmTestServer server;
    QVERIFY2(server.start(QString::fromLatin1(config)), qPrintable(server.errorString()));
    VKMCrate crate(server.ref(), QStringLiteral("N16A"), crateInfoRec(30, 2));

    // Opened and closed for the refresh when nobody holds it open.
    Error err;
    crate.updateModules(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QVERIFY(!crate.isOpened());
    const QSharedPointer<VKMModule> module = crate.module(3);
    QVERIFY(module);

    // Held open across a server restart: one reconnection, and the connection stays open.
    crate.open(err);
    QVERIFY2(server.restart(QString::fromLatin1(config)), qPrintable(server.errorString()));
    crate.updateModules(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QVERIFY(crate.isOpened());
    QCOMPARE(crate.module(3), module);

    // Without a server: the error of the reconnection, the slots as they were.
    server.stop();
    Error downErr;
    crate.updateModules(downErr);
    QCOMPARE(downErr.type(), Error::Type::DeviceApi);
    QVERIFY(!downErr.isSuccess());
    QCOMPARE(crate.module(3), module);
}

QTEST_GUILESS_MAIN(tst_VkmCrate)
#include "tst_vkmcrate.moc"
