// Crates against a real vkmd: the crate configuration that reaches the server (read back through
// vkmd-ctl) for crate types with and without synchronization, mark generation, slot refresh.

#include "CrateInfoRecord.h"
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

// N16A with a loop-back module in slot 3, B16U on USB without synchronization.
VkmdConfig serverConfig()
{
    // Crates are listed in this order, and the tests rely on it when they take index 0 for N16A
    // and index 1 for B16U.
    VkmdConfig cfg;
    cfg.version("2.1.0.0").crate("N16A").slot(3, VkmdConfig::kLoopback);
    cfg.crate("B16U", "VKM-B16", "usb");
    return cfg;
}

// The crate's marks as the server counts them: "START ARMED SECOND MODE", e.g. "1 off 0 internal".
QString marksOf(const VkmTestServer &server, const QString &serial)
{
    // One status snapshot serves all four fields, so they describe the same moment.
    const VkmdStatus st = server.status();
    return QStringList{st.crate(serial, QStringLiteral("marks.start")),
                       st.crate(serial, QStringLiteral("marks.start_armed")),
                       st.crate(serial, QStringLiteral("marks.second")),
                       st.crate(serial, QStringLiteral("marks.second_mode"))}
        .join(QLatin1Char(' '));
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
    // Registered before any discovery, so the slot 3 module comes up as a TestLoopModule.
    TestLoopModule::registerKind();
    QVERIFY2(m_server.start(serverConfig()), qPrintable(m_server.errorString()));
    // One service shared by the cases that need no fresh server.
    m_service = QSharedPointer<VKMService>::create(m_server.ref());
    Error err;
    // Both configured crates must be discovered.
    QCOMPARE(m_service->updateDevicesList(err).size(), 2);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
}

void tst_VkmCrate::cleanup()
{
    // Every case starts from a crate without marks and a closed connection.
    for (const QSharedPointer<VKMCrate> &c : m_service->crates()) {
        // Marks are stopped only on open crates that support sync; on B16U the stop fails (see
        // marksOfCrateWithoutSync).
        if (c->isOpened() && c->devspecInfo().supportSync()) {
            Error err;
            c->syncMarksGenStop(err);
        }
        c->close();
    }
}

QSharedPointer<VKMCrate> tst_VkmCrate::openCrate(const QString &serial)
{
    // Returns null when the service knows no crate with this serial.
    const QSharedPointer<VKMCrate> c = m_service->getCrate(serial, DeviceInterfaces::unknown());
    if (!c)
        return c;
    Error err;
    c->open(err);
    // A failed open only warns and still returns the crate, so callers check isOpened themselves.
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
    // What the server holds: its controller's dout modes and outputs ("" when not configured).
    QTest::addColumn<QString>("modes");
    QTest::addColumn<QString>("outputs");

    // Each row's expected dout modes and outputs text are the server's own words, compared as
    // given.
    QTest::newRow("marks on the outputs")
        << "N16A" << true << true << int(Sync::DigOutMode::StartMarks)
        << int(Sync::DigOutMode::SecMarks) << "6 7"
        << "enabled";
    QTest::newRow("inputs on the outputs, not driven")
        << "N16A" << true << false << int(Sync::DigOutMode::DigIn1) << int(Sync::DigOutMode::DigIn2)
        << "4 5"
        << "disabled";
    QTest::newRow("levels") << "N16A" << true << true << int(Sync::DigOutMode::Const1)
                            << int(Sync::DigOutMode::Const0) << "1 0"
                            << "enabled";
    // With the sync part disabled the server receives nothing, whatever the output settings.
    QTest::newRow("sync part disabled") << "N16A" << false << true << 1 << 1 << ""
                                        << "";
    // A crate type without synchronization gets nothing, even with the part enabled.
    QTest::newRow("no sync support") << "B16U" << true << true << 1 << 1 << ""
                                     << "";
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
    QVERIFY2(server.start(serverConfig()), qPrintable(server.errorString()));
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
    const VkmdStatus st = server.status();
    QFETCH(QString, modes);
    // "configured" and config.user follow whether any modes are expected: "yes" with four zero
    // words, or "no" with empty text.
    QCOMPARE(st.crate(serial, QStringLiteral("configured")),
             QString::fromLatin1(modes.isEmpty() ? "no" : "yes"));
    QCOMPARE(st.crate(serial, QStringLiteral("config.user")),
             QString::fromLatin1(modes.isEmpty() ? "" : "0 0 0 0"));
    QCOMPARE(st.crate(serial, QStringLiteral("config.dout_modes")), modes);
    // QTEST reads the expected outputs straight from the column.
    QTEST(st.crate(serial, QStringLiteral("config.outputs")), "outputs");
    // The crate keeps the config it was given even when the server received nothing, as in the
    // last two rows.
    QCOMPARE(crate->devspecConfig()->syncConfig().doutMode(0), Sync::DigOutMode(dout0));
    crate->close();
}

void tst_VkmCrate::configureClosedCrate()
{
    const QSharedPointer<VKMCrate> crate = m_service->crates().at(0);
    // cleanup closes every shared crate after each case, so the first one is closed here.
    QVERIFY(!crate->isOpened());
    const QSharedPointer<const DeviceConfig> before = crate->config();
    VKMCrateConfig cfg;
    cfg.syncConfig().setEnabled(true);
    Error err;
    crate->configure(cfg, err);
    // A closed crate refuses with the API's not-opened code, reported as a device API error.
    QCOMPARE(err.code(), VKM_ERR_NOT_OPENED);
    QCOMPARE(err.type(), Error::Type::DeviceApi);
    // The refused configure leaves the crate's config object in place.
    QCOMPARE(crate->config(), before);

    Error typeErr;
    crate->configure(VKMServiceConfig(), typeErr);
    // A document of the wrong type gets -8, not the not-opened code, on this closed crate, so the
    // type is checked before the open state.
    QCOMPARE(typeErr.code(), -8);
}

void tst_VkmCrate::markGeneration_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("marks");

    // Expected marks read START ARMED SECOND MODE. As a slave the crate arms only the external
    // start modes and runs only the external second modes.
    QTest::newRow("slave, start on DI2 fall only")
        << int(Sync::StartMarkMode::DigIn2Fall) << int(Sync::SecondMarkMode::Off) << "slave"
        << "0 din2_fall 0 off";
    QTest::newRow("slave, both external")
        << int(Sync::StartMarkMode::DigIn1Rise) << int(Sync::SecondMarkMode::DigIn2Rise) << "slave"
        << "0 din1_rise 0 din2_rise";
    QTest::newRow("slave ignores internal modes")
        << int(Sync::StartMarkMode::OnStart) << int(Sync::SecondMarkMode::PeriodicTmr) << "slave"
        << "0 off 0 off";
    // As master, OnStart fires one start mark at once (1) and PeriodicTmr runs the second marks as
    // internal.
    QTest::newRow("master, on start and timer")
        << int(Sync::StartMarkMode::OnStart) << int(Sync::SecondMarkMode::PeriodicTmr) << "master"
        << "1 off 0 internal";
    QTest::newRow("master ignores manual and external")
        << int(Sync::StartMarkMode::Manual) << int(Sync::SecondMarkMode::DigIn1Fall) << "master"
        << "0 off 0 off";
    // A manual trigger fires a start mark only when the start mode is Manual.
    QTest::newRow("manual") << int(Sync::StartMarkMode::Manual) << int(Sync::SecondMarkMode::Off)
                            << "manual"
                            << "1 off 0 off";
    QTest::newRow("manual needs the manual mode")
        << int(Sync::StartMarkMode::OnStart) << int(Sync::SecondMarkMode::Off) << "manual"
        << "0 off 0 off";
    // Stopping after a slave start leaves everything off.
    QTest::newRow("stop after slave")
        << int(Sync::StartMarkMode::DigIn2Rise) << int(Sync::SecondMarkMode::DigIn1Rise) << "stop"
        << "0 off 0 off";
}

void tst_VkmCrate::markGeneration()
{
    QFETCH(int, start);
    QFETCH(int, second);
    QFETCH(QString, operation);

    VkmTestServer server;
    QVERIFY2(server.start(serverConfig()), qPrintable(server.errorString()));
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
    // The crate itself implements the generator interface.
    QCOMPARE(gen, static_cast<DevSyncMarksGen *>(crate.data()));
    if (operation == QLatin1String("slave")) {
        gen->syncMarksGenStartSlave(err);
    } else if (operation == QLatin1String("master")) {
        gen->syncMarksGenStartMaster(err);
    } else if (operation == QLatin1String("manual")) {
        gen->syncMarksGenManual(err);
    } else {
        // The crate is started as a slave first, so the stop has something to undo.
        gen->syncMarksGenStartSlave(err);
        gen->syncMarksGenStop(err);
    }
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QFETCH(QString, marks);
    QCOMPARE(marksOf(server, QStringLiteral("N16A")), marks);

    // A new configuration stops what runs before it is applied: the start mark disarmed, the
    // second marks off.
    crate->configure(cfg, err);
    const VkmdStatus st = server.status();
    QCOMPARE(st.crate(QStringLiteral("N16A"), QStringLiteral("marks.start_armed")),
             QStringLiteral("off"));
    QCOMPARE(st.crate(QStringLiteral("N16A"), QStringLiteral("marks.second_mode")),
             QStringLiteral("off"));
}

void tst_VkmCrate::marksOfCrateWithoutSync()
{
    const QSharedPointer<VKMCrate> crate = openCrate(QStringLiteral("B16U"));
    QVERIFY(crate && crate->isOpened());
    Error err;
    crate->syncMarksGenStop(err);
    // A crate without sync support yields the API's no-sync code as a device API error, and the
    // message is the API's own text for that code.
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
    // A discovered module's config has the crate's current config as its parent.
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
    // Manual start marks plus children start make the module start on a mark without its own wait
    // flag.
    QVERIFY(recv->syncMarksRecvStartOnMark());
}

void tst_VkmCrate::slotRecords()
{
    // Built without a server, so only the info record matters; the test expects type 31 to give
    // two slots and interface 1 the usb interface.
    VKMCrate crate(VKMServiceRef(), QStringLiteral("N2"), crateInfoRec(31, 1));
    QCOMPARE(crate.slotCount(), 2);
    QCOMPARE(crate.iface().id(), QStringLiteral("usb"));

    // One zeroed record per possible slot, whatever the crate's own count.
    TVKM_MODULE_STATISTIC records[VKM_SLOT_COUNT];
    std::memset(records, 0, sizeof records);
    // records[0] describes slot 1: module(1) follows it, and records[1] drives module(2).
    records[0].module_id = 0x1001;
    records[1].module_id = 0xFFFF;
    records[2].module_id = 0x1001; // beyond the crate's two slots
    crate.updateModulesInfo(records);
    const QSharedPointer<VKMModule> first = crate.module(1);
    QVERIFY(first);
    QVERIFY(!crate.module(2));
    // The entry in records[2] lies past slotCount and is ignored, so only one module exists.
    QCOMPARE(crate.moduleList().size(), 1);

    records[1].module_id = 0x1001;
    crate.updateModulesInfo(records);
    QCOMPARE(crate.module(1), first); // same id: same object
    QVERIFY(crate.module(2));

    records[0].module_id = 0x4242; // a kind nobody drives
    records[1].module_id = 0xFFFF;
    crate.updateModulesInfo(records);
    // An id without a registered factory leaves the slot empty; the old module is dropped, not
    // kept.
    QVERIFY(!crate.module(1));
    QVERIFY(!crate.module(2));

    records[0].module_id = 0x1001;
    crate.updateModulesInfo(records);
    // A slot that loses its module and gets one back holds a new object, not the earlier one.
    QVERIFY(crate.module(1) != first);
    QCOMPARE(crate.getDevList(QList<const DeviceRef *>()).size(), 1);

    crate.clear();
    QVERIFY(crate.moduleList().isEmpty());
    crate.updateModulesInfo(records); // a cleared crate stays empty
    QVERIFY(crate.moduleList().isEmpty());
    // The resolver creates nothing without a crate, even for a registered id.
    QVERIFY(!VKMResolver::createModule(nullptr, 1, 0x1001));
    QVERIFY(!VKMResolver::createModule(&crate, 1, 0x2323)); // no driver registered here
}

void tst_VkmCrate::updateModulesReconnects()
{
    VkmTestServer server;
    QVERIFY2(server.start(serverConfig()), qPrintable(server.errorString()));
    // A crate built straight from the server reference, not found through discovery.
    VKMCrate crate(server.ref(), QStringLiteral("N16A"), crateInfoRec(30, 2));

    // Opened and closed for the refresh when nobody holds it open.
    Error err;
    crate.updateModules(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QVERIFY(!crate.isOpened());
    const QSharedPointer<VKMModule> module = crate.module(3);
    // The refresh filled slot 3 from the server's records.
    QVERIFY(module);

    // Held open across a server restart: one reconnection, and the connection stays open.
    crate.open(err);
    QVERIFY2(server.restart(serverConfig()), qPrintable(server.errorString()));
    crate.updateModules(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QVERIFY(crate.isOpened());
    // The module object survives the restart, since the slot still reports the same id.
    QCOMPARE(crate.module(3), module);

    // Without a server: the error of the reconnection, the slots as they were.
    server.stop();
    Error downErr;
    crate.updateModules(downErr);
    QCOMPARE(downErr.type(), Error::Type::DeviceApi);
    QVERIFY(!downErr.isSuccess());
    // A failed refresh leaves the slot table as it was.
    QCOMPARE(crate.module(3), module);
}

QTEST_GUILESS_MAIN(tst_VkmCrate)
#include "tst_vkmcrate.moc"
