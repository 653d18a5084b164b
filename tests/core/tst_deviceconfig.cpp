/*
 * Tests DeviceConfig on its own. The tests cover which parts a document lists and in what order,
 * that copies own their parts, how many change notifications setters and loads produce, how save
 * merges into an existing JSON object, how load reacts to a wrong device type or malformed values,
 * the update, type, device and parent hooks, and the spelling of the standard configuration keys.
 * The local Kvaro part classes report only a name, and most of them link themselves as standard
 * parts when constructed. FullConfig returns one of each through the accessor overrides. The
 * helpers turn part lists and log signals into string lists for comparison.
 */
#include "TestDevice.h"

#include "kvaro/core/StdConfigKeys.h"
#include "kvaro/log/Log.h"

#include <QJsonArray>
#include <QtTest>

using Kvaro::DeviceConfig;
using Kvaro::DeviceConfigIface;
using Kvaro::Log;
using Kvaro::LogMessage;

// Stand-ins for the standard part classes, which live in libraries this test does not link.
// DevAdcICPConfig deliberately never links itself.
namespace Kvaro {
class NamedPart : public DeviceConfigIface
{
public:
    explicit NamedPart(const QString &name)
        : m_name(name)
    {}
    QString cfgIfaceName() const override { return m_name; }

private:
    QString m_name;
};

class DevAdcConfig : public NamedPart
{
public:
    DevAdcConfig()
        : NamedPart(QStringLiteral("Adc"))
    {
        // Members are constructed before a document's constructor body runs, so this link has
        // happened by the time FullConfig calls init().
        DeviceConfig::linkStdPart<DevAdcConfig>();
    }
};
class DevAdcICPConfig : public NamedPart
{
public:
    DevAdcICPConfig()
        : NamedPart(QStringLiteral("ICP"))
    {}
};
class DevOutConfig : public NamedPart
{
public:
    DevOutConfig()
        : NamedPart(QStringLiteral("Out"))
    {
        DeviceConfig::linkStdPart<DevOutConfig>();
    }
};
// It shares the "Out" name and is an output part, so one member can back both output accessors.
class DevOutSyncConfig : public DevOutConfig
{};
class DevInDigConfig : public NamedPart
{
public:
    DevInDigConfig()
        : NamedPart(QStringLiteral("InDig"))
    {
        DeviceConfig::linkStdPart<DevInDigConfig>();
    }
};
class DevSyncMarksGenConfig : public NamedPart
{
public:
    DevSyncMarksGenConfig()
        : NamedPart(QStringLiteral("SyncMarksGen"))
    {
        DeviceConfig::linkStdPart<DevSyncMarksGenConfig>();
    }
};
class DevSyncMarksRecvConfig : public NamedPart
{
public:
    DevSyncMarksRecvConfig()
        : NamedPart(QStringLiteral("SyncMarksRecv"))
    {
        DeviceConfig::linkStdPart<DevSyncMarksRecvConfig>();
    }
};
} // namespace Kvaro

namespace {

// A document with every kind of standard part. The synchronisation-mark generation part is also
// registered by hand, as the crate's document does, and the output part is returned by both
// output accessors, as the module's document does.
class FullConfig : public DeviceConfig
{
    Q_OBJECT

public:
    explicit FullConfig(bool withIcp = false)
        : m_withIcp(withIcp)
    {
        // Manual parts are registered in this order, and they head the part list in the same
        // order.
        addManualConfigIface(&m_manual);
        addManualConfigIface(&m_syncGen);
        init();
    }
    FullConfig(const FullConfig &other)
        : DeviceConfig(other)
        , m_withIcp(other.m_withIcp)
    {
        addManualConfigIface(&m_manual);
        addManualConfigIface(&m_syncGen);
        init();
    }
    QString configDevTypeName() const override { return QStringLiteral("Full"); }
    DeviceConfig *clone() const override { return new FullConfig(*this); }

    const Kvaro::DevAdcConfig *adcConfig() const override { return &m_adc; }
    const Kvaro::DevAdcICPConfig *adcICPConfig() const override
    {
        // The ICP part is returned only when asked for. Its class never links itself, so
        // unlinkedPartIsLeftOut expects it to be dropped with a warning.
        return m_withIcp ? &m_icp : nullptr;
    }
    const Kvaro::DevOutConfig *outConfig() const override { return &m_out; }
    const Kvaro::DevOutSyncConfig *outSyncConfig() const override { return &m_out; }
    const Kvaro::DevInDigConfig *inDigConfig() const override { return &m_in; }
    const Kvaro::DevSyncMarksGenConfig *syncMarksGenConfig() const override { return &m_syncGen; }
    const Kvaro::DevSyncMarksRecvConfig *syncMarksRecvConfig() const override
    {
        return &m_syncRecv;
    }

private:
    bool m_withIcp;
    TestPart m_manual;
    Kvaro::DevAdcConfig m_adc;
    Kvaro::DevAdcICPConfig m_icp;
    Kvaro::DevOutSyncConfig m_out;
    Kvaro::DevInDigConfig m_in;
    Kvaro::DevSyncMarksGenConfig m_syncGen;
    Kvaro::DevSyncMarksRecvConfig m_syncRecv;
};

QStringList partNames(const DeviceConfig &cfg)
{
    QStringList names;
    for (const DeviceConfigIface *part : cfg.configIfaces())
        names << part->cfgIfaceName();
    return names;
}

// Drains the spy as LogRecorder does, but keeps only level and text.
QStringList warnings(QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : qAsConst(spy)) {
        const auto msg = args.at(0).value<QSharedPointer<LogMessage>>();
        out << QStringLiteral("%1|%2").arg(msg->level().number()).arg(msg->text());
    }
    spy.clear();
    return out;
}

// For (3, 42) this returns DevTypeName "TestDev", Level 3 and Test {"Value": 42}, which gives load
// and comparison tests a known document.
QJsonObject savedTestConfig(int level, int value)
{
    TestDeviceConfig cfg;
    cfg.setLevel(level);
    cfg.part().setValue(value);
    QJsonObject obj;
    cfg.save(obj);
    return obj;
}

} // namespace

class tst_DeviceConfig : public QObject
{
    Q_OBJECT

private slots:
    void partListOrderAndWiring();
    void unlinkedPartIsLeftOut();
    void clonedPartsBelongToTheClone();
    void oneChangePerSetter();
    void saveKeepsUnrelatedKeys();
    void roundTripEmitsOnce();
    void otherDeviceTypeIsIgnored_data();
    void otherDeviceTypeIsIgnored();
    void hostileValuesKeepTheDocumentConsistent_data();
    void hostileValuesKeepTheDocumentConsistent();
    void updateChain();
    void devTypeInfoAndDevice();
    void parentIsHeldWeakly();
    void stdConfigKeys_data();
    void stdConfigKeys();
};

void tst_DeviceConfig::partListOrderAndWiring()
{
    FullConfig cfg;
    // Hand-registered parts come first, followed by the accessor parts. SyncMarksGen appears once,
    // although it is both registered by hand and returned by an accessor.
    QCOMPARE(partNames(cfg),
             (QStringList{"Test", "SyncMarksGen", "Adc", "Out", "InDig", "SyncMarksRecv"}));
    for (const DeviceConfigIface *part : cfg.configIfaces())
        QCOMPARE(part->devConfig(), &cfg);

    // Saving follows the list; the output part appears once although two accessors return it.
    QJsonObject obj;
    cfg.save(obj);
    // Seven keys: DevTypeName plus one object for each of the six parts.
    QCOMPARE(obj.keys().size(), 7);
    QCOMPARE(obj.value("DevTypeName").toString(), QStringLiteral("Full"));

    // The part registered by hand and returned by an accessor reports a change once.
    QSignalSpy changed(&cfg, &DeviceConfig::configChanged);
    // const_cast lets the test trigger the part's notification directly. Two routes lead to the
    // same part, but the document must report the change only once.
    const_cast<Kvaro::DevSyncMarksGenConfig *>(cfg.syncMarksGenConfig())->notifyConfigChanged();
    QCOMPARE(changed.count(), 1);
}

void tst_DeviceConfig::unlinkedPartIsLeftOut()
{
    // The expectation is set before construction because init() inside the constructor emits the
    // warning.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("adcICPConfig\\(\\) of Full is not linked"));
    FullConfig cfg(true);
    QVERIFY(!partNames(cfg).contains("ICP"));
    QCOMPARE(partNames(cfg).size(), 6);
}

void tst_DeviceConfig::clonedPartsBelongToTheClone()
{
    TestDeviceConfig cfg;
    cfg.setLevel(4);
    cfg.part().setValue(11);
    std::unique_ptr<DeviceConfig> copy(cfg.clone());
    auto &typed = static_cast<TestDeviceConfig &>(*copy);
    QCOMPARE(typed.level(), 4);
    QCOMPARE(typed.part().value(), 11);
    // The copy lists exactly one part, its own, and that part points back to the copy.
    QCOMPARE(typed.configIfaces(), QList<DeviceConfigIface *>{&typed.part()});
    QCOMPARE(typed.part().devConfig(), copy.get());

    // The copy is wired to itself only.
    QSignalSpy original(&cfg, &DeviceConfig::configChanged);
    QSignalSpy copied(copy.get(), &DeviceConfig::configChanged);
    typed.part().setValue(12);
    QCOMPARE(copied.count(), 1);
    QCOMPARE(original.count(), 0);
    QCOMPARE(cfg.part().value(), 11);
}

void tst_DeviceConfig::oneChangePerSetter()
{
    TestDeviceConfig cfg;
    QSignalSpy doc(&cfg, &DeviceConfig::configChanged);
    QSignalSpy part(&cfg.part(), &DeviceConfigIface::configChanged);

    cfg.part().setValue(5);
    QCOMPARE(part.count(), 1);
    QCOMPARE(doc.count(), 1);

    // The equal-value check in setValue stops the notification, so neither signal fires.
    cfg.part().setValue(5); // unchanged: nothing
    QCOMPARE(doc.count(), 1);

    // A document-level setter notifies the document but not the part.
    cfg.setLevel(2);
    QCOMPARE(part.count(), 1);
    QCOMPARE(doc.count(), 2);
}

void tst_DeviceConfig::saveKeepsUnrelatedKeys()
{
    TestDeviceConfig cfg;
    cfg.setLevel(6);
    cfg.part().setValue(8);
    // The object starts with keys the document does not write, plus a stale Test object.
    QJsonObject obj{{"Comment", "keep me"},
                    {"Numbers", QJsonArray{1, 2}},
                    {"Test", QJsonObject{{"Stale", true}, {"Value", 1}}}};
    cfg.save(obj);
    QCOMPARE(obj.value("Comment").toString(), QStringLiteral("keep me"));
    QCOMPARE(obj.value("Numbers").toArray(), (QJsonArray{1, 2}));
    QCOMPARE(obj.value("DevTypeName").toString(), QStringLiteral("TestDev"));
    QCOMPARE(obj.value("Level").toInt(), 6);
    // A part's object is written whole.
    QCOMPARE(obj.value("Test").toObject(), (QJsonObject{{"Value", 8}}));
}

void tst_DeviceConfig::roundTripEmitsOnce()
{
    const QJsonObject obj = savedTestConfig(3, 42);
    TestDeviceConfig fresh;
    QSignalSpy doc(&fresh, &DeviceConfig::configChanged);
    QSignalSpy part(&fresh.part(), &DeviceConfigIface::configChanged);
    fresh.part().calls.clear();

    fresh.load(obj);
    QCOMPARE(fresh.level(), 3);
    QCOMPARE(fresh.part().value(), 42);
    // The part announced its setter and its load; the document spoke once, at the end.
    QCOMPARE(part.count(), 2);
    QCOMPARE(doc.count(), 1);
    QCOMPARE(fresh.part().calls, (QStringList{"load", "update"}));

    QJsonObject again;
    fresh.save(again);
    // Saving the loaded document again reproduces the input exactly.
    QCOMPARE(again, obj);

    // After loading, changes are announced again.
    fresh.part().setValue(1);
    QCOMPARE(doc.count(), 2);
}

void tst_DeviceConfig::otherDeviceTypeIsIgnored_data()
{
    QTest::addColumn<QJsonValue>("typeName");
    QTest::addColumn<QString>("found");
    // found is the type text expected in the warning. It is empty when the key is missing or is
    // not a string.
    QTest::newRow("other type") << QJsonValue("OtherDev") << "OtherDev";
    // The type name is compared case-sensitively, so "testdev" is rejected.
    QTest::newRow("case differs") << QJsonValue("testdev") << "testdev";
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "";
    QTest::newRow("not a string") << QJsonValue(17) << "";
}

void tst_DeviceConfig::otherDeviceTypeIsIgnored()
{
    QFETCH(QJsonValue, typeName);
    QFETCH(QString, found);

    QJsonObject obj = savedTestConfig(9, 99);
    if (typeName.isUndefined())
        obj.remove("DevTypeName");
    else
        obj.insert("DevTypeName", typeName);

    TestDeviceConfig cfg;
    cfg.setLevel(1);
    cfg.part().setValue(2);
    cfg.part().calls.clear();
    QSignalSpy doc(&cfg, &DeviceConfig::configChanged);
    QSignalSpy log(&Log::instance(), &Log::message);

    // On a type mismatch nothing is loaded and no part hook runs, yet configChanged is still
    // emitted once.
    cfg.load(obj);
    QCOMPARE(cfg.level(), 1);
    QCOMPARE(cfg.part().value(), 2);
    QVERIFY(cfg.part().calls.isEmpty());
    QCOMPARE(doc.count(), 1);
    QCOMPARE(warnings(log),
             QStringList{QStringLiteral("3|Found configuration for invalid device type: "
                                        "expected TestDev, found %1")
                             .arg(found)});
}

void tst_DeviceConfig::hostileValuesKeepTheDocumentConsistent_data()
{
    QTest::addColumn<QJsonObject>("doc");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("logged");

    const QString levelWarning
        = QStringLiteral("3|Load config (device TestDev): Level is not a number");
    // With the part missing, Level 4 is still loaded and the part keeps 2. Rows without Level keep
    // 1 and log nothing.
    QTest::newRow("part missing") << QJsonObject{{"DevTypeName", "TestDev"}, {"Level", 4}} << 4 << 2
                                  << QStringList();
    QTest::newRow("part not an object")
        << QJsonObject{{"DevTypeName", "TestDev"}, {"Test", 5}} << 1 << 2 << QStringList();
    QTest::newRow("part value of wrong type")
        << QJsonObject{{"DevTypeName", "TestDev"}, {"Test", QJsonObject{{"Value", "x"}}}} << 1 << 2
        << QStringList();
    // Only the document reports its bad value. reportLoadWarning prefixes the device type, as
    // shown in levelWarning.
    QTest::newRow("level of wrong type") << QJsonObject{{"DevTypeName", "TestDev"},
                                                        {"Level", QJsonArray{1}},
                                                        {"Test", QJsonObject{{"Value", 6}}}}
                                         << 1 << 6 << QStringList{levelWarning};
    // An empty object has no DevTypeName, so it is treated as a wrong type with an empty found
    // text.
    QTest::newRow("empty document")
        << QJsonObject() << 1 << 2
        << QStringList{"3|Found configuration for invalid device type: expected TestDev, found "};
}

void tst_DeviceConfig::hostileValuesKeepTheDocumentConsistent()
{
    QFETCH(QJsonObject, doc);
    QFETCH(int, level);
    QFETCH(int, value);
    QFETCH(QStringList, logged);

    TestDeviceConfig cfg;
    cfg.setLevel(1);
    cfg.part().setValue(2);
    QSignalSpy changed(&cfg, &DeviceConfig::configChanged);
    QSignalSpy log(&Log::instance(), &Log::message);
    cfg.load(doc);
    QCOMPARE(cfg.level(), level);
    QCOMPARE(cfg.part().value(), value);
    // Every load emits exactly one configChanged, even when no value changes.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(warnings(log), logged);
}

void tst_DeviceConfig::updateChain()
{
    TestDeviceConfig cfg;
    cfg.part().calls.clear();
    QSignalSpy updated(&cfg.part(), &DeviceConfigIface::updated);
    QSignalSpy changed(&cfg, &DeviceConfig::configChanged);
    // update() runs the part's update hook and emits its updated signal, but reports no
    // configuration change.
    cfg.update();
    QCOMPARE(cfg.part().calls, QStringList{"update"});
    QCOMPARE(updated.count(), 1);
    QCOMPARE(changed.count(), 0);
}

void tst_DeviceConfig::devTypeInfoAndDevice()
{
    TestDeviceConfig cfg;
    cfg.part().calls.clear();
    cfg.updateDevTypeInfo(&TestTypeInfo::modB());
    QCOMPARE(cfg.part().lastInfo, &TestTypeInfo::modB());
    // Without a type only the document itself hears of it.
    cfg.updateDevTypeInfo(nullptr);
    QCOMPARE(cfg.part().lastInfo, &TestTypeInfo::modB());
    QCOMPARE(cfg.part().calls, QStringList{"info"});

    TestDevice dev;
    cfg.updateDevice(&dev);
    QCOMPARE(cfg.part().lastDevice, &dev);
}

void tst_DeviceConfig::parentIsHeldWeakly()
{
    TestDeviceConfig child;
    auto first = std::make_unique<TestDeviceConfig>();
    TestDeviceConfig second;

    child.setParentConfig(first.get());
    QCOMPARE(child.parentConfig(), first.get());
    QCOMPARE(child.part().lastParent, first.get());
    QCOMPARE(child.parentSeenByHook, first.get());
    // On the first assignment nothing was stored while the hook ran, so the hook runs before the
    // new parent is stored.
    QCOMPARE(child.parentStoredDuringHook, nullptr);

    // The document's hook runs while the old parent is still stored.
    child.setParentConfig(&second);
    QCOMPARE(child.parentStoredDuringHook, first.get());
    // first is set again so that its destruction below affects the child.
    child.setParentConfig(first.get());

    first.reset();
    // The child does not keep the parent alive, and it sees null once the parent is destroyed.
    QCOMPARE(child.parentConfig(), nullptr);
}

void tst_DeviceConfig::stdConfigKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    using K = Kvaro::StdConfigKeys;
    // Each row pairs a key accessor with the exact text that stored documents use.
    const QList<QPair<QString, QString>> rows = {
        {K::ID(), "ID"},
        {K::enabled(), "Enabled"},
        {K::type(), "Type"},
        {K::value(), "Value"},
        {K::serialNumber(), "Serial"},
        {K::version(), "Version"},
        {K::mcuVer(), "McuVer"},
        {K::mcuVerStr(), "McuVerStr"},
        {K::pldVer(), "PldVer"},
        {K::fpgaVer(), "FpgaVer"},
        {K::fpgaVerStr(), "FpgaVerStr"},
        {K::boardRev(), "BoardRev"},
        {K::ipcExtBwLF(), "ICPExtBwLF"},
        {K::dev(), "Dev"},
        {K::channel(), "Channel"},
        {K::mode(), "Mode"},
        {K::rangeNum(), "RangeNum"},
        {K::freq(), "Freq"},
        {K::acMode(), "AcMode"},
        {K::adcFreq(), "AdcFreq"},
        {K::adcFreqCode(), "AdcFreqCode"},
        {K::adcDataFmt(), "AdcDataFmt"},
        {K::iSrcValue(), "ISrcValue"},
        {K::phaseCorEn(), "PhaseCor"},
        {K::pullups(), "Pullups"},
        {K::outFreq(), "OutFreq"},
        {K::syncModeEn(), "SyncModeEn"},
        {K::syncMode(), "SyncMode"},
        {K::dacDataFmt(), "DacDataFmt"},
        {K::points(), "Points"},
        {K::steps(), "Steps"},
        {K::signal(), "Signal"},
        {K::timeMs(), "TimeMS"},
        {K::marks(), "Marks"},
        {K::markStart(), "Start"},
        {K::markSecond(), "Second"},
        {K::syncStartMode(), "SyncStartMode"},
        {K::syncConvMode(), "SyncConvMode"},
        {K::channels(), "Channels"},
        {K::dacChannels(), "DacChannels"},
        {K::doutChannels(), "DoutChannels"},
        {K::outputs(), "Outputs"},
        {K::dac(), "DAC"},
        {K::dout(), "DOUT"},
        {K::ipv4Addr(), "IPv4Addr"},
        {K::conTout(), "ConTout"},
    };
    for (const auto &row : rows)
        QTest::newRow(qPrintable(row.second)) << row.first << row.second;
}

// Stored documents contain these strings; a changed spelling would orphan them.
void tst_DeviceConfig::stdConfigKeys()
{
    QFETCH(QString, key);
    QFETCH(QString, expected);
    // QString comparison is exact and case-sensitive, so a change in case also fails.
    QCOMPARE(key, expected);
}

// Provides main() with a QCoreApplication. The moc include covers FullConfig and the test class.
QTEST_GUILESS_MAIN(tst_DeviceConfig)
#include "tst_deviceconfig.moc"
