// Type information and the configuration document of the VKM58: no module needed.

#include "kvaro/vkm58/VKM58Config.h"
#include "kvaro/vkm58/VKM58Info.h"
#include "kvaro/vkm58/VKM58TypeInfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

using namespace Kvaro;

class tst_Vkm58Config : public QObject
{
    Q_OBJECT

private slots:
    // Each row maps a modification and channel count to the type object the library picks.
    void typeChoice_data();
    void typeChoice();
    void ranges();
    void modificationList();
    void infoJson();
    void defaults();
    void setterNotifications_data();
    void setterNotifications();
    void manualRateFuzzyCompare();
    void achievableRate();
    void jsonRoundTrip();
    void jsonEdgeCases();
    void externalStart();
    void cloneIsDeep();
};

void tst_Vkm58Config::typeChoice_data()
{
    QTest::addColumn<int>("modification");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("dacSupport");
    QTest::addColumn<int>("digLines");

    // Modification 1 and 2 name their channel count and support DAC output for 8 and 4 channels.
    QTest::newRow("mod1 8") << 1 << 8 << "VKM58-1-8" << true << 8;
    QTest::newRow("mod1 4") << 1 << 4 << "VKM58-1-4" << true << 8;
    // A count outside 8 and 4 gives the bare modification name and no DAC support.
    QTest::newRow("mod1 unexpected count") << 1 << 6 << "VKM58-1" << false << 8;
    QTest::newRow("mod2 8") << 2 << 8 << "VKM58-2-8" << true << 8;
    QTest::newRow("mod2 4") << 2 << 4 << "VKM58-2-4" << true << 8;
    QTest::newRow("mod2 0") << 2 << 0 << "VKM58-2" << false << 8;
    // Modification 3 ignores the count and has 16 digital output lines instead of 8.
    QTest::newRow("mod3 any count") << 3 << 8 << "VKM58-3" << false << 16;
    // An unknown modification falls back to VKM58-1-8.
    QTest::newRow("unknown modification") << 7 << 4 << "VKM58-1-8" << true << 8;
}

void tst_Vkm58Config::typeChoice()
{
    QFETCH(int, modification);
    QFETCH(int, channels);
    QFETCH(QString, name);
    QFETCH(bool, dacSupport);
    QFETCH(int, digLines);

    const VKM58TypeInfo *t = VKM58TypeInfo::typeInfo(modification, channels);
    QCOMPARE(t->deviceModificationName(), name);
    QCOMPARE(t->deviceTypeName(), QStringLiteral("VKM58"));
    QCOMPARE(t->outDacSyncSupport(), dacSupport);
    QCOMPARE(t->outDacAsyncSupport(), dacSupport);
    QCOMPARE(t->outDigChannelsCnt(), digLines);
    QCOMPARE(t->inDigChannelsCnt(), 2);
    QVERIFY(t->outDigSyncSupport());
    QVERIFY(!t->outSyncPresetSupport());
    QCOMPARE(t->outSyncGenFreqMax(), 192000.);
    // out() is the same object seen through its DevOutInfo base, so both addresses must agree.
    QCOMPARE(static_cast<const void *>(t->out()),
             static_cast<const void *>(static_cast<const DevOutInfo *>(t)));
    // The same arguments return the same pointer.
    QCOMPARE(VKM58TypeInfo::typeInfo(modification, channels), t); // a singleton
}

void tst_Vkm58Config::ranges()
{
    const VKM58TypeInfo *m1 = VKM58TypeInfo::typeInfoMod1_8();
    // Modification 1 offers two ranges per channel; range 0 reaches 10 V and range 1 goes down to
    // -1 V.
    QCOMPARE(m1->outDacChRangesCnt(5), 2);
    QCOMPARE(m1->outDacChRangeMaxVal(5, 0), 10.);
    QCOMPARE(m1->outDacChRangeMinVal(0, 1), -1.);
    const VKM58TypeInfo *m2 = VKM58TypeInfo::typeInfoMod2_8();
    // Modification 2 has a single range from -2 V to 20 V, and modification 3 has none.
    QCOMPARE(m2->outDacChRangesCnt(0), 1);
    QCOMPARE(m2->outDacChRangeMaxVal(0, 0), 20.);
    QCOMPARE(m2->outDacChRangeMinVal(3, 0), -2.);
    QCOMPARE(VKM58TypeInfo::typeInfoMod3()->outDacChRangesCnt(0), 0);
    QCOMPARE(VKM58TypeInfo::defaultInfo(), VKM58TypeInfo::typeInfoMod1_8());
    // Three standard rates, the one at index 1 being 96000.
    QCOMPARE(VKM58TypeInfo::typeStdGenFreqsCnt(), 3);
    QCOMPARE(VKM58TypeInfo::typeStdGenFreqVal(1), 96000.);
}

void tst_Vkm58Config::modificationList()
{
    // Called on VKM58-2-4, the list still leaves that type out and holds four types in a fixed
    // order.
    const QList<const DeviceTypeInfo *> list = VKM58TypeInfo::typeInfoMod2_4()->modificationList();
    QCOMPARE(list.size(), 4);
    QCOMPARE(list.at(0), VKM58TypeInfo::typeInfoMod1_8());
    QCOMPARE(list.at(1), VKM58TypeInfo::typeInfoMod1_4());
    QCOMPARE(list.at(2), VKM58TypeInfo::typeInfoMod2_8());
    QCOMPARE(list.at(3), VKM58TypeInfo::typeInfoMod3());
}

void tst_Vkm58Config::infoJson()
{
    const VKM58Info info(VKM58TypeInfo::typeInfoMod2_4(), QStringLiteral("5802002"), 23, 5);
    QJsonObject obj;
    // save writes the FPGA and PLD versions under their own keys.
    info.save(obj);
    QCOMPARE(obj.value(QStringLiteral("PldVer")).toInt(), 5);
    QCOMPARE(obj.value(QStringLiteral("FpgaVer")).toInt(), 23);

    VKM58Info back(VKM58TypeInfo::defaultInfo());
    back.load(obj);
    // load reads the versions and serial back even though the type stays the default one.
    QCOMPARE(back.fpgaVerStr(), QStringLiteral("23"));
    QCOMPARE(back.pldVer(), 5);
    QCOMPARE(back.serial(), QStringLiteral("5802002"));
    // VKM58-2-4 is not among the offered modifications, so the type stays.
    QCOMPARE(back.type()->deviceModificationName(), QStringLiteral("VKM58-1-8"));
    // The clone keeps the FPGA version.
    std::unique_ptr<DeviceInfo> copy(back.clone());
    QCOMPARE(static_cast<VKM58Info *>(copy.get())->fpgaVer(), 23);
}

void tst_Vkm58Config::defaults()
{
    VKM58Config cfg;
    QCOMPARE(cfg.configDevTypeName(), QStringLiteral("VKM58"));
    // The output and sync output interfaces both resolve to the one out() object, and the input
    // interface to in().
    QCOMPARE(cfg.outConfig(), static_cast<const DevOutConfig *>(&cfg.out()));
    QCOMPARE(cfg.outSyncConfig(), static_cast<const DevOutSyncConfig *>(&cfg.out()));
    QCOMPARE(cfg.inDigConfig(), static_cast<const DevInDigConfig *>(&cfg.in()));
    // Defaults: 192 kHz generated and configured, AFC correction and periodic status on,
    // synchronous generation off, input disabled, internal start.
    QCOMPARE(cfg.out().outSyncGenFreq(), 192000.);
    QCOMPARE(cfg.out().outSyncConfiguredGenFreq(), 192000.);
    QVERIFY(cfg.out().outDacAfcCorEnabled());
    QVERIFY(cfg.out().outSyncPeriodicStatusEnabled());
    QVERIFY(!cfg.out().outSyncGenModeEnabled());
    QCOMPARE(cfg.in().inMode(), VKM58InConfig::InMode::Disabled);
    QCOMPARE(cfg.sync().syncStartMode(), VKM58SyncConfig::SyncStartMode::Int);
    QCOMPARE(cfg.sync().cfgIfaceName(), QStringLiteral("VKM58Sync"));
    // Enumerations travel in a QVariant.
    const QVariant v = QVariant::fromValue(VKM58OutConfig::OutStdGenFreq::Freq48K);
    QCOMPARE(v.value<VKM58OutConfig::OutStdGenFreq>(), VKM58OutConfig::OutStdGenFreq::Freq48K);
    QVERIFY(QMetaType::type("Kvaro::VKM58SyncConfig::SyncSlaveSrc") != QMetaType::UnknownType);
}

using Setter = std::function<void(VKM58Config &)>;
// Needed so that a std::function can be a Qt Test data column.
Q_DECLARE_METATYPE(Setter)

void tst_Vkm58Config::setterNotifications_data()
{
    QTest::addColumn<Setter>("setter");
    QTest::addColumn<int>("freqSignals");
    QTest::addColumn<int>("rangeSignals");
    QTest::addColumn<int>("syncEnableSignals");
    QTest::addColumn<int>("changes");

    // Columns: frequency signals, range signals, sync enable signals and configChanged count
    // expected after the setter runs.
    auto row = [](const char *name, Setter s, int f, int r, int e, int c) {
        QTest::newRow(name) << s << f << r << e << c;
    };
    // With manual off, a manual rate changes the document once but emits no frequency signal.
    row(
        "manual rate, manual off", [](VKM58Config &c) { c.out().outSyncSetManualGenFreq(1e5); }, 0,
        0, 0, 1);
    // Enabling manual and then setting the rate: two frequency signals and two configChanged in
    // all.
    row(
        "manual rate, manual on",
        [](VKM58Config &c) {
            c.out().outSyncSetManualGenFreqEnabled(true);
            c.out().outSyncSetManualGenFreq(1e5);
        },
        2, 0, 0, 2);
    // A standard rate change emits one frequency signal and one configChanged.
    row(
        "std rate",
        [](VKM58Config &c) {
            c.out().outSyncSetStdGenFreq(VKM58OutConfig::OutStdGenFreq::Freq96K);
        },
        1, 0, 0, 1);
    // With manual on, the standard rate still counts as a change, but the frequency signals total
    // only one.
    row(
        "std rate while manual",
        [](VKM58Config &c) {
            c.out().outSyncSetManualGenFreqEnabled(true);
            c.out().outSyncSetStdGenFreq(VKM58OutConfig::OutStdGenFreq::Freq96K);
        },
        1, 0, 0, 2);
    // Range 1 on channel 3 gives one range signal, whose arguments the test reads as -1 V and 1 V.
    row(
        "range", [](VKM58Config &c) { c.out().outDacSetChRangeNum(3, 1); }, 0, 1, 0, 1);
    // Setting the range a channel already has emits nothing at all.
    row(
        "same range", [](VKM58Config &c) { c.out().outDacSetChRangeNum(3, 0); }, 0, 0, 0, 0);
    // Turning synchronous generation on is the only row expected to emit the sync enable signal.
    row(
        "sync mode", [](VKM58Config &c) { c.out().outSetSyncGenModeEnabled(true); }, 0, 0, 1, 1);
    // Hard source, echo, input mode and start mode each change the document once and emit no
    // output signal.
    row(
        "hard source", [](VKM58Config &c) { c.out().outDacChSetHardSourceNumber(2, 3); }, 0, 0, 0,
        1);
    row(
        "echo", [](VKM58Config &c) { c.out().outSyncSetEchoEnabled(true); }, 0, 0, 0, 1);
    row(
        "in mode", [](VKM58Config &c) { c.in().inSetMode(VKM58InConfig::InMode::DI2DI1); }, 0, 0, 0,
        1);
    row(
        "start mode",
        [](VKM58Config &c) { c.sync().setSyncStartMode(VKM58SyncConfig::SyncStartMode::Slave); }, 0,
        0, 0, 1);
}

void tst_Vkm58Config::setterNotifications()
{
    QFETCH(Setter, setter);
    QFETCH(int, freqSignals);
    QFETCH(int, rangeSignals);
    QFETCH(int, syncEnableSignals);
    QFETCH(int, changes);

    VKM58Config cfg;
    QSignalSpy freq(&cfg.out(), &DevOutSyncConfig::outDacChConfiguredFreqChanged);
    QSignalSpy range(&cfg.out(), &DevOutConfig::outDacChRangeChanged);
    QSignalSpy syncEn(&cfg.out(), &DevOutConfig::outDacChSyncEnableStateChanged);
    QSignalSpy changed(&cfg, &DeviceConfig::configChanged);
    setter(cfg);
    QCOMPARE(freq.count(), freqSignals);
    QCOMPARE(range.count(), rangeSignals);
    QCOMPARE(syncEn.count(), syncEnableSignals);
    QCOMPARE(changed.count(), changes);
    // Only the range row reaches here; arguments 1 and 2 are the new range's minimum and maximum.
    if (rangeSignals > 0) {
        QCOMPARE(range.at(0).at(1).toDouble(), -1.);
        QCOMPARE(range.at(0).at(2).toDouble(), 1.);
    }
}

void tst_Vkm58Config::manualRateFuzzyCompare()
{
    VKM58Config cfg;
    QSignalSpy changed(&cfg, &DeviceConfig::configChanged);
    // A relative difference of 1e-14 counts as the same rate, so no change is reported.
    cfg.out().outSyncSetManualGenFreq(192000. * (1 + 1e-14));
    QCOMPARE(changed.count(), 0);
    // Half a hertz above 192000 is a real change.
    cfg.out().outSyncSetManualGenFreq(192000.5);
    QCOMPARE(changed.count(), 1);
}

void tst_Vkm58Config::achievableRate()
{
    VKM58Config cfg;
    cfg.out().outSyncSetManualGenFreqEnabled(true);
    cfg.out().outSyncSetManualGenFreq(100000);
    // update() turns the asked rate into the achievable one that outSyncGenFreq reads next.
    cfg.update();
    // 18.432 MHz / 184, the divider nearest to 184.32.
    QCOMPARE(cfg.out().outSyncGenFreq(), 18432000. / 184);
    // The configured rate stays at the 100000 asked for, not at the achievable rate.
    QCOMPARE(cfg.out().outSyncConfiguredGenFreq(), 100000.);
    // The standard rate changes the document but not the rate asked for while manual is on.
    cfg.out().outSyncSetStdGenFreq(VKM58OutConfig::OutStdGenFreq::Freq48K);
    QCOMPARE(cfg.out().outSyncConfiguredGenFreq(), 100000.);
    cfg.out().outSyncSetManualGenFreqEnabled(false);
    cfg.update();
    // With manual off again, the rate is the standard 48000 set while manual was on.
    QCOMPARE(cfg.out().outSyncGenFreq(), 48000.);
}

void tst_Vkm58Config::jsonRoundTrip()
{
    // Sets nearly every saved field to a value other than its default, so the round trip proves
    // each one.
    VKM58Config cfg;
    cfg.out().outSyncSetManualGenFreqEnabled(true);
    cfg.out().outSyncSetManualGenFreq(62500);
    cfg.out().outSyncSetStdGenFreq(VKM58OutConfig::OutStdGenFreq::Freq96K);
    cfg.out().outSetSyncGenModeEnabled(true);
    cfg.out().outDacSetChRangeNum(7, 1);
    cfg.out().outDacChSetHardSourceNumber(2, 3);
    cfg.out().outDacChSetHardSourceOutput(2, VKM58OutConfig::HardSrcOutput::Cos);
    cfg.out().outDacSetDataFormat(VKM58OutConfig::OutDataFormat::Fmt20);
    cfg.out().outDacSetGenRawCodeMode(true);
    cfg.out().outDacSetAfcCorEnabled(false);
    cfg.out().outSyncSetPeriodicStatusEnabled(false);
    cfg.out().outSyncSetEchoEnabled(true);
    cfg.out().outSyncSetEchoChannel(5);
    cfg.out().outSyncSetRamMode(DevOutSyncConfig::OutSyncRamMode::Stream);
    cfg.sync().setSyncStartMode(VKM58SyncConfig::SyncStartMode::Slave);
    cfg.sync().setSyncSlaveSource(VKM58SyncConfig::SyncSlaveSrc::Di2Fall);
    cfg.in().inSetMode(VKM58InConfig::InMode::DI2);
    cfg.in().inSetDivPow(4);

    QJsonObject doc;
    cfg.save(doc);
    // The output settings sit under Out, then Dev, in the document.
    const QJsonObject dev = doc.value("Out").toObject().value("Dev").toObject();
    QCOMPARE(dev.value("OutFreq").toObject().value("StdVal").toString(), QStringLiteral("96K"));
    QCOMPARE(dev.value("DacDataFmt").toString(), QStringLiteral("20"));
    // Every channel gets an entry, eight for the default type, not only the changed ones.
    QCOMPARE(dev.value("DacChannels").toArray().size(), 8);
    QCOMPARE(dev.value("DacChannels").toArray().at(2).toObject().value("HardSrcOut").toString(),
             QStringLiteral("cos"));
    QCOMPARE(doc.value("VKM58Sync").toObject().value("SlaveSrc").toString(),
             QStringLiteral("di2_fall"));
    // The input settings are the application's to set each time; they are never saved.
    QVERIFY(!QJsonDocument(doc).toJson().contains("DI2"));

    VKM58Config back;
    QSignalSpy changed(&back, &DeviceConfig::configChanged);
    // Loading the whole document reports a single change, however many fields it sets.
    back.load(doc);
    QCOMPARE(changed.count(), 1);
    QVERIFY(back.out().outSyncManualGenFreqEnabled());
    QCOMPARE(back.out().outSyncManualGenFreq(), 62500.);
    QCOMPARE(back.out().outSyncStdGenFreq(), VKM58OutConfig::OutStdGenFreq::Freq96K);
    QVERIFY(back.out().outSyncGenModeEnabled());
    QCOMPARE(back.out().outDacChRangeNum(7), 1);
    QCOMPARE(back.out().outDacChHardSourceNumber(2), 3);
    QCOMPARE(back.out().outDacChHardSourceOutput(2), VKM58OutConfig::HardSrcOutput::Cos);
    QCOMPARE(back.out().outDacDataFormat(), VKM58OutConfig::OutDataFormat::Fmt20);
    QVERIFY(back.out().outDacGenRawCodeMode());
    QVERIFY(!back.out().outDacAfcCorEnabled());
    QVERIFY(!back.out().outSyncPeriodicStatusEnabled());
    QVERIFY(back.out().outSyncEchoEnabled());
    QCOMPARE(back.out().outSyncEchoChannel(), 5);
    QCOMPARE(back.out().outSyncRamMode(), DevOutSyncConfig::OutSyncRamMode::Stream);
    QCOMPARE(back.sync().syncStartMode(), VKM58SyncConfig::SyncStartMode::Slave);
    QCOMPARE(back.sync().syncSlaveSource(), VKM58SyncConfig::SyncSlaveSrc::Di2Fall);
    // The input mode stays at its default because the document does not carry it.
    QCOMPARE(back.in().inMode(), VKM58InConfig::InMode::Disabled);
    // load recomputes the rate with no update() call: 18432000 / 62500 is 294.912, so the divider
    // is 295.
    QCOMPARE(back.out().outSyncGenFreq(), 18432000. / 295);
}

void tst_Vkm58Config::jsonEdgeCases()
{
    VKM58Config cfg;
    QJsonObject doc;
    cfg.save(doc);
    QJsonObject out = doc.value("Out").toObject();
    QJsonObject dev = out.value("Dev").toObject();
    // An automatic data format is saved as an empty text.
    QCOMPARE(dev.value("DacDataFmt").toString(), QString()); // format chosen by the mode
    // Three channel entries change channels 0 to 2 only; unknown texts read as value 0.
    QJsonArray channels;
    for (int i = 0; i < 3; ++i)
        channels.append(QJsonObject{{"RangeNum", 1}, {"HardSrcNum", i}, {"HardSrcOut", "cos"}});
    dev["DacChannels"] = channels;
    dev["OutFreq"] = QJsonObject{{"StdVal", "7K"}};
    dev["DacDataFmt"] = "99";
    out["Dev"] = dev;
    doc["Out"] = out;
    doc["VKM58Sync"] = QJsonObject{{"StartMode", "whatever"}};

    VKM58Config back;
    // Set before loading, to show which values the document overrides and which it leaves.
    back.out().outDacSetChRangeNum(5, 1);
    back.sync().setSyncStartMode(VKM58SyncConfig::SyncStartMode::Master);
    back.load(doc);
    // Channel 2 takes the document's range and source number.
    QCOMPARE(back.out().outDacChRangeNum(2), 1);
    QCOMPARE(back.out().outDacChHardSourceNumber(2), 2);
    QCOMPARE(back.out().outDacChRangeNum(5), 1); // beyond the array: kept
    // Channel 3 lies beyond the three entries and keeps its default range 0.
    QCOMPARE(back.out().outDacChRangeNum(3), 0);
    // The unknown texts for rate, format and start mode all give the first value of their
    // enumeration.
    QCOMPARE(back.out().outSyncStdGenFreq(), VKM58OutConfig::OutStdGenFreq::Freq192K);
    QCOMPARE(back.out().outDacDataFormat(), VKM58OutConfig::OutDataFormat::Auto);
    // The Master set before load is replaced, not kept, when the text is unknown.
    QCOMPARE(back.sync().syncStartMode(), VKM58SyncConfig::SyncStartMode::Int);
    // OutFreq names no manual rate here, and the manual rate reads 192000.
    QCOMPARE(back.out().outSyncManualGenFreq(), 192000.);
}

void tst_Vkm58Config::externalStart()
{
    VKM58Config cfg;
    cfg.sync().setSyncStartMode(VKM58SyncConfig::SyncStartMode::Slave);
    // Slave start alone does not make the start external.
    QVERIFY(!cfg.out().outSyncExternalStart()); // synchronous generation off
    cfg.out().outSetSyncGenModeEnabled(true);
    // External start needs synchronous generation on together with a start mode other than Int.
    QVERIFY(cfg.out().outSyncExternalStart());
    cfg.sync().setSyncStartMode(VKM58SyncConfig::SyncStartMode::Int);
    QVERIFY(!cfg.out().outSyncExternalStart());
}

void tst_Vkm58Config::cloneIsDeep()
{
    VKM58Config cfg;
    cfg.out().outSetSyncGenModeEnabled(true);
    cfg.sync().setSyncStartMode(VKM58SyncConfig::SyncStartMode::Master);
    std::unique_ptr<DeviceConfig> copy(cfg.clone());
    auto *c = static_cast<VKM58Config *>(copy.get());
    // Master with synchronous generation on counts as an external start.
    QVERIFY(c->out().outSyncExternalStart()); // reads the copy's own sync part
    cfg.sync().setSyncStartMode(VKM58SyncConfig::SyncStartMode::Int);
    // Changing the original's start mode leaves the copy's answer unchanged.
    QVERIFY(c->out().outSyncExternalStart());
    QSignalSpy changed(c, &DeviceConfig::configChanged);
    c->sync().setSyncStartMode(VKM58SyncConfig::SyncStartMode::Slave);
    // The copy's own parts report changes through the copy's configChanged.
    QCOMPARE(changed.count(), 1);
    // The copy carries its three configuration interfaces.
    QCOMPARE(c->configIfaces().size(), 3);
}

QTEST_GUILESS_MAIN(tst_Vkm58Config)
#include "tst_vkm58config.moc"
