// Discovery against a real vkmd: both enumeration paths (server 1.x and 2.x), crates that are
// not ready, objects kept across refreshes, slots that change, a server that goes away and comes
// back, a server that stops answering, and the process-wide resolver.

#include "TestLoopModule.h"
#include "VkmTestServer.h"

#include "kvaro/core/DeviceInterface.h"
#include "kvaro/core/DeviceInterfaces.h"
#include "kvaro/core/DeviceNameValidator.h"
#include "kvaro/vkm/VKMCrate.h"
#include "kvaro/vkm/VKMCrateInfo.h"
#include "kvaro/vkm/VKMCrateRef.h"
#include "kvaro/vkm/VKMCrateTypeInfo.h"
#include "kvaro/vkm/VKMModule.h"
#include "kvaro/vkm/VKMModuleRef.h"
#include "kvaro/vkm/VKMResolver.h"
#include "kvaro/vkm/VKMService.h"
#include "kvaro/vkm/VKMServiceInfo.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

using namespace Kvaro;

namespace {

// Another module kind, driven (in these tests) by the loop-back stand-in as well.
constexpr quint16 otherKindId = 0x2424;

// N16A: loop-back modules in slots 3 and 5, a kind nobody drives in slot 7.
// B16U: a crate on USB without sync support. DOWN: listed by the server, not ready.
// n16aSlots: slot and module id of each module of N16A.
VkmdConfig serverConfig(const QString &version, int n16aState = 2,
                        const QVector<QPair<int, quint16>> &n16aSlots
                        = {{3, VkmdConfig::kLoopback}, {5, VkmdConfig::kLoopback}, {7, 0x4242}})
{
    VkmdConfig cfg;
    cfg.version(version.toStdString()).crate("N16A").set("state", n16aState).versionTexts("1.2");
    for (const auto &s : n16aSlots)
        cfg.slot(s.first, s.second);
    cfg.crate("B16U", "10", "usb").slot(1, VkmdConfig::kLoopback);
    cfg.crate("DOWN", "VKM-N2").set("state", 1).slot(1, VkmdConfig::kLoopback);
    return cfg;
}

QStringList serials(const QList<QSharedPointer<VKMCrate>> &crates)
{
    QStringList list;
    for (const auto &c : crates)
        list << c->serial();
    return list;
}

void addVersions()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("1.x") << "1.5.0.0";
    QTest::newRow("2.0.0.0") << "2.0.0.0";
    QTest::newRow("2.x") << "2.1.0.0";
}

bool isV2(const QString &version)
{
    return !version.startsWith(QLatin1String("1."));
}

} // namespace

class tst_VkmDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void enumerate_data() { addVersions(); }
    void enumerate();
    void objectsKeptAcrossRefreshes_data() { addVersions(); }
    void objectsKeptAcrossRefreshes();
    void slotChanges_data() { addVersions(); }
    void slotChanges();
    void crateNoLongerReady_data() { addVersions(); }
    void crateNoLongerReady();
    void serverRestartedBetweenRefreshes_data();
    void serverRestartedBetweenRefreshes();
    void silentServer_data();
    void silentServer();
    void lookupByReference();
    void resolverServices();
    void resolverDevList();
};

void tst_VkmDiscovery::initTestCase()
{
    TestLoopModule::registerKind();
    TestLoopModule::registerKind(otherKindId);
}

void tst_VkmDiscovery::enumerate()
{
    QFETCH(QString, version);
    VkmTestServer server;
    QVERIFY2(server.start(serverConfig(version)), qPrintable(server.errorString()));
    VKMService service(server.ref());

    Error err;
    const QList<QSharedPointer<VKMCrate>> crates = service.updateDevicesList(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(serials(crates), (QStringList{"N16A", "B16U"})); // DOWN is not ready
    QCOMPARE(service.crates(), crates);
    QVERIFY(!service.isOpened()); // opened for the enumeration only
    QCOMPARE(service.serviceInfo().versionStr(), version);

    const QSharedPointer<VKMCrate> n16 = crates.at(0);
    QCOMPARE(n16->name(), QStringLiteral("VKM-N16"));
    QCOMPARE(n16->iface().id(), QStringLiteral("eth"));
    QCOMPARE(n16->slotCount(), 16);
    QVERIFY(!n16->isOpened());
    QCOMPARE(crates.at(1)->name(), QStringLiteral("VKM-B16"));
    QCOMPARE(crates.at(1)->iface().id(), QStringLiteral("usb"));
    QVERIFY(!crates.at(1)->devspecInfo().supportSync());

    // Version texts come with the 2.x descriptions only.
    QCOMPARE(n16->devspecInfo().firmwareVer(), isV2(version) ? "2.3.1" : QString());
    QCOMPARE(n16->devspecInfo().fpgaVer(), isV2(version) ? "4.7" : QString());
    QCOMPARE(n16->devspecInfo().boardRev(), isV2(version) ? "B" : QString());
    QCOMPARE(n16->serviceRef().serviceInfo().versionStr(), version);

    // A module object for each driven kind; the slot of an unknown kind stays empty.
    const QList<QSharedPointer<VKMModule>> modules = n16->moduleList();
    QCOMPARE(modules.size(), 2);
    QCOMPARE(modules.at(0)->slot(), 3);
    QCOMPARE(modules.at(1)->slot(), 5);
    QCOMPARE(n16->module(3), modules.at(0));
    QVERIFY(!n16->module(7));
    QVERIFY(!n16->module(17));
    QCOMPARE(modules.at(0)->moduleId(), 0x1001u);
    QCOMPARE(modules.at(0)->crateRef().devInfo().serial(), QStringLiteral("N16A"));
    QVERIFY(modules.at(0)->serviceRef() == server.ref());
    QCOMPARE(crates.at(1)->moduleList().size(), 1);

    // The module opens its own channel through the references it was given.
    modules.at(1)->open(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    const VkmdStatus st = server.status();
    QCOMPARE(st.slot("N16A", 5, "type"), QStringLiteral("LOOPBACK"));
    QVERIFY2(st.slot("N16A", 5, "holder").startsWith(QLatin1String("127.0.0.1:")),
             qPrintable(st.text()));
    modules.at(1)->close();

    // The module list of the service and of the crate filter by type name.
    QCOMPARE(service.getModuleList(QStringList{"LOOPBACK"}, err).size(), 3);
    QCOMPARE(service.getModuleList(QStringList{"VKM58"}, err).size(), 0);
    QCOMPARE(n16->moduleList(QStringList()).size(), 2);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
}

void tst_VkmDiscovery::objectsKeptAcrossRefreshes()
{
    QFETCH(QString, version);
    VkmTestServer server;
    QVERIFY2(server.start(serverConfig(version)), qPrintable(server.errorString()));
    VKMService service(server.ref());

    Error err;
    const QList<QSharedPointer<VKMCrate>> first = service.updateDevicesList(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    const QSharedPointer<VKMModule> module = first.at(0)->module(3);
    QVERIFY(module);
    module->open(err); // an application holds its module open across refreshes
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));

    service.open(err); // and here the service stays open too
    const QList<QSharedPointer<VKMCrate>> second = service.updateDevicesList(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QVERIFY(service.isOpened());
    QCOMPARE(second, first);
    QCOMPARE(second.at(0)->module(3), module);
    QCOMPARE(second.at(0)->module(5), first.at(0)->module(5));
    QVERIFY(module->isOpened());
    module->close();
}

void tst_VkmDiscovery::slotChanges()
{
    QFETCH(QString, version);
    VkmTestServer server;
    QVERIFY2(server.start(serverConfig(version)), qPrintable(server.errorString()));
    VKMService service(server.ref());

    Error err;
    const QSharedPointer<VKMCrate> crate = service.updateDevicesList(err).value(0);
    QVERIFY2(crate && err.isSuccess(), qPrintable(err.msg()));
    const QSharedPointer<VKMModule> inSlot3 = crate->module(3);
    const QSharedPointer<VKMModule> inSlot5 = crate->module(5);
    QVERIFY(inSlot3 && inSlot5);

    // Slot 3 emptied, slot 5 holds another kind, slot 9 gains a module.
    QVERIFY2(
        server.restart(serverConfig(version, 2, {{5, otherKindId}, {9, VkmdConfig::kLoopback}})),
        qPrintable(server.errorString()));
    const QList<QSharedPointer<VKMCrate>> crates = service.updateDevicesList(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(crates.value(0), crate);
    QVERIFY(!crate->module(3));
    QVERIFY(crate->module(5));
    QVERIFY(crate->module(5) != inSlot5);
    QCOMPARE(crate->module(5)->moduleId(), quint32(otherKindId));
    QVERIFY(crate->module(9));
    QCOMPARE(crate->moduleList().size(), 2);
    // Holders keep their objects.
    QCOMPARE(inSlot3->slot(), 3);
}

void tst_VkmDiscovery::crateNoLongerReady()
{
    QFETCH(QString, version);
    VkmTestServer server;
    QVERIFY2(server.start(serverConfig(version)), qPrintable(server.errorString()));
    VKMService service(server.ref());

    Error err;
    const QList<QSharedPointer<VKMCrate>> before = service.updateDevicesList(err);
    QCOMPARE(serials(before), (QStringList{"N16A", "B16U"}));
    const QSharedPointer<VKMCrate> n16 = before.at(0);
    const QSharedPointer<VKMModule> module = n16->module(3);

    QVERIFY2(server.restart(serverConfig(version, 1)), qPrintable(server.errorString()));
    const QList<QSharedPointer<VKMCrate>> after = service.updateDevicesList(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(serials(after), QStringList{"B16U"});
    QCOMPARE(after.at(0), before.at(1));
    // The crate that left the list is cleared; holders keep valid objects.
    QVERIFY(n16->moduleList().isEmpty());
    QVERIFY(!n16->module(3));
    QCOMPARE(module->slot(), 3);

    // A server reporting no crates at all clears every crate it reported before.
    QVERIFY2(server.restart(VkmdConfig().version(version.toStdString())),
             qPrintable(server.errorString()));
    QVERIFY(service.updateDevicesList(err).isEmpty());
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QVERIFY(before.at(1)->moduleList().isEmpty());

    // Back again: a new object for a crate seen anew.
    QVERIFY2(server.restart(serverConfig(version)), qPrintable(server.errorString()));
    const QList<QSharedPointer<VKMCrate>> again = service.updateDevicesList(err);
    QCOMPARE(serials(again), (QStringList{"N16A", "B16U"}));
    QVERIFY(again.at(0) != n16);
}

void tst_VkmDiscovery::serverRestartedBetweenRefreshes_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("holdOpen");
    QTest::newRow("1.x, service closed") << "1.5.0.0" << false;
    QTest::newRow("1.x, service held open") << "1.5.0.0" << true;
    QTest::newRow("2.x, service closed") << "2.1.0.0" << false;
    QTest::newRow("2.x, service held open") << "2.1.0.0" << true;
}

void tst_VkmDiscovery::serverRestartedBetweenRefreshes()
{
    QFETCH(QString, version);
    QFETCH(bool, holdOpen);
    VkmTestServer server;
    QVERIFY2(server.start(serverConfig(version)), qPrintable(server.errorString()));
    VKMService service(server.ref());

    Error err;
    if (holdOpen)
        service.open(err);
    const QList<QSharedPointer<VKMCrate>> first = service.updateDevicesList(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    const QSharedPointer<VKMModule> module = first.at(0)->module(3);

    // While the server is away the refresh fails and the list stays as it was.
    server.stop();
    Error downErr;
    QCOMPARE(service.updateDevicesList(downErr), first);
    QCOMPARE(downErr.type(), Error::Type::DeviceApi);
    QVERIFY(!downErr.isSuccess());
    QVERIFY(first.at(0)->moduleList().contains(module));

    // Back on the same port: one reconnection, the same objects.
    QVERIFY2(server.restart(serverConfig(version)), qPrintable(server.errorString()));
    if (holdOpen) {
        Error openErr;
        service.open(openErr); // a held connection that broke is found by the check
    }
    const QList<QSharedPointer<VKMCrate>> second = service.updateDevicesList(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(second, first);
    QCOMPARE(second.at(0)->module(3), module);
    QCOMPARE(service.isOpened(), holdOpen);
}

void tst_VkmDiscovery::silentServer_data()
{
    QTest::addColumn<bool>("holdOpen");
    QTest::newRow("service closed") << false;
    QTest::newRow("service held open") << true;
}

void tst_VkmDiscovery::silentServer()
{
    QFETCH(bool, holdOpen);
    VkmTestServer server;
    QVERIFY2(server.start(serverConfig(QStringLiteral("2.1.0.0"))),
             qPrintable(server.errorString()));
    QVERIFY2(server.restart(serverConfig(QStringLiteral("2.1.0.0"))),
             qPrintable(server.errorString()));
    VkmTestServer good;
    QVERIFY2(good.start(serverConfig(QStringLiteral("1.5.0.0"))), qPrintable(good.errorString()));

    const auto silentSvc = QSharedPointer<VKMService>::create(server.ref());
    const auto goodSvc = QSharedPointer<VKMService>::create(good.ref());
    Error err;
    if (holdOpen)
        silentSvc->open(err);
    const QList<QSharedPointer<VKMCrate>> before = silentSvc->updateDevicesList(err);
    QCOMPARE(before.size(), 2);

    server.pause();
    QElapsedTimer timer;
    timer.start();
    Error listErr;
    const QList<QSharedPointer<VKMCrate>> crates
        = VKMResolver::resolver()->getCratesList({silentSvc, goodSvc}, listErr);
    const qint64 elapsed = timer.elapsed();
    server.resume();

    // The silent server's error is reported within one API timeout (a held connection is not
    // reopened to wait once more); the other server is still asked and the silent one keeps its
    // list.
    QCOMPARE(listErr.type(), Error::Type::DeviceApi);
    QVERIFY2(listErr.code() == VKM_ERR_TIMEOUT || listErr.code() == VKM_ERR_CONNECT_TIMEOUT,
             qPrintable(listErr.msg()));
    QVERIFY2(elapsed < VKM_DEFAULT_TOUT_MS + VKM_REPLY_GRACE_MS + 1000,
             qPrintable(QString::number(elapsed)));
    QCOMPARE(serials(crates), (QStringList{"N16A", "B16U", "N16A", "B16U"}));
    QCOMPARE(silentSvc->crates(), before);
    QCOMPARE(crates.mid(0, 2), before);

    // Answering again: the next refresh reconnects and keeps the objects.
    const QList<QSharedPointer<VKMCrate>> after = silentSvc->updateDevicesList(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(after, before);
}

void tst_VkmDiscovery::lookupByReference()
{
    VkmTestServer server;
    QVERIFY2(server.start(serverConfig(QStringLiteral("2.1.0.0"))),
             qPrintable(server.errorString()));
    const QSharedPointer<VKMService> service = VKMResolver::resolver()->addService(server.ref());
    Error err;
    const QList<QSharedPointer<VKMCrate>> crates = service->updateDevicesList(err);
    QCOMPARE(crates.size(), 2);

    std::unique_ptr<DeviceRef> crateRef(crates.at(1)->createRef());
    QCOMPARE(service->crate(*crateRef), crates.at(1));
    QCOMPARE(VKMResolver::resolver()->crate(*crateRef), crates.at(1));
    QCOMPARE(service->getCrate(crates.at(0).data()), crates.at(0));
    QCOMPARE(service->getCrate(QStringLiteral("B16U"), DeviceInterfaces::unknown()), crates.at(1));
    QCOMPARE(service->getCrate(QStringLiteral("B16U"), DeviceInterfaces::usb()), crates.at(1));
    QVERIFY(!service->getCrate(QStringLiteral("B16U"), DeviceInterfaces::ethernet()));

    // A reference without a serial cannot tell while the crate is closed: the crate is opened
    // to ask, and closed again.
    const VKMCrateRef anyN16(VKMCrateInfo(VKMCrateTypeInfo::typeInfoN16(), QString()),
                             DeviceInterfaces::unknown(), &service->serviceRef());
    QCOMPARE(service->crate(anyN16), crates.at(0));
    QVERIFY(!crates.at(0)->isOpened());
    const VKMCrateRef missing(VKMCrateInfo(VKMCrateTypeInfo::typeInfoN16(), QStringLiteral("ZZ")),
                              DeviceInterfaces::unknown());
    QVERIFY(!service->crate(missing));

    // The server reference of a module reference's chain.
    std::unique_ptr<DeviceRef> moduleRef(crates.at(0)->module(3)->createRef());
    const VKMServiceRef *svcRef = VKMResolver::getSvcRef(*moduleRef);
    QVERIFY(svcRef);
    QVERIFY(*svcRef == server.ref());
    QVERIFY(!VKMResolver::getSvcRef(DeviceRef(crates.at(0)->devInfo(), crates.at(0)->iface())));
    VKMResolver::resolver()->clearServices();
}

void tst_VkmDiscovery::resolverServices()
{
    VKMResolver *resolver = VKMResolver::resolver();
    resolver->clearServices();
    QCOMPARE(resolver->services().size(), 1);
    const QSharedPointer<VKMService> def = resolver->defaultService();
    QVERIFY(def->serviceRef().isDefualt());
    QCOMPARE(resolver->services().first(), def);
    QCOMPARE(resolver->service(VKMServiceRef()), def);

    VKMServiceRef remote(0x0A000005u);
    const QSharedPointer<VKMService> svc = resolver->addService(remote);
    remote.setUseCustomTcpPort(true); // the same server: port 11111 either way
    QCOMPARE(resolver->addService(remote), svc);
    QCOMPARE(resolver->services(), (QList<QSharedPointer<VKMService>>{def, svc}));
    remote.setCustomTcpPort(2000);
    QVERIFY(!resolver->service(remote));
    resolver->clearServices();
    QCOMPARE(resolver->services(), QList<QSharedPointer<VKMService>>{def});
}

void tst_VkmDiscovery::resolverDevList()
{
    VkmTestServer server;
    QVERIFY2(server.start(serverConfig(QStringLiteral("2.1.0.0"))),
             qPrintable(server.errorString()));
    VKMResolver *resolver = VKMResolver::resolver();
    resolver->clearServices();

    // References to modules in two crates of one server: that server is added once.
    VKMService scout(server.ref());
    Error err;
    const QList<QSharedPointer<VKMCrate>> scouted = scout.updateDevicesList(err);
    std::unique_ptr<DeviceRef> refA(scouted.at(0)->module(3)->createRef());
    std::unique_ptr<DeviceRef> refB(scouted.at(1)->module(1)->createRef());
    const VKMServiceRef defaultRef;
    const QList<const DeviceRef *> refs{refA.get(), &defaultRef, refB.get()};

    const QList<QSharedPointer<Device>> flat = resolver->getDevList(refs);
    QCOMPARE(flat.size(), 2);
    QCOMPARE(flat.at(0), qSharedPointerCast<Device>(resolver->defaultService()));
    const QSharedPointer<VKMService> svc = resolver->service(server.ref());
    QVERIFY(svc);
    QCOMPARE(flat.at(1), qSharedPointerCast<Device>(svc));
    QCOMPARE(resolver->services().size(), 2);

    // Recursive: the services, then the crates of each, then the modules of each crate. The
    // local default server may or may not run here; our server's part comes in this order.
    const QList<QSharedPointer<Device>> all
        = resolver->getDevList(refs, DevicesResolver::ResolveFlag::Recursive);
    const QList<QSharedPointer<VKMCrate>> crates = svc->crates();
    QCOMPARE(crates.size(), 2);
    const int at = all.indexOf(qSharedPointerCast<Device>(crates.at(0)));
    QVERIFY(at > 1);
    QCOMPARE(all.mid(at, 5),
             (QList<QSharedPointer<Device>>{crates.at(0), crates.at(1), crates.at(0)->module(3),
                                            crates.at(0)->module(5), crates.at(1)->module(1)}));

    // Module lists over every known server, filtered by type name.
    const QList<QSharedPointer<VKMModule>> loops
        = resolver->getModuleList(DeviceNameValidator({QStringLiteral("LOOPBACK")}), err);
    QVERIFY(loops.contains(crates.at(0)->module(3)));
    QVERIFY(loops.contains(crates.at(1)->module(1)));
    QVERIFY(resolver->getModuleList(QStringList{QStringLiteral("no such type")}, err).isEmpty());
    resolver->clearServices();
}

QTEST_GUILESS_MAIN(tst_VkmDiscovery)
#include "tst_vkmdiscovery.moc"
