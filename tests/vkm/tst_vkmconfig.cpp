// Configuration documents of the crate system: the server's module buffers, the crate's
// controller part, and the mark receive part that follows its crate's configuration.

#include "TestLoopModule.h"

#include "kvaro/vkm/DevSyncMarkType.h"
#include "kvaro/vkm/VKMCrateConfig.h"
#include "kvaro/vkm/VKMModuleFrameReceiver.h"
#include "kvaro/vkm/VKMServiceConfig.h"
#include "kvaro/vkm/VKMSyncMarkTypes.h"
#include "kvaro/vkm/VKMSyncMarksRecvInfo.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace Kvaro;
using Sync = VKMCrateSyncConfig;

namespace {

// A mark kind that neither the crate's receivers nor its generator know. Its id equals the start
// mark's, so only a lookup by object identity can reject it.
class OtherMark : public DevSyncMarkType
{
public:
    QString id() const override { return QStringLiteral("start"); } // same id, other kind
    QString displayName() const override { return QStringLiteral("other"); }
};

} // namespace

class tst_VkmConfig : public QObject
{
    Q_OBJECT

private slots:
    void markKinds();
    void serviceBufDocument();
    void crateSyncDocument();
    void crateSyncHostileDocument();
    void crateSyncQueries_data();
    void crateSyncQueries();
    void crateSyncNotifiesOncePerChange();
    void recvConfigWithoutCrate();
    void recvConfigFollowsCrate_data();
    void recvConfigFollowsCrate();
    void recvConfigDocument();
};

void tst_VkmConfig::markKinds()
{
    QCOMPARE(VKMSyncMarkTypes::start().id(), QStringLiteral("start"));
    QCOMPARE(VKMSyncMarkTypes::second().id(), QStringLiteral("second"));
    QCOMPARE(VKMSyncMarkTypes::start().displayName(), QStringLiteral("START"));
    QCOMPARE(VKMSyncMarkTypes::second().displayName(), QStringLiteral("SECOND"));
    // The receive info lists exactly the two crate kinds, start before second, as the same
    // singleton objects the accessors return.
    const auto kinds = VKMSyncMarksRecvInfo::instance().syncMarkRecvTypes();
    QCOMPARE(kinds.size(), 2);
    QCOMPARE(kinds.at(0), &VKMSyncMarkTypes::start());
    QCOMPARE(kinds.at(1), &VKMSyncMarkTypes::second());

    // Kinds are told apart by identity, not by id; a receiver knows only the two of the crate.
    VKMModuleFrameReceiver receiver(nullptr);
    // An unknown kind yields an empty result rather than an error.
    QVERIFY(receiver.syncMarkRecvGet(OtherMark()).isEmpty());
    // -1 means no channel receives start marks; a receiver made without a module has none.
    QCOMPARE(receiver.syncMarkRecvFirstStartMarkCh(), -1);
    Sync sync;
    // Manual start mode turns on start mark generation (see crateSyncQueries), yet the generator
    // still refuses the foreign kind below.
    sync.setStartMarkMode(Sync::StartMarkMode::Manual);
    QVERIFY(!sync.syncMarksGenEnabled(OtherMark()));
}

void tst_VkmConfig::serviceBufDocument()
{
    VKMServiceConfig cfg;
    // The service document holds exactly one part, the module buffer part.
    QCOMPARE(cfg.configIfaces().size(), 1);
    VKMServiceModuleBufConfig &bufs = cfg.modulesBufConfig();
    QCOMPARE(bufs.cfgIfaceName(), QStringLiteral("VkmdModulesBufs"));
    QCOMPARE(bufs.enabled(), false);
    // Defaults: a 512 KiB send buffer and a 1 MiB receive buffer, with the part disabled.
    QCOMPARE(bufs.sendBufSize(), 524288);
    QCOMPARE(bufs.recvBufSize(), 1048576);

    // The spy watches the whole document, so it counts the part's changes as they reach it.
    QSignalSpy changed(&cfg, &DeviceConfig::configChanged);
    bufs.setEnabled(true);
    bufs.setSendBufSize(4096);
    // Setting the same size again emits nothing, so three real changes give a count of 3.
    bufs.setSendBufSize(4096);
    bufs.setRecvBufSize(8192);
    QCOMPARE(changed.count(), 3);

    QJsonObject doc;
    cfg.save(doc);
    // save stamps the document's type name next to its parts.
    QCOMPARE(doc.value(QStringLiteral("DevTypeName")).toString(), QStringLiteral("VKMService"));
    const QJsonObject part = doc.value(QStringLiteral("VkmdModulesBufs")).toObject();
    QCOMPARE(part, (QJsonObject{{"Enabled", true}, {"SendBufSize", 4096}, {"RecvBufSize", 8192}}));

    // clone hands back a new object that this pointer then owns.
    std::unique_ptr<DeviceConfig> copy(cfg.clone());
    // The cast relies on clone keeping the dynamic type VKMServiceConfig.
    auto &copyBufs = static_cast<VKMServiceConfig &>(*copy).modulesBufConfig();
    QCOMPARE(copyBufs.sendBufSize(), 4096);
    QCOMPARE(copyBufs.recvBufSize(), 8192);
    QVERIFY(copyBufs.enabled());

    // Missing keys read as the defaults.
    VKMServiceConfig loaded;
    // The part gives only Enabled; both buffer sizes are absent.
    loaded.load(QJsonObject{{"DevTypeName", "VKMService"},
                            {"VkmdModulesBufs", QJsonObject{{"Enabled", true}}}});
    QVERIFY(loaded.modulesBufConfig().enabled());
    QCOMPARE(loaded.modulesBufConfig().sendBufSize(), 524288);
    QCOMPARE(loaded.modulesBufConfig().recvBufSize(), 1048576);
}

void tst_VkmConfig::crateSyncDocument()
{
    VKMCrateConfig cfg;
    // The sync part doubles as the mark generation config: both accessors return the same object.
    QCOMPARE(cfg.syncMarksGenConfig(), &cfg.syncConfig());
    QCOMPARE(cfg.configIfaces().size(), 1); // registered once, though also a standard part
    Sync &sync = cfg.syncConfig();
    sync.setEnabled(true);
    sync.setDoutsEnabled(true);
    // Outputs are indexed from 0; this case sets the first two.
    sync.setDoutMode(0, Sync::DigOutMode::StartMarks);
    sync.setDoutMode(1, Sync::DigOutMode::DigIn2);
    sync.setStartMarkMode(Sync::StartMarkMode::DigIn1Fall);
    sync.setSecondMarkMode(Sync::SecondMarkMode::PeriodicTmr);
    sync.setChildrenSyncStartEnabled(true);

    QJsonObject doc;
    cfg.save(doc);
    QCOMPARE(doc.value(QStringLiteral("DevTypeName")).toString(), QStringLiteral("VKMCrate"));
    // Enum values are written as lowercase text, and outputs as an array of objects in index
    // order.
    const QJsonObject expected{
        {"Enabled", true},
        {"DigOut", QJsonObject{{"Enabled", true},
                               {"Outputs", QJsonArray{QJsonObject{{"Mode", "startmarks"}},
                                                      QJsonObject{{"Mode", "digin2"}}}}}},
        {"Marks", QJsonObject{{"Start", QJsonObject{{"Mode", "digin1fall"}}},
                              {"Second", QJsonObject{{"Mode", "periodictmr"}}}}},
        {"ChildrenSyncStart", QJsonObject{{"Enabled", true}}}};
    QCOMPARE(doc.value(QStringLiteral("VKMCrateSync")).toObject(), expected);

    VKMCrateConfig loaded;
    QSignalSpy changed(&loaded, &DeviceConfig::configChanged);
    // Loading a whole document replaces many fields but emits configChanged only once.
    loaded.load(doc);
    QCOMPARE(changed.count(), 1);
    const Sync &l = loaded.syncConfig();
    QVERIFY(l.enabled());
    QVERIFY(l.doutsEnabled());
    QCOMPARE(l.doutMode(0), Sync::DigOutMode::StartMarks);
    QCOMPARE(l.doutMode(1), Sync::DigOutMode::DigIn2);
    QCOMPARE(l.startMarkMode(), Sync::StartMarkMode::DigIn1Fall);
    QCOMPARE(l.secondMarkMode(), Sync::SecondMarkMode::PeriodicTmr);
    QVERIFY(l.childrenSyncStart());

    std::unique_ptr<DeviceConfig> copy(loaded.clone());
    QJsonObject copyDoc;
    copy->save(copyDoc);
    // A clone of the loaded document saves to identical JSON, so save, load and clone together
    // keep every field.
    QCOMPARE(copyDoc, doc);
}

void tst_VkmConfig::crateSyncHostileDocument()
{
    // Values that differ from the defaults are set first, so the checks show that load resets any
    // field the document omits or misspells instead of keeping it.
    VKMCrateConfig cfg;
    cfg.syncConfig().setDoutMode(1, Sync::DigOutMode::Const1);
    cfg.syncConfig().setStartMarkMode(Sync::StartMarkMode::Manual);
    const QJsonObject doc{
        {"DevTypeName", "VKMCrate"},
        {"VKMCrateSync",
         QJsonObject{
             {"Enabled", "yes"},
             {"DigOut", QJsonObject{{"Outputs", QJsonArray{QJsonObject{{"Mode", "secmarks"}}}}}},
             {"Marks", QJsonObject{{"Start", QJsonObject{{"Mode", "DIGIN1RISE"}}},
                                   {"Second", "periodictmr"}}},
             {"ChildrenSyncStart", true}}}};
    cfg.load(doc);
    const Sync &sync = cfg.syncConfig();
    // A string where a bool belongs reads as false.
    QVERIFY(!sync.enabled());
    // The single well-formed output entry is read.
    QCOMPARE(sync.doutMode(0), Sync::DigOutMode::SecMarks);
    QCOMPARE(sync.doutMode(1), Sync::DigOutMode::Const0);     // missing entry
    QCOMPARE(sync.startMarkMode(), Sync::StartMarkMode::Off); // unknown text (case matters)
    // Second given as a bare string rather than an object reads as Off.
    QCOMPARE(sync.secondMarkMode(), Sync::SecondMarkMode::Off);
    // A bare true, not an object with Enabled, is ignored.
    QVERIFY(!sync.childrenSyncStart());
    // An index that no entry sets reads as Const0 as well.
    QCOMPARE(sync.doutMode(2), Sync::DigOutMode::Const0);
}

void tst_VkmConfig::crateSyncQueries_data()
{
    // Modes are given as integer enum values, and the row names spell them out.
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("second");
    QTest::addColumn<bool>("childrenFlag");
    QTest::addColumn<bool>("startExternal");
    QTest::addColumn<bool>("secondExternal");
    QTest::addColumn<bool>("startGen");
    QTest::addColumn<bool>("secondGen");
    // childrenEnabled is flag AND startGen: "all off" has the flag set but reports false, while
    // "digin2fall" reports true.
    QTest::addColumn<bool>("childrenEnabled");

    QTest::newRow("all off") << 0 << 0 << true << false << false << false << false << false;
    QTest::newRow("manual, periodic") << 1 << 1 << true << false << false << true << true << true;
    QTest::newRow("on start, flag clear")
        << 2 << 0 << false << false << false << true << false << false;
    QTest::newRow("digin1rise, digin1rise")
        << 3 << 2 << false << true << true << true << true << false;
    QTest::newRow("digin2fall, digin2fall")
        << 6 << 5 << true << true << true << true << true << true;
}

void tst_VkmConfig::crateSyncQueries()
{
    QFETCH(int, start);
    QFETCH(int, second);
    QFETCH(bool, childrenFlag);

    // QTEST below compares against the named column without a separate QFETCH.
    Sync sync;
    sync.setStartMarkMode(Sync::StartMarkMode(start));
    sync.setSecondMarkMode(Sync::SecondMarkMode(second));
    sync.setChildrenSyncStartEnabled(childrenFlag);
    QTEST(sync.startMarkIsExternal(), "startExternal");
    QTEST(sync.secondMarkIsExternal(), "secondExternal");
    QTEST(sync.startMarkGenEnabled(), "startGen");
    QTEST(sync.secondMarkGenEnabled(), "secondGen");
    // Children start is offered exactly when start marks are generated, so this check reuses the
    // startGen column.
    QTEST(sync.childrenSyncStartAvailable(), "startGen");
    QTEST(sync.childrenSyncStartEnabled(), "childrenEnabled");
    // The kind-based query must agree with the per-kind queries above.
    QTEST(sync.syncMarksGenEnabled(VKMSyncMarkTypes::start()), "startGen");
    QTEST(sync.syncMarksGenEnabled(VKMSyncMarkTypes::second()), "secondGen");
}

void tst_VkmConfig::crateSyncNotifiesOncePerChange()
{
    VKMCrateConfig cfg;
    // Spying on both the part and the whole document shows that each real change reaches both
    // exactly once.
    QSignalSpy part(&cfg.syncConfig(), &DeviceConfigIface::configChanged);
    QSignalSpy whole(&cfg, &DeviceConfig::configChanged);
    Sync &sync = cfg.syncConfig();
    sync.setDoutMode(0, Sync::DigOutMode::Const1);
    sync.setDoutMode(0, Sync::DigOutMode::Const1); // unchanged
    sync.setDoutMode(5, Sync::DigOutMode::Const1); // no such output
    sync.setEnabled(true);
    sync.setEnabled(true);
    // Only the first Const1 on output 0 and the first setEnabled(true) change anything: 2 each.
    QCOMPARE(part.count(), 2);
    QCOMPARE(whole.count(), 2);
}

void tst_VkmConfig::recvConfigWithoutCrate()
{
    TestLoopConfig cfg;
    VKMSyncMarksRecvConfig &marks = cfg.marks();
    QCOMPARE(marks.cfgIfaceName(), QStringLiteral("SyncMarksRecv"));
    // The generic accessor exposes the same mark part object.
    QCOMPARE(cfg.syncMarksRecvConfig(), &marks);
    marks.syncMarksSetWiatStartMark(true);
    marks.setStartMarksRecvEnabled(true);
    // Without a parent crate document no kind is available, even when it is enabled.
    QVERIFY(!marks.syncMarksRecvAvailable(VKMSyncMarkTypes::start()));
    QVERIFY(!marks.syncMarksRecvAvailable(VKMSyncMarkTypes::second()));
    // Nor does the module start on a mark, though waiting was asked.
    QVERIFY(!marks.syncMarksRecvStartOnMark());
    // The enabled flag is stored and reported apart from availability.
    QVERIFY(marks.syncMarksRecvEnabled(VKMSyncMarkTypes::start()));
    QVERIFY(!marks.syncMarksRecvEnabled(OtherMark()));
}

void tst_VkmConfig::recvConfigFollowsCrate_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("second");
    QTest::addColumn<bool>("childrenFlag");
    QTest::addColumn<bool>("waitFlag");
    QTest::addColumn<bool>("startOnMark");

    // Start on a mark needs start marks AND either the module's wait flag or the crate's children
    // start; e.g. the last row gets true from the crate alone.
    QTest::newRow("no start marks, waiting asked") << 0 << 1 << true << true << false;
    QTest::newRow("manual marks, nobody asks") << 1 << 0 << false << false << false;
    QTest::newRow("manual marks, module asks") << 1 << 0 << false << true << true;
    QTest::newRow("external marks, crate asks") << 5 << 0 << true << false << true;
}

void tst_VkmConfig::recvConfigFollowsCrate()
{
    QFETCH(int, start);
    QFETCH(int, second);
    QFETCH(bool, childrenFlag);
    QFETCH(bool, waitFlag);

    auto crateCfg = std::make_unique<VKMCrateConfig>();
    TestLoopConfig cfg;
    // Setting the parent links the mark part to the crate document.
    cfg.setParentConfig(crateCfg.get());
    VKMSyncMarksRecvConfig &marks = cfg.marks();
    QCOMPARE(marks.crateConfig(), crateCfg.get());
    marks.syncMarksSetWiatStartMark(waitFlag);

    QSignalSpy changed(&cfg, &DeviceConfig::configChanged);
    Sync &sync = crateCfg->syncConfig();
    sync.setStartMarkMode(Sync::StartMarkMode(start));
    sync.setSecondMarkMode(Sync::SecondMarkMode(second));
    sync.setChildrenSyncStartEnabled(childrenFlag);
    QVERIFY(changed.count() >= 1); // the module document follows its crate's changes

    // A kind is available exactly when the crate's mode for it is not 0, the Off value.
    QCOMPARE(marks.syncMarksRecvAvailable(VKMSyncMarkTypes::start()), start != 0);
    QCOMPARE(marks.syncMarksRecvAvailable(VKMSyncMarkTypes::second()), second != 0);
    QTEST(marks.syncMarksRecvStartOnMark(), "startOnMark");

    // A destroyed crate document is forgotten.
    crateCfg.reset();
    // The mark part watches the crate document's lifetime, so its pointer becomes null instead of
    // dangling.
    QVERIFY(!marks.crateConfig());
    // With no crate, availability and start on a mark fall back to false.
    QVERIFY(!marks.syncMarksRecvStartOnMark());
    QVERIFY(!marks.syncMarksRecvAvailable(VKMSyncMarkTypes::start()));
}

void tst_VkmConfig::recvConfigDocument()
{
    TestLoopConfig cfg;
    VKMSyncMarksRecvConfig &marks = cfg.marks();
    QSignalSpy freqChanged(&cfg, &DeviceConfig::configChanged);
    // The first update changes the frequency and emits one signal.
    marks.updateSyncMarksRecvFreq(1000.0);
    marks.updateSyncMarksRecvFreq(1000.0 + 1e-10); // fuzzy equal: no change
    QCOMPARE(freqChanged.count(), 1);
    // The stored frequency is the one reported for second marks.
    QCOMPARE(marks.syncMarksRecvFreq(VKMSyncMarkTypes::second()), 1000.0);

    marks.syncMarksSetRecvEnabled(VKMSyncMarkTypes::second(), true);
    marks.syncMarksSetWiatStartMark(true);
    QJsonObject doc;
    cfg.save(doc);
    // Start's RecvEn is written as false though never set: both kinds are always saved.
    QCOMPARE(doc.value(QStringLiteral("SyncMarksRecv")).toObject(),
             (QJsonObject{{"StartMarkWait", QJsonObject{{"En", true}}},
                          {"Marks", QJsonObject{{"Start", QJsonObject{{"RecvEn", false}}},
                                                {"Second", QJsonObject{{"RecvEn", true}}}}}}));

    TestLoopConfig loaded;
    loaded.load(doc);
    QVERIFY(loaded.marks().waitStartMark());
    QVERIFY(loaded.marks().secondMarksRecvEnabled());
    QVERIFY(!loaded.marks().startMarksRecvEnabled());
    // A document without the SyncMarksRecv part resets the part to its defaults instead of keeping
    // the earlier values.
    loaded.load(QJsonObject{{"DevTypeName", "TestLoop"}});
    QVERIFY(!loaded.marks().waitStartMark());
    QVERIFY(!loaded.marks().secondMarksRecvEnabled());
}

QTEST_GUILESS_MAIN(tst_VkmConfig)
#include "tst_vkmconfig.moc"
