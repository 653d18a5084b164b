/*
 * Exercises the synchronous output part of a test device configuration, reached through
 * TestOutConfig::out(). Setters are driven while QSignalSpy counts the per-channel signals and the
 * document-wide configChanged. The part is saved to JSON under "Out" then "Sync" and loaded back
 * from hand-written objects, and the device type info is swapped to resize the channel arrays. The
 * DevInDigConfig part is checked on its own, with local info subclasses.
 */
#include "TestOutDevice.h"

#include "kvaro/out/DevInDigConfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using namespace Kvaro;
using Cfg = DevOutSyncConfig;

// The synchronous output configuration: setters and their signals, the JSON form, and resizing
// to another device model; the digital-input part.
class tst_OutSyncConfig : public QObject
{
    Q_OBJECT

private slots:
    void defaultsFollowTheModel();
    void settersNotifyOnlyOnChange();
    void saveWritesTheDocumentedForm();
    void saveLoadRoundTrip();
    void load_data();
    void load();
    void ramModeOnlyWhenConfigurable();
    void resizeKeepsRemainingChannels();
    void digitalInputPart();
};

// On the test model, a fresh config has 4 DAC channels and 8 lines, cycle RAM mode, a 2000 ms
// preload and 200 ms blocks, disabled channels with the first preset type and RAM generation mode,
// and a range of -10 to 10.
void tst_OutSyncConfig::defaultsFollowTheModel()
{
    TestOutConfig cfg;
    const TestOutSyncPart &p = cfg.out();
    QCOMPARE(p.outSyncDacChCnt(), 4);
    QCOMPARE(p.outSyncDigChCnt(), 8);
    QVERIFY(p.outSyncRamModeConfigurable());
    QCOMPARE(p.outSyncRamMode(), Cfg::OutSyncRamMode::Cycle);
    QCOMPARE(p.outSyncPreloadSignalTimeMs(), 2000);
    QCOMPARE(p.outSyncSendSignalBlockTimeMs(), 200);
    QVERIFY(!p.outSyncGenLastPointRequired());
    QVERIFY(!p.outSyncStreamLoadStopAtSignalEnd());
    QVERIFY(!p.outSyncDacChEnabled(0));
    QCOMPARE(p.outSyncDacPreset(0).type, Cfg::PresetType::First);
    QCOMPARE(p.outSyncDacChGenMode(0), Cfg::OutSyncChGenMode::Ram);
    QCOMPARE(p.outDacChRangeMaxVal(0), 10.0);
    QCOMPARE(p.outDacChRangeMinVal(0), -10.0);
    QCOMPARE(p.cfgIfaceName(), QStringLiteral("Out"));
}

// A setter given the value already held emits nothing. Each real change emits its own signal and
// one configChanged, except presets, which are stored and announced on every call.
void tst_OutSyncConfig::settersNotifyOnlyOnChange()
{
    TestOutConfig cfg;
    TestOutSyncPart &p = cfg.out();
    QSignalSpy docChanged(&cfg, &DeviceConfig::configChanged);
    QSignalSpy enableChanged(&p, &DevOutConfig::outDacChSyncEnableStateChanged);
    QSignalSpy chChanged(&p, &DevOutConfig::outDacChConfigChanged);
    QSignalSpy digEnable(&p, &DevOutConfig::outDigChSyncEnableStateChanged);

    p.outSyncDacSetChEnabled(1, false); // already false
    p.outSyncSetPreloadSignalTimeMs(2000);
    p.outSyncSetRamMode(Cfg::OutSyncRamMode::Cycle);
    QCOMPARE(docChanged.count(), 0);

    p.outSyncDacSetChEnabled(1, true);
    QCOMPARE(enableChanged.count(), 1);
    QCOMPARE(enableChanged.at(0), (QList<QVariant>{1, true}));
    QCOMPARE(chChanged.count(), 1);
    QCOMPARE(docChanged.count(), 1);

    p.outSyncDacSetChGenMode(1, Cfg::OutSyncChGenMode::Hard);
    QCOMPARE(chChanged.count(), 2);
    QCOMPARE(docChanged.count(), 2);

    p.outSyncDacSetPreset(1, {Cfg::PresetType::SpecVal, 2.5}); // stored without comparing
    p.outSyncDacSetPreset(1, {Cfg::PresetType::SpecVal, 2.5});
    // The two identical presets give two document changes (2 to 4) but no outDacChConfigChanged,
    // since presets have no per-channel signal here.
    QCOMPARE(docChanged.count(), 4);
    QCOMPARE(chChanged.count(), 2);

    p.outSyncDigSetChEnabled(3, true);
    QCOMPARE(digEnable.count(), 1);
    p.outSyncSetSendSignalBockTimeMs(50);
    p.outSyncSetGenLastPointRequred(true);
    p.outSyncSetStreamLoadStopAtSignalEnd(true);
    p.outSyncSetRamMode(Cfg::OutSyncRamMode::Stream);
    // 4 earlier changes, plus the line enable, block time, last point flag, stop-at-end flag and
    // RAM mode, give 9.
    QCOMPARE(docChanged.count(), 9);

    QSignalSpy freqChanged(&p, &DevOutSyncConfig::outDacChConfiguredFreqChanged);
    QSignalSpy rangeChanged(&p, &DevOutConfig::outDacChRangeChanged);
    // Each notify re-emits its channel signal and also outDacChConfigChanged, raising that count
    // from 2 to 4. The range signal carries the channel, the minimum and the maximum.
    p.notifyDacChFreqChanged(2);
    p.notifyDacChRangeChanged(2);
    QCOMPARE(freqChanged.count(), 1);
    QCOMPARE(rangeChanged.at(0), (QList<QVariant>{2, -10.0, 10.0}));
    QCOMPARE(chChanged.count(), 4);
}

void tst_OutSyncConfig::saveWritesTheDocumentedForm()
{
    TestOutConfig cfg;
    TestOutSyncPart &p = cfg.out();
    p.outSyncDacSetChEnabled(0, true);
    p.outSyncDacSetChEnabled(1, true);
    p.setSyncModeOff(1); // enabled but not in synchronous mode: saved as not enabled
    p.outSyncDacSetChGenMode(0, Cfg::OutSyncChGenMode::Hard);
    p.outSyncDacSetPreset(0, {Cfg::PresetType::NotChange, 1.5});
    p.outSyncDigSetPreset(2, {Cfg::PresetType::SpecVal, 1});
    p.outSyncSetRamMode(Cfg::OutSyncRamMode::Stream);
    QJsonObject doc;
    cfg.save(doc);
    // The part is stored under its interface name "Out", and its synchronous settings under
    // "Sync".
    const QJsonObject sync = doc.value("Out").toObject().value("Sync").toObject();
    const QJsonArray dac = sync.value("DacChannels").toArray();
    QCOMPARE(dac.size(), 4);
    const QJsonObject ch0 = dac.at(0).toObject();
    QCOMPARE(ch0.value("Enabled").toBool(), true);
    QCOMPARE(ch0.value("GenMode").toString(), QStringLiteral("hard"));
    QCOMPARE(ch0.value("Preset").toObject().value("Type").toString(), QStringLiteral("notchange"));
    QCOMPARE(ch0.value("Preset").toObject().value("Value").toDouble(), 1.5);
    QCOMPARE(dac.at(1).toObject().value("Enabled").toBool(), false);
    const QJsonArray dig = sync.value("DoutChannels").toArray();
    QCOMPARE(dig.size(), 8);
    QVERIFY(!dig.at(2).toObject().contains("GenMode")); // lines offer no choice on this model
    QCOMPARE(dig.at(2).toObject().value("Preset").toObject().value("Type").toString(),
             QStringLiteral("specval"));
    QCOMPARE(sync.value("PreloadSigTime").toInt(), 2000);
    QCOMPARE(sync.value("SendSigBlockTime").toInt(), 200);
    // A default of true makes a missing key fail the check instead of passing as false.
    QCOMPARE(sync.value("StreamLastPtReq").toBool(true), false);
    QCOMPARE(sync.value("StreamLoadStopAtSigEnd").toBool(true), false);
    QCOMPARE(sync.value("OutSyncRamMode").toString(), QStringLiteral("stream"));
}

void tst_OutSyncConfig::saveLoadRoundTrip()
{
    TestOutConfig cfg;
    TestOutSyncPart &p = cfg.out();
    p.outSyncDacSetChEnabled(3, true);
    p.outSyncDacSetPreset(3, {Cfg::PresetType::SpecVal, -4.25});
    p.outSyncDigSetChEnabled(7, true);
    p.outSyncDigSetPreset(7, {Cfg::PresetType::SpecVal, 1});
    p.outSyncSetPreloadSignalTimeMs(750);
    p.outSyncSetSendSignalBockTimeMs(30);
    p.outSyncSetGenLastPointRequred(true);
    p.outSyncSetStreamLoadStopAtSignalEnd(true);
    p.outSyncSetRamMode(Cfg::OutSyncRamMode::Stream);
    QJsonObject doc;
    cfg.save(doc);

    TestOutConfig loaded;
    QSignalSpy changed(&loaded, &DeviceConfig::configChanged);
    loaded.load(doc);
    // Loading a whole document announces one configChanged, not one per field.
    QCOMPARE(changed.count(), 1);
    const TestOutSyncPart &l = loaded.out();
    QVERIFY(l.outSyncDacChEnabled(3));
    QVERIFY(!l.outSyncDacChEnabled(0));
    QCOMPARE(l.outSyncDacPreset(3).value, -4.25);
    QCOMPARE(l.outSyncDacPreset(3).type, Cfg::PresetType::SpecVal);
    QVERIFY(l.outSyncDigChEnabled(7));
    QCOMPARE(l.outSyncDigPreset(7).value, 1);
    QCOMPARE(l.outSyncPreloadSignalTimeMs(), 750);
    QCOMPARE(l.outSyncSendSignalBlockTimeMs(), 30);
    QVERIFY(l.outSyncGenLastPointRequired());
    QVERIFY(l.outSyncStreamLoadStopAtSignalEnd());
    QCOMPARE(l.outSyncRamMode(), Cfg::OutSyncRamMode::Stream);
}

void tst_OutSyncConfig::load_data()
{
    // The remaining columns hold the state expected after loading. The preset type and generation
    // mode are enum values cast to int, with 0 for the first enumerator.
    QTest::addColumn<QByteArray>("sync"); // the "Sync" object
    QTest::addColumn<QList<bool>>("dacEnabled");
    QTest::addColumn<int>("ch0Preset");
    QTest::addColumn<int>("ch0GenMode");
    QTest::addColumn<int>("preloadMs");
    QTest::addColumn<int>("blockMs");

    // Channel 3 starts enabled in every row.
    QTest::newRow("shorter array leaves the rest")
        << QByteArray(R"({"DacChannels":[{"Enabled":true}]})")
        << QList<bool>{true, false, false, true} << 0 << 0 << 2000 << 200;
    // Entries past the fourth are ignored. Entries 0, 2 and 3 exist but lack "Enabled", so they
    // read as false, which clears the channel 3 set before loading.
    QTest::newRow("longer array read up to the channel count")
        << QByteArray(
               R"({"DacChannels":[{},{"Enabled":true},{},{},{"Enabled":true},{"Enabled":true}]})")
        << QList<bool>{false, true, false, false} << 0 << 0 << 2000 << 200;
    // Unrecognised texts give enumerator 0 instead of failing the load.
    QTest::newRow("unknown texts read as the first value")
        << QByteArray(R"({"DacChannels":[{"GenMode":"warp","Preset":{"Type":"zzz","Value":3}}]})")
        << QList<bool>{false, false, false, true} << 0 << 0 << 2000 << 200;
    // In these rows "hard" gives generation mode 1 and "notchange" gives preset type 2.
    QTest::newRow("known texts") << QByteArray(
        R"({"DacChannels":[{"GenMode":"hard","Preset":{"Type":"notchange"}}],)"
        R"("PreloadSigTime":300,"SendSigBlockTime":40})")
                                 << QList<bool>{false, false, false, true} << 2 << 1 << 300 << 40;
    // Values of the wrong JSON type leave the current settings in place.
    QTest::newRow("malformed values")
        << QByteArray(R"({"DacChannels":"nope","DoutChannels":[3,"x"],"PreloadSigTime":"long"})")
        << QList<bool>{false, false, false, true} << 0 << 0 << 2000 << 200;
    // Negative times are rejected, so the 2000 and 200 ms defaults stay.
    QTest::newRow("negative times keep the defaults")
        << QByteArray(R"({"PreloadSigTime":-5,"SendSigBlockTime":-1})")
        << QList<bool>{false, false, false, true} << 0 << 0 << 2000 << 200;
}

// Saves a document with channel 3 enabled, then replaces "Out" with only the row's "Sync" object.
// A field the row leaves out then shows whether loading keeps the current value or resets it.
void tst_OutSyncConfig::load()
{
    QFETCH(QByteArray, sync);
    QFETCH(QList<bool>, dacEnabled);
    QFETCH(int, ch0Preset);
    QFETCH(int, ch0GenMode);
    QFETCH(int, preloadMs);
    QFETCH(int, blockMs);

    TestOutConfig cfg;
    cfg.out().outSyncDacSetChEnabled(3, true);
    QJsonObject doc;
    cfg.save(doc);
    QJsonObject out;
    out.insert("Sync", QJsonDocument::fromJson(sync).object());
    doc.insert("Out", out);
    cfg.load(doc);
    const TestOutSyncPart &p = cfg.out();
    for (int ch = 0; ch < 4; ++ch)
        QCOMPARE(p.outSyncDacChEnabled(ch), dacEnabled.at(ch));
    QCOMPARE(static_cast<int>(p.outSyncDacPreset(0).type), ch0Preset);
    QCOMPARE(static_cast<int>(p.outSyncDacChGenMode(0)), ch0GenMode);
    QCOMPARE(p.outSyncPreloadSignalTimeMs(), preloadMs);
    QCOMPARE(p.outSyncSendSignalBlockTimeMs(), blockMs);
}

void tst_OutSyncConfig::ramModeOnlyWhenConfigurable()
{
    class FixedModeInfo : public TestOutInfo
    {
    public:
        FixedModeInfo()
            : TestOutInfo(1, 0, false)
        {}
        bool outSyncRamModeIsConfigurable() const override { return false; }
        bool outSyncDacChGenModeIsConfigurable() const override { return false; }
    } info;
    // Built straight from the info rather than through a document, so save writes "Sync" at the
    // top of obj.
    TestOutSyncPart p(&info);
    p.outSyncSetRamMode(Cfg::OutSyncRamMode::Stream);
    p.outSyncDacSetChGenMode(0, Cfg::OutSyncChGenMode::Hard);
    QJsonObject obj;
    p.save(obj);
    const QJsonObject sync = obj.value("Sync").toObject();
    QVERIFY(!sync.contains("OutSyncRamMode"));
    QVERIFY(!sync.value("DacChannels").toArray().at(0).toObject().contains("GenMode"));
    QVERIFY(!sync.contains("DoutChannels")); // no lines on this model

    TestOutSyncPart q(&info);
    QJsonObject in{
        {"Sync", QJsonObject{{"OutSyncRamMode", "stream"},
                             {"DacChannels", QJsonArray{QJsonObject{{"GenMode", "hard"}}}}}}};
    q.load(in);
    // Load ignores keys for settings the model cannot configure, so the defaults remain.
    QCOMPARE(q.outSyncRamMode(), Cfg::OutSyncRamMode::Cycle);
    QCOMPARE(q.outSyncDacChGenMode(0), Cfg::OutSyncChGenMode::Ram);
}

void tst_OutSyncConfig::resizeKeepsRemainingChannels()
{
    TestOutConfig cfg;
    TestOutSyncPart &p = cfg.out();
    p.outSyncDacSetChEnabled(1, true);
    p.outSyncDacSetChEnabled(3, true);
    p.outSyncDigSetPreset(0, {Cfg::PresetType::SpecVal, 1});
    p.outSyncUpdateDevInfo(*TestOutTypeInfo::mod2().out());
    QCOMPARE(p.outSyncDacChCnt(), 2);
    QCOMPARE(p.outSyncDigChCnt(), 4);
    QVERIFY(p.outSyncDacChEnabled(1));
    QCOMPARE(p.outSyncDigPreset(0).type, Cfg::PresetType::SpecVal);

    // Through the document, as a device does when its type becomes known.
    cfg.updateDevTypeInfo(&TestOutTypeInfo::mod4());
    // Growing back adds fresh channels: channel 3 comes back disabled because its setting went
    // with the shrink.
    QCOMPARE(p.outSyncDacChCnt(), 4);
    QVERIFY(p.outSyncDacChEnabled(1));
    QVERIFY(!p.outSyncDacChEnabled(3)); // dropped before, new now

    // A copy keeps both the channel settings and the channel count.
    TestOutConfig copy(cfg);
    QVERIFY(copy.out().outSyncDacChEnabled(1));
    QCOMPARE(copy.out().outSyncDacChCnt(), 4);
}

void tst_OutSyncConfig::digitalInputPart()
{
    class TwoLines : public DevInDigInfo
    {
    public:
        int inDigChannelsCnt() const override { return 2; }
        bool inDigChAviable(int ch) const override { return ch == 0; }
    } twoLines;
    class Plain : public DevInDigInfo
    {
    public:
        // Without an override of inDigChAviable, every one of the 4 lines counts as available.
        int inDigChannelsCnt() const override { return 4; }
    } plain;

    class Part : public DevInDigConfig
    {
    public:
        using DevInDigConfig::DevInDigConfig;
        // Counts protUpdateInfo calls, showing that inDigUpdateDevInfo goes through the protected
        // hook.
        int updates = 0;

    protected:
        void protUpdateInfo(const DeviceTypeInfo *info) override
        {
            DevInDigConfig::protUpdateInfo(info);
            ++updates;
        }
    };

    Part part(&plain);
    QCOMPARE(part.cfgIfaceName(), QStringLiteral("InDig"));
    for (int ch = 0; ch < 4; ++ch)
        QVERIFY(part.inDigChAvailable(ch));
    Part other(&twoLines);
    QVERIFY(other.inDigChAvailable(0));
    QVERIFY(!other.inDigChAvailable(1));
    Part copy(other);
    // A copy refers to the same info object as its source.
    QVERIFY(copy.inDigInfo() == &twoLines);

    // Given the whole type info, the part takes its digin() piece. Passing nullptr clears the
    // info.
    part.inDigUpdateDevInfo(&TestOutTypeInfo::mod4());
    QVERIFY(part.inDigInfo() == TestOutTypeInfo::mod4().digin());
    QCOMPARE(part.updates, 1);
    part.inDigUpdateDevInfo(nullptr);
    QVERIFY(!part.inDigInfo());
}

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is defined in this file.
QTEST_GUILESS_MAIN(tst_OutSyncConfig)
#include "tst_outsyncconfig.moc"
