/*
 * Exercises the signal-kind registry as a Qt data-driven test. It checks that the singleton lists
 * ten kinds in a fixed order and groups them by class name. It checks that JSON carrying Class and
 * SignalType keys is mapped to a fresh parameter set of the matching kind. It checks that each
 * kind's save, load, clone and isEqual agree with one another. The anonymous-namespace helpers
 * build the expected kind list and the sample point and step configurations that several data
 * tables share. Each `_data` slot fills rows that QtTest feeds, one at a time, to the slot of the
 * same name without the suffix.
 */
#include "SignalSamples.h"

#include "kvaro/signals/AnalogSignalConst.h"
#include "kvaro/signals/AnalogSignalConstConfig.h"
#include "kvaro/signals/AnalogSignalMultiPoint.h"
#include "kvaro/signals/AnalogSignalMultiPointConfig.h"
#include "kvaro/signals/AnalogSignalMultiPointConnectors.h"
#include "kvaro/signals/AnalogSignalPulse.h"
#include "kvaro/signals/AnalogSignalPulseConfig.h"
#include "kvaro/signals/AnalogSignalRamp.h"
#include "kvaro/signals/AnalogSignalRampConfig.h"
#include "kvaro/signals/AnalogSignalSin.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/signals/AnalogSignalTimeSeq.h"
#include "kvaro/signals/AnalogSignalTimeSeqConfig.h"
#include "kvaro/signals/DiscreteSignalConst.h"
#include "kvaro/signals/DiscreteSignalConstConfig.h"
#include "kvaro/signals/DiscreteSignalMultiPoint.h"
#include "kvaro/signals/DiscreteSignalMultiPointConfig.h"
#include "kvaro/signals/DiscreteSignalPulse.h"
#include "kvaro/signals/DiscreteSignalPulseConfig.h"
#include "kvaro/signals/DiscreteSignalSinglePulseBurst.h"
#include "kvaro/signals/DiscreteSignalSinglePulseBurstConfig.h"
#include "kvaro/signals/SignalFabric.h"

#include <QJsonDocument>
#include <QSharedPointer>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace Kvaro;

// Registers the kind pointer and the shared configuration with the meta-type system, so
// QTest::addColumn and QFETCH can carry them as table columns.
Q_DECLARE_METATYPE(const Kvaro::SignalType *)
Q_DECLARE_METATYPE(QSharedPointer<Kvaro::SignalConfig>)

using ConfigPtr = QSharedPointer<SignalConfig>;

namespace {

// Constructs a T from the given arguments and returns it as a base-class shared pointer, so rows
// of different kinds fit one ConfigPtr column; arguments are taken by value.
template<typename T, typename... Args>
ConfigPtr make(Args... args)
{
    return ConfigPtr(new T(args...));
}

// Expected registration order: six analog kinds, then four discrete ones. classTypeList_data
// slices it with mid(0, 6) and mid(6, 4), and kinds_data indexes it as t[0] to t[9], so reordering
// it means updating both. The static list is built on the first call.
const QList<const SignalType *> &allTypesInOrder()
{
    static const QList<const SignalType *> list{AnalogSignalConst::instance(),
                                                AnalogSignalSin::instance(),
                                                AnalogSignalPulse::instance(),
                                                AnalogSignalRamp::instance(),
                                                AnalogSignalMultiPoint::instance(),
                                                AnalogSignalTimeSeq::instance(),
                                                DiscreteSignalConst::instance(),
                                                DiscreteSignalPulse::instance(),
                                                DiscreteSignalSinglePulseBurst::instance(),
                                                DiscreteSignalMultiPoint::instance()};
    return list;
}

// Builds only the naming part of a saved configuration. A null string leaves its key out entirely,
// which is how the lookup rows produce JSON missing Class or SignalType; an empty but non-null
// string would still be written.
QJsonObject kindJson(const QString &cls, const QString &type)
{
    QJsonObject json;
    if (!cls.isNull())
        json.insert(QStringLiteral("Class"), cls);
    if (!type.isNull())
        json.insert(QStringLiteral("SignalType"), type);
    return json;
}

// Three points at 0, 2.5 and 10 with step, linear and linear connectors.
// saveWritesKeysAndKeepsOthers expects index 1 to save as TimeMS 2.5, Value -1.25 and connector ID
// con_linear. The equality rows copy this set and alter index 0 or 2, so changing these points
// breaks those rows.
ConfigPtr sampleMultiPoint(bool periodic)
{
    auto cfg = QSharedPointer<AnalogSignalMultiPointConfig>::create();
    cfg->addPoint(0, 0.5, *AnalogSignalMultiPointConnectors::step());
    cfg->addPoint(2.5, -1.25, *AnalogSignalMultiPointConnectors::linear());
    cfg->addPoint(10, 3, *AnalogSignalMultiPointConnectors::linear());
    cfg->setPeriodicMode(periodic);
    return cfg;
}

// Three steps: a sine for 2.5, a constant -2 for 1, then the point sample for 3, so a round trip
// also covers a nested point-defined signal. The middle step is read back as TimeMS 1 with
// SignalType Const, and equality replaces it. The first step's time is nudged within tolerance.
ConfigPtr sampleTimeSeq(bool periodic)
{
    auto cfg = QSharedPointer<AnalogSignalTimeSeqConfig>::create();
    cfg->addStep(AnalogSignalSinConfig(1, 0.5, 1000, 0.25), 2.5);
    cfg->addStep(AnalogSignalConstConfig(-2), 1);
    cfg->addStep(*sampleMultiPoint(false), 3);
    cfg->setPeriodicMode(periodic);
    return cfg;
}

// Points alternate true, false, true at 0, 1.5 and 4; the value-differs equality row flips index 1
// to true.
ConfigPtr sampleDiscreteMultiPoint(bool periodic)
{
    auto cfg = QSharedPointer<DiscreteSignalMultiPointConfig>::create();
    cfg->addPoint(0, true);
    cfg->addPoint(1.5, false);
    cfg->addPoint(4, true);
    cfg->setPeriodicMode(periodic);
    return cfg;
}

} // namespace

// QtTest runs these private slots in declaration order, each `_data` slot just before its partner.
class tst_SignalFabric : public QObject
{
    Q_OBJECT

private slots:
    void registrationOrder();
    void classTypeList_data();
    void classTypeList();
    void kinds_data();
    void kinds();
    void createConfigLookup_data();
    void createConfigLookup();
    // Empties and refills the process-wide registry, so the slots declared after it depend on it
    // restoring the exact order.
    void addSignalTypeOnce();
    void roundTrip_data();
    void roundTrip();
    void saveWritesKeysAndKeepsOthers();
    void loadOtherKindChangesNothing_data();
    void loadOtherKindChangesNothing();
    void loadDefaults();
    void equality_data();
    void equality();
    void cloneCopiesBaseFields();
    void generatorOutlivesConfig();
};

// List comparison checks position as well as membership, so a kind registered out of order fails
// here.
void tst_SignalFabric::registrationOrder()
{
    QCOMPARE(SignalFabric::instance().types(), allTypesInOrder());
}

// Class names match exactly: lower-case "analog" gives an empty list, as does a null name.
void tst_SignalFabric::classTypeList_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QList<const SignalType *>>("expected");
    const QList<const SignalType *> &all = allTypesInOrder();
    QTest::newRow("analog") << "Analog" << all.mid(0, 6);
    QTest::newRow("discrete") << "Discrete" << all.mid(6, 4);
    QTest::newRow("unknown") << "analog" << QList<const SignalType *>();
    QTest::newRow("empty") << QString() << QList<const SignalType *>();
}

void tst_SignalFabric::classTypeList()
{
    QFETCH(QString, className);
    QFETCH(QList<const SignalType *>, expected);
    QCOMPARE(SignalFabric::instance().classTypeList(className), expected);
}

void tst_SignalFabric::kinds_data()
{
    QTest::addColumn<const SignalType *>("type");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<QString>("displayName");

    const QList<const SignalType *> &t = allTypesInOrder();
    QTest::newRow("a-const") << t[0] << "Analog"
                             << "Const"
                             << "Constant";
    QTest::newRow("a-sinus") << t[1] << "Analog"
                             << "Sinus"
                             << "Sinus";
    QTest::newRow("a-pulse") << t[2] << "Analog"
                             << "Pulse"
                             << "Pulse";
    QTest::newRow("a-ramp") << t[3] << "Analog"
                            << "Ramp"
                            << "Ramp";
    QTest::newRow("a-multipoint") << t[4] << "Analog"
                                  << "MultiPoint"
                                  << "Multiple Point Based";
    QTest::newRow("a-timeseq") << t[5] << "Analog"
                               << "TimeSeq"
                               << "Time sequence of signals";
    QTest::newRow("d-const") << t[6] << "Discrete"
                             << "Const"
                             << "Constant";
    QTest::newRow("d-pulse") << t[7] << "Discrete"
                             << "Pulse"
                             << "Pulse";
    QTest::newRow("d-burst") << t[8] << "Discrete"
                             << "SinglePulseBurst"
                             << "Pulse Burst";
    QTest::newRow("d-multipoint") << t[9] << "Discrete"
                                  << "MultiPoint"
                                  << "Multiple Point Based";
}

// The same type name, such as Const or Pulse, appears in both classes, so the test checks the
// class name as well as the type name.
void tst_SignalFabric::kinds()
{
    QFETCH(const SignalType *, type);
    QFETCH(QString, className);
    QFETCH(QString, typeName);
    QFETCH(QString, displayName);

    QCOMPARE(type->className(), className);
    QCOMPARE(type->typeName(), typeName);
    QCOMPARE(type->displayName(), displayName);

    // A fresh parameter set: its kind, repeating, real parameters not fixed.
    std::unique_ptr<SignalConfig> cfg = type->createConfig();
    QVERIFY(cfg);
    QCOMPARE(cfg->type(), type);
    // The fresh set must start periodic, with both real frequencies at -1 until setRealParams
    // supplies values.
    QVERIFY(cfg->periodicMode());
    QCOMPARE(cfg->realSignalFreq(), -1.0);
    QCOMPARE(cfg->realGenFreq(), -1.0);

    // Generators come in the class of the kind only.
    const bool analog = className == QLatin1String("Analog");
    // createGenerator must give a generator for every kind, whatever its class; bool() reduces
    // each returned pointer to present or null.
    QVERIFY(cfg->createGenerator());
    QCOMPARE(bool(cfg->createAnalogGenerator()), analog);
    QCOMPARE(bool(cfg->createDiscreteGenerator()), !analog);
}

// Both names must match: the same SignalType under another Class resolves to that class's kind. A
// missing key, a type that exists only in the other class, or a difference in letter case yields
// null.
void tst_SignalFabric::createConfigLookup_data()
{
    QTest::addColumn<QJsonObject>("json");
    QTest::addColumn<const SignalType *>("expected");

    QTest::newRow("discrete pulse, not analog")
        << kindJson("Discrete", "Pulse")
        << static_cast<const SignalType *>(DiscreteSignalPulse::instance());
    QTest::newRow("analog pulse") << kindJson("Analog", "Pulse")
                                  << static_cast<const SignalType *>(AnalogSignalPulse::instance());
    QTest::newRow("discrete multipoint")
        << kindJson("Discrete", "MultiPoint")
        << static_cast<const SignalType *>(DiscreteSignalMultiPoint::instance());
    QTest::newRow("analog time sequence")
        << kindJson("Analog", "TimeSeq")
        << static_cast<const SignalType *>(AnalogSignalTimeSeq::instance());
    QTest::newRow("no class") << kindJson(QString(), "Sinus")
                              << static_cast<const SignalType *>(nullptr);
    QTest::newRow("no type") << kindJson("Analog", QString())
                             << static_cast<const SignalType *>(nullptr);
    QTest::newRow("burst is discrete only")
        << kindJson("Analog", "SinglePulseBurst") << static_cast<const SignalType *>(nullptr);
    QTest::newRow("names are case-sensitive")
        << kindJson("analog", "sinus") << static_cast<const SignalType *>(nullptr);
}

void tst_SignalFabric::createConfigLookup()
{
    QFETCH(QJsonObject, json);
    QFETCH(const SignalType *, expected);
    std::unique_ptr<SignalConfig> cfg = SignalFabric::instance().createConfig(json);
    // A null result is turned into a null type so that the rows expecting nullptr compare without
    // dereferencing.
    QCOMPARE(cfg ? cfg->type() : nullptr, expected);
}

void tst_SignalFabric::addSignalTypeOnce()
{
    SignalFabric &fabric = SignalFabric::instance();
    // Adding an already registered kind a second time must leave the list unchanged in length and
    // order, as the compare below requires.
    fabric.addSignalType(AnalogSignalSin::instance());
    fabric.addSignalType(AnalogSignalSin::instance());
    QCOMPARE(fabric.types(), allTypesInOrder());

    fabric.clearTypes();
    QVERIFY(fabric.types().isEmpty());
    // With no kinds registered, lookup has nothing to match and must return null.
    QVERIFY(!fabric.createConfig(kindJson("Analog", "Sinus")));
    // Re-adding in the expected order restores the shared singleton for the slots that run later.
    for (const SignalType *type : allTypesInOrder())
        fabric.addSignalType(type);
    QCOMPARE(fabric.types(), allTypesInOrder());
}

// Covers every kind, both periodic and non-periodic variants of the point-defined kinds, and a
// multipoint set with no points, so the empty case also survives save and load.
void tst_SignalFabric::roundTrip_data()
{
    QTest::addColumn<ConfigPtr>("cfg");

    QTest::newRow("a-const") << make<AnalogSignalConstConfig>(-3.25);
    QTest::newRow("a-sinus") << make<AnalogSignalSinConfig>(2.5, -0.125, 1234.5, 1.0);
    QTest::newRow("a-pulse") << make<AnalogSignalPulseConfig>(5, -5, 100, 0.3, 0.25);
    QTest::newRow("a-ramp") << make<AnalogSignalRampConfig>(-1, 1, 50);
    QTest::newRow("a-multipoint") << sampleMultiPoint(true);
    QTest::newRow("a-multipoint once") << sampleMultiPoint(false);
    QTest::newRow("a-multipoint empty") << make<AnalogSignalMultiPointConfig>();
    QTest::newRow("a-timeseq") << sampleTimeSeq(true);
    QTest::newRow("a-timeseq once") << sampleTimeSeq(false);
    QTest::newRow("d-const") << make<DiscreteSignalConstConfig>(true);
    QTest::newRow("d-pulse") << make<DiscreteSignalPulseConfig>(1000, 0.4, 3.0);
    QTest::newRow("d-burst") << make<DiscreteSignalSinglePulseBurstConfig>(200, 0.5, 1.5, 7);
    QTest::newRow("d-multipoint") << sampleDiscreteMultiPoint(true);
    QTest::newRow("d-multipoint once") << sampleDiscreteMultiPoint(false);

    // Built apart from the row so setPeriodicMode can run on the object before it is streamed into
    // the table.
    ConfigPtr sinOnce = make<AnalogSignalSinConfig>(1, 0, 50, 0);
    sinOnce->setPeriodicMode(false);
    QTest::newRow("a-sinus not periodic") << sinOnce;
}

void tst_SignalFabric::roundTrip()
{
    QFETCH(ConfigPtr, cfg);

    QJsonObject json;
    cfg->save(json);
    // Through text as well, as a document on disk would go.
    const QJsonObject reread = QJsonDocument::fromJson(QJsonDocument(json).toJson()).object();
    // A mismatch here means a saved value changes when printed and parsed again, so the file form
    // would differ from the in-memory form.
    QCOMPARE(reread, json);

    std::unique_ptr<SignalConfig> loaded = SignalFabric::instance().createConfig(reread);
    QVERIFY(loaded);
    QCOMPARE(loaded->type(), cfg->type());
    // Checked in both directions because each side runs its own comparison.
    QVERIFY(loaded->isEqual(*cfg));
    QVERIFY(cfg->isEqual(*loaded));
    // Checked on its own because the standard kinds' isEqual ignores periodicMode (see
    // equality_data), so a lost flag would pass the checks above.
    QCOMPARE(loaded->periodicMode(), cfg->periodicMode());

    QJsonObject again;
    loaded->save(again);
    // Saving the loaded copy must reproduce the JSON exactly, so load may not drop or alter any
    // saved key.
    QCOMPARE(again, json);

    // Loading into an existing parameter set of the kind gives the same.
    std::unique_ptr<SignalConfig> fresh = cfg->type()->createConfig();
    fresh->load(json);
    QVERIFY(fresh->isEqual(*cfg));
}

void tst_SignalFabric::saveWritesKeysAndKeepsOthers()
{
    // Starts with a stale Class, an old Amp string and an unrelated Extra key. save must overwrite
    // Class and Amp, add the rest and keep Extra, giving exactly eight keys.
    QJsonObject json{{"Class", "Discrete"}, {"Amp", "old"}, {"Extra", 42}};
    AnalogSignalSinConfig(1.5, 0.25, 100, 0.5).save(json);
    const QJsonObject expected{
        {"Class", "Analog"}, {"SignalType", "Sinus"}, {"PeriodicMode", true}, {"Amp", 1.5},
        {"Offs", 0.25},      {"Freq", 100},           {"Pha", 0.5},           {"Extra", 42}};
    QCOMPARE(json, expected);

    QJsonObject pulse;
    AnalogSignalPulseConfig(1, 2, 3, 0.4, 0.5).save(pulse);
    // Eight keys: Class, SignalType and PeriodicMode plus the five constructor values. The duty
    // and delay fractions are expected as given (0.4, 0.5), not scaled.
    QCOMPARE(pulse.keys().size(), 8);
    QCOMPARE(pulse.value("DutyPerc").toDouble(), 0.4);
    QCOMPARE(pulse.value("DelayPerc").toDouble(), 0.5);

    QJsonObject burst;
    DiscreteSignalSinglePulseBurstConfig(10, 0.5, 1, 3).save(burst);
    // The pulse count must be a JSON number; QJsonValue has no separate integer type, so isDouble
    // is the numeric check.
    QVERIFY(burst.value("PulsesCount").isDouble());
    QCOMPARE(burst.value("PulsesCount").toInt(), 3);

    QJsonObject mp;
    sampleMultiPoint(true)->save(mp);
    const QJsonObject second = mp.value("Points").toArray().at(1).toObject();
    QCOMPARE(second, (QJsonObject{{"TimeMS", 2.5},
                                  {"Value", -1.25},
                                  {"Connector", QJsonObject{{"ID", "con_linear"}}}}));

    QJsonObject seq;
    sampleTimeSeq(true)->save(seq);
    const QJsonObject step = seq.value("Steps").toArray().at(1).toObject();
    QCOMPARE(step.value("TimeMS").toDouble(), 1.0);
    QCOMPARE(step.value("Signal").toObject().value("SignalType").toString(), QString("Const"));
}

// Every row holds Amp 99 and PeriodicMode false, so any field that leaks into the sine
// configuration shows up. The first row is a full analog pulse save with those two values patched
// in.
void tst_SignalFabric::loadOtherKindChangesNothing_data()
{
    QTest::addColumn<QJsonObject>("json");
    QJsonObject pulse;
    AnalogSignalPulseConfig(1, 2, 3, 0.5, 0.5).save(pulse);
    pulse.insert("Amp", 99);
    pulse.insert("PeriodicMode", false);
    QTest::newRow("other type, same class") << pulse;
    QTest::newRow("same type, other class") << QJsonObject{
        {"Class", "Discrete"}, {"SignalType", "Sinus"}, {"Amp", 99}, {"PeriodicMode", false}};
    QTest::newRow("no names") << QJsonObject{{"Amp", 99}, {"PeriodicMode", false}};
}

void tst_SignalFabric::loadOtherKindChangesNothing()
{
    QFETCH(QJsonObject, json);
    AnalogSignalSinConfig cfg(1, 2, 3, 4);
    const AnalogSignalSinConfig before(cfg);
    // load must check Class and SignalType against its own kind before reading anything. The
    // amplitude and periodicMode checks below catch partial reads, and isEqual alone would miss
    // periodicMode for a sine.
    cfg.load(json);
    QVERIFY(cfg.isEqual(before));
    QCOMPARE(cfg.amplitude(), 1.0);
    QVERIFY(cfg.periodicMode());
}

void tst_SignalFabric::loadDefaults()
{
    // Missing keys read as 0, a missing or non-bool "PeriodicMode" as true.
    AnalogSignalSinConfig cfg(1, 2, 3, 4);
    // Set to false first, so that reading true afterwards proves load wrote the flag.
    cfg.setPeriodicMode(false);
    cfg.load(QJsonObject{{"Class", "Analog"},
                         {"SignalType", "Sinus"},
                         {"Amp", 5},
                         {"Offs", 1},
                         {"Freq", 50},
                         {"PeriodicMode", 1}});
    // Pha is absent, so phase drops to 0 rather than keeping the 4 given at construction.
    QCOMPARE(cfg.phase(), 0.0);
    QCOMPARE(cfg.amplitude(), 5.0);
    QCOMPARE(cfg.freq(), 50.0);
    QVERIFY(cfg.periodicMode());

    DiscreteSignalConstConfig level(true);
    // With only the names present, the level reads as false and overwrites the true given at
    // construction.
    level.load(kindJson("Discrete", "Const"));
    QCOMPARE(level.value(), false);
}

void tst_SignalFabric::equality_data()
{
    QTest::addColumn<ConfigPtr>("a");
    QTest::addColumn<ConfigPtr>("b");
    QTest::addColumn<bool>("equal");

    // The constant rows pin the tolerance: 1 against 1 + 1e-13 is equal, 1 against 1 + 1e-10 is
    // not, 1e-13 against -5e-13 is equal, yet 0 against 1e-11 differs. NaN never equals NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // This is the next double above 100, a gap of about 1.4e-14. The sine row still expects
    // inequality, although that gap lies far inside the relative tolerance the constant rows
    // accept.
    const double oneUlp = std::nextafter(100.0, 200.0);

    QTest::newRow("const within 1e-12 relative")
        << make<AnalogSignalConstConfig>(1.0) << make<AnalogSignalConstConfig>(1.0 + 1e-13) << true;
    QTest::newRow("const beyond tolerance") << make<AnalogSignalConstConfig>(1.0)
                                            << make<AnalogSignalConstConfig>(1.0 + 1e-10) << false;
    QTest::newRow("const both tiny")
        << make<AnalogSignalConstConfig>(1e-13) << make<AnalogSignalConstConfig>(-5e-13) << true;
    QTest::newRow("const zero against small")
        << make<AnalogSignalConstConfig>(0) << make<AnalogSignalConstConfig>(1e-11) << false;
    QTest::newRow("const NaN") << make<AnalogSignalConstConfig>(nan)
                               << make<AnalogSignalConstConfig>(nan) << false;
    QTest::newRow("sine last bit") << make<AnalogSignalSinConfig>(1, 0, 100.0, 0)
                                   << make<AnalogSignalSinConfig>(1, 0, oneUlp, 0) << false;
    QTest::newRow("sine same") << make<AnalogSignalSinConfig>(1, 2, 3, 4)
                               << make<AnalogSignalSinConfig>(1, 2, 3, 4) << true;
    QTest::newRow("sine NaN") << make<AnalogSignalSinConfig>(1, 0, 100, nan)
                              << make<AnalogSignalSinConfig>(1, 0, 100, nan) << false;
    QTest::newRow("pulse delay differs")
        << make<AnalogSignalPulseConfig>(1, 0, 100, 0.5, 0.1)
        << make<AnalogSignalPulseConfig>(1, 0, 100, 0.5, 0.2) << false;
    QTest::newRow("ramp same") << make<AnalogSignalRampConfig>(0, 1, 10)
                               << make<AnalogSignalRampConfig>(0, 1, 10) << true;
    QTest::newRow("burst count differs")
        << make<DiscreteSignalSinglePulseBurstConfig>(10, 0.5, 0, 2)
        << make<DiscreteSignalSinglePulseBurstConfig>(10, 0.5, 0, 3) << false;
    QTest::newRow("d-pulse NaN") << make<DiscreteSignalPulseConfig>(nan, 0.5, 0)
                                 << make<DiscreteSignalPulseConfig>(nan, 0.5, 0) << false;
    // Same numbers, different kinds: the rows expect inequality whenever the kinds differ,
    // whatever the field values.
    QTest::newRow("kinds differ, numbers agree")
        << make<AnalogSignalPulseConfig>(0, 0, 10, 0.5, 0)
        << make<DiscreteSignalPulseConfig>(10, 0.5, 0) << false;
    QTest::newRow("const kinds differ")
        << make<AnalogSignalConstConfig>(0) << make<DiscreteSignalConstConfig>(false) << false;

    // The standard kinds ignore periodicMode; the point-defined kinds compare it.
    ConfigPtr sinOnce = make<AnalogSignalSinConfig>(1, 2, 3, 4);
    sinOnce->setPeriodicMode(false);
    QTest::newRow("sine periodicMode ignored")
        << make<AnalogSignalSinConfig>(1, 2, 3, 4) << sinOnce << true;
    QTest::newRow("multipoint periodicMode")
        << sampleMultiPoint(true) << sampleMultiPoint(false) << false;
    QTest::newRow("timeseq periodicMode") << sampleTimeSeq(true) << sampleTimeSeq(false) << false;
    QTest::newRow("d-multipoint periodicMode")
        << sampleDiscreteMultiPoint(true) << sampleDiscreteMultiPoint(false) << false;

    // Time and value are moved by a relative 1e-13, so point-defined kinds must compare points
    // with the same tolerance as constants.
    auto near = QSharedPointer<AnalogSignalMultiPointConfig>::create();
    near->addPoint(0, 0.5, *AnalogSignalMultiPointConnectors::step());
    near->addPoint(2.5 * (1 + 1e-13), -1.25, *AnalogSignalMultiPointConnectors::linear());
    near->addPoint(10, 3 * (1 - 1e-13), *AnalogSignalMultiPointConnectors::linear());
    QTest::newRow("multipoint within tolerance")
        << sampleMultiPoint(true) << ConfigPtr(near) << true;
    auto otherCon = QSharedPointer<AnalogSignalMultiPointConfig>::create(
        *sampleMultiPoint(true).staticCast<AnalogSignalMultiPointConfig>());
    // Only the last point's connector changes, from linear to step; times and values stay equal,
    // so the connector itself must be compared.
    otherCon->setPointConnector(2, *AnalogSignalMultiPointConnectors::step());
    QTest::newRow("multipoint connector differs")
        << sampleMultiPoint(true) << ConfigPtr(otherCon) << false;
    auto fewer = QSharedPointer<AnalogSignalMultiPointConfig>::create(
        *sampleMultiPoint(true).staticCast<AnalogSignalMultiPointConfig>());
    // Dropping the first point leaves two against three, so point counts must be compared.
    fewer->removePoint(0);
    QTest::newRow("multipoint count differs")
        << sampleMultiPoint(true) << ConfigPtr(fewer) << false;

    auto otherStep = QSharedPointer<AnalogSignalTimeSeqConfig>::create(
        *sampleTimeSeq(true).staticCast<AnalogSignalTimeSeqConfig>());
    // A shift of 1e-6 on -2 is far beyond the relative tolerance, so the nested constant must
    // compare unequal.
    otherStep->setStepSignal(1, AnalogSignalConstConfig(-2 + 1e-6));
    QTest::newRow("timeseq step signal differs")
        << sampleTimeSeq(true) << ConfigPtr(otherStep) << false;
    auto nearTime = QSharedPointer<AnalogSignalTimeSeqConfig>::create(
        *sampleTimeSeq(true).staticCast<AnalogSignalTimeSeqConfig>());
    // Only the first step's time moves, by a relative 1e-13; steps must therefore compare times
    // with tolerance.
    nearTime->setStepTime(0, 2.5 * (1 + 1e-13));
    QTest::newRow("timeseq step time within tolerance")
        << sampleTimeSeq(true) << ConfigPtr(nearTime) << true;

    auto dOther = QSharedPointer<DiscreteSignalMultiPointConfig>::create(
        *sampleDiscreteMultiPoint(true).staticCast<DiscreteSignalMultiPointConfig>());
    dOther->setPointValue(1, true);
    QTest::newRow("d-multipoint value differs")
        << sampleDiscreteMultiPoint(true) << ConfigPtr(dOther) << false;
}

void tst_SignalFabric::equality()
{
    QFETCH(ConfigPtr, a);
    QFETCH(ConfigPtr, b);
    QFETCH(bool, equal);
    // Checked in both orders so a lenient comparison on either side alone cannot pass.
    QCOMPARE(a->isEqual(*b), equal);
    QCOMPARE(b->isEqual(*a), equal);
}

void tst_SignalFabric::cloneCopiesBaseFields()
{
    AnalogSignalPulseConfig cfg(1, 0, 100, 0.5, 0.25);
    cfg.setPeriodicMode(false);
    // The first value is the real signal frequency and the second the generator frequency, as the
    // compares on the copy below show.
    cfg.setRealParams(99.5, 48000);
    // clone must carry periodicMode and both real frequencies, which lie outside the kind's own
    // parameters and so are not in the saved form.
    std::unique_ptr<SignalConfig> copy = cfg.clone();
    QCOMPARE(copy->type(), cfg.type());
    QVERIFY(!copy->periodicMode());
    QCOMPARE(copy->realSignalFreq(), 99.5);
    QCOMPARE(copy->realGenFreq(), 48000.0);
    QVERIFY(copy->isEqual(cfg));

    // Real parameters are not part of the JSON form.
    QJsonObject json;
    cfg.save(json);
    QVERIFY(!json.contains("RealSignalFreq"));
    std::unique_ptr<SignalConfig> loaded = SignalFabric::instance().createConfig(json);
    // The loaded set starts from the -1 default because the JSON held no real frequency.
    QCOMPARE(loaded->realGenFreq(), -1.0);
}

void tst_SignalFabric::generatorOutlivesConfig()
{
    auto cfg = std::make_unique<AnalogSignalConstConfig>(2.5);
    std::unique_ptr<AnalogSignalGenerator> gen = cfg->createAnalogGenerator();
    // The amplitude change after creation must not reach the generator, and destroying the
    // configuration must leave the generator usable. Its value is fixed when it is created: 2.5,
    // not 7.
    cfg->setAmplitude(7);
    cfg.reset();
    gen->signalGenInit();
    QCOMPARE(gen->signalGenNextPoint(), 2.5);
    // One call to signalGenNextPoint after signalGenInit must count as exactly one generated
    // point.
    QCOMPARE(gen->totalGenPoints(), qint64(1));
}

// Runs the slots without a GUI application object. The moc include supplies the meta-object code
// for the Q_OBJECT class defined in this source file.
QTEST_GUILESS_MAIN(tst_SignalFabric)
#include "tst_signalfabric.moc"
