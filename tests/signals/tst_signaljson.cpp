/*
 * Feeds hostile, malformed, non-finite, huge and deeply nested JSON to SignalFabric::createConfig
 * and checks what comes back. Each data-driven slot gets its rows from the matching _data
 * function. Every config that loads goes through generate, which fixes its real parameters, draws
 * 5000 samples, requires finite analog values and fails on a generator that runs far too long.
 * malformedDocuments also saves each loaded config and requires that it loads back equal.
 * extremeRealParams skips generate so that zero, negative and non-finite real parameters reach
 * every registered type directly.
 */
#include "SignalSamples.h"

#include "kvaro/signals/AnalogSignalConstConfig.h"
#include "kvaro/signals/AnalogSignalMultiPointConfig.h"
#include "kvaro/signals/AnalogSignalPulseConfig.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/signals/AnalogSignalTimeSeqConfig.h"
#include "kvaro/signals/DiscreteSignalMultiPointConfig.h"
#include "kvaro/signals/DiscreteSignalSinglePulseBurstConfig.h"
#include "kvaro/signals/SignalFabric.h"
#include "kvaro/signals/SignalType.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace Kvaro;

// Hostile and malformed JSON documents: loading never crashes, hangs or lets a non-finite number
// into a parameter set, and every parameter set it yields generates.
class tst_SignalJson : public QObject
{
    Q_OBJECT

private slots:
    void malformedDocuments_data();
    void malformedDocuments();
    void nonFiniteNumbers_data();
    void nonFiniteNumbers();
    void pulsesCount_data();
    void pulsesCount();
    void hugePointArray();
    void deeplyNestedSequences();
    void extremeRealParams_data();
    void extremeRealParams();

private:
    // Draws samples as stream mode would; fails the test on NaN or a runaway generator.
    static void generate(SignalConfig &cfg, bool expectFinite);
};

void tst_SignalJson::generate(SignalConfig &cfg, bool expectFinite)
{
    // The rate is fixed at 96000 before drawing; pulsesCount's expected total of 96 points a
    // period at 1000 Hz depends on it.
    SignalSamples::fixRealParams(cfg, 96000);
    QElapsedTimer timer;
    timer.start();
    // Only analog samples are doubles that can go non-finite, so only they get the finiteness
    // check; every other class is checked just for the sample count.
    if (cfg.type()->className() == QLatin1String("Analog")) {
        const QVector<double> samples = SignalSamples::analog(cfg, 5000);
        QCOMPARE(samples.size(), 5000);
        if (expectFinite) {
            for (double v : samples)
                QVERIFY(std::isfinite(v));
        }
    } else {
        QCOMPARE(SignalSamples::discrete(cfg, 5000).size(), 5000);
    }
    // A fresh generator is asked for its total so that a total computed by looping or growing is
    // caught by the timer below.
    cfg.createGenerator()->totalGenPoints();
    // Catches a runaway generator (one that loops or grows without end), not a slow machine:
    // 5000 samples take milliseconds, and a loaded two-core machine is given ample room.
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
}

void tst_SignalJson::malformedDocuments_data()
{
    QTest::addColumn<QByteArray>("text");
    // Rows with an empty kind must be refused outright, so createConfig has to return null for
    // them.
    QTest::addColumn<QString>("kind"); // "Class/SignalType" expected, empty for none

    QTest::newRow("empty") << QByteArray("") << QString();
    QTest::newRow("not JSON") << QByteArray("Class=Analog") << QString();
    // QJsonDocument::object() gives an empty object for a top-level array, so a valid config
    // wrapped in an array is still refused.
    QTest::newRow("array") << QByteArray(R"([{"Class":"Analog","SignalType":"Sinus"}])")
                           << QString();
    QTest::newRow("truncated") << QByteArray(R"({"Class":"Analog","SignalType":"Sin)") << QString();
    // NaN is not a JSON literal, so parsing fails and createConfig sees an empty object.
    QTest::newRow("NaN literal") << QByteArray(
        R"({"Class":"Analog","SignalType":"Sinus","Amp":NaN})")
                                 << QString();
    QTest::newRow("class not a string")
        << QByteArray(R"({"Class":1,"SignalType":"Sinus"})") << QString();
    QTest::newRow("type an object")
        << QByteArray(R"({"Class":"Analog","SignalType":{"Sinus":true}})") << QString();
    // The class and type are known, so a config is made even though its numbers are strings; it
    // must still generate finite samples and survive the save-and-load round trip.
    QTest::newRow("numbers as strings")
        << QByteArray(R"({"Class":"Analog","SignalType":"Sinus","Amp":"10","Freq":"1000"})")
        << "Analog/Sinus";
    QTest::newRow("numbers as containers")
        << QByteArray(R"({"Class":"Analog","SignalType":"Pulse","Freq":[1000],"DutyPerc":{},
                         "DelayPerc":null,"AmpPulse":true})")
        << "Analog/Pulse";
    // Each of these literals overflows a double; the parser rejects the whole text, so nothing is
    // created.
    QTest::newRow("overflowing numbers (the parser refuses them)")
        << QByteArray(R"({"Class":"Analog","SignalType":"Sinus","Amp":1e400,"Offs":-1e999,
                         "Freq":1e400,"Pha":1e400})")
        << QString();
    // These values are finite and accepted; they push the period and percentages to extremes that
    // the generator must survive without NaN or a runaway loop.
    QTest::newRow("huge finite numbers")
        << QByteArray(R"({"Class":"Analog","SignalType":"Pulse","Freq":1e-300,"DutyPerc":1e300,
                         "DelayPerc":-1e300,"AmpPulse":1,"AmpPause":0})")
        << "Analog/Pulse";
    QTest::newRow("negative frequency ramp")
        << QByteArray(R"({"Class":"Analog","SignalType":"Ramp","Freq":-5,"AmpInit":1,"AmpEnd":2})")
        << "Analog/Ramp";
    QTest::newRow("periodic mode not a bool")
        << QByteArray(R"({"Class":"Discrete","SignalType":"Const","PeriodicMode":"no","Value":1})")
        << "Discrete/Const";
    QTest::newRow("points not an array")
        << QByteArray(R"({"Class":"Analog","SignalType":"MultiPoint","Points":"0,1;10,2"})")
        << "Analog/MultiPoint";
    QTest::newRow("points of garbage")
        << QByteArray(R"({"Class":"Analog","SignalType":"MultiPoint","Points":[1,"x",null,[],
                         {"TimeMS":"5"},{"TimeMS":2,"Value":1,"Connector":"con_linear"},
                         {"TimeMS":4,"Value":[],"Connector":{"ID":7}}]})")
        << "Analog/MultiPoint";
    // Periodic points near the top of the double range make a period that the generator must
    // handle without looping.
    QTest::newRow("points at enormous times")
        << QByteArray(R"({"Class":"Analog","SignalType":"MultiPoint","PeriodicMode":true,
                         "Points":[{"TimeMS":1e300,"Value":1},{"TimeMS":1.7e308,"Value":2,
                         "Connector":{"ID":"con_linear"}}]})")
        << "Analog/MultiPoint";
    QTest::newRow("points at negative times")
        << QByteArray(R"({"Class":"Analog","SignalType":"MultiPoint",
                         "Points":[{"TimeMS":-5,"Value":1},{"TimeMS":-1,"Value":2,
                         "Connector":{"ID":"con_linear"}},{"TimeMS":0,"Value":3}]})")
        << "Analog/MultiPoint";
    // Every point sits at time 0, which gives the generator a span of zero length.
    QTest::newRow("points all at zero, periodic")
        << QByteArray(R"({"Class":"Analog","SignalType":"MultiPoint","Points":[
                         {"TimeMS":0,"Value":1,"Connector":{"ID":"con_linear"}},
                         {"TimeMS":0,"Value":2,"Connector":{"ID":"con_linear"}}]})")
        << "Analog/MultiPoint";
    // Both points fall well inside one 96 kHz sample, so the whole shape is shorter than a single
    // sample.
    QTest::newRow("points closer than a sample")
        << QByteArray(R"({"Class":"Analog","SignalType":"MultiPoint","Points":[
                         {"TimeMS":1e-9,"Value":1,"Connector":{"ID":"con_linear"}},
                         {"TimeMS":2e-9,"Value":2,"Connector":{"ID":"con_linear"}}]})")
        << "Analog/MultiPoint";
    QTest::newRow("discrete points of garbage")
        << QByteArray(R"({"Class":"Discrete","SignalType":"MultiPoint","PeriodicMode":true,
                         "Points":[{"TimeMS":0,"Value":"true"},{"TimeMS":-3,"Value":true},
                         {"TimeMS":1e308,"Value":1},7,{"Value":true}]})")
        << "Discrete/MultiPoint";
    QTest::newRow("discrete points all at zero")
        << QByteArray(R"({"Class":"Discrete","SignalType":"MultiPoint",
                         "Points":[{"TimeMS":0,"Value":true},{"TimeMS":0,"Value":false}]})")
        << "Discrete/MultiPoint";
    QTest::newRow("steps not an array")
        << QByteArray(R"({"Class":"Analog","SignalType":"TimeSeq","Steps":{"TimeMS":1}})")
        << "Analog/TimeSeq";
    // Only the last two steps carry a complete analog signal; the rest have a bare type name, a
    // non-object signal, a discrete signal inside an analog sequence, or are not objects at all.
    QTest::newRow("steps of garbage")
        << QByteArray(R"({"Class":"Analog","SignalType":"TimeSeq","Steps":[1,[],null,"s",
                         {"TimeMS":5,"Signal":"Sinus"},{"TimeMS":5,"Signal":[]},
                         {"TimeMS":5,"Signal":{"Class":"Discrete","SignalType":"Pulse"}},
                         {"TimeMS":1e308,"Signal":{"Class":"Analog","SignalType":"Const"}},
                         {"TimeMS":1e308,"Signal":{"Class":"Analog","SignalType":"Const"}}]})")
        << "Analog/TimeSeq";
    QTest::newRow("steps shorter than a sample")
        << QByteArray(R"({"Class":"Analog","SignalType":"TimeSeq","Steps":[
                         {"TimeMS":1e-12,"Signal":{"Class":"Analog","SignalType":"Const","Amp":1}},
                         {"TimeMS":1e-12,"Signal":{"Class":"Analog","SignalType":"Const"}}]})")
        << "Analog/TimeSeq";
    // A sequence whose only step is itself a sequence must load with that nesting.
    QTest::newRow("sequence in itself")
        << QByteArray(R"({"Class":"Analog","SignalType":"TimeSeq","Steps":[{"TimeMS":2,
                         "Signal":{"Class":"Analog","SignalType":"TimeSeq","Steps":[{"TimeMS":1,
                         "Signal":{"Class":"Analog","SignalType":"Sinus","Amp":1,"Freq":100}}]}}]})")
        << "Analog/TimeSeq";
}

void tst_SignalJson::malformedDocuments()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, kind);

    // On a parse error fromJson returns a null document, and object() of that is empty, so every
    // unparsable row reaches createConfig as an empty object.
    const QJsonObject json = QJsonDocument::fromJson(text).object();
    std::unique_ptr<SignalConfig> cfg = SignalFabric::instance().createConfig(json);
    if (kind.isEmpty()) {
        QVERIFY(!cfg);
        return;
    }
    QVERIFY(cfg);
    // The class and type names are joined with a slash to match the kind column, for example
    // "Analog/Pulse".
    QCOMPARE(cfg->type()->className() + "/" + cfg->type()->typeName(), kind);
    generate(*cfg, true);

    // Whatever was read saves and loads back to the same.
    QJsonObject saved;
    // Whatever values loading settled on, such as zeros put in place of unusable fields, must be
    // written out and read back to an equal config.
    cfg->save(saved);
    std::unique_ptr<SignalConfig> again = SignalFabric::instance().createConfig(saved);
    QVERIFY(again && again->isEqual(*cfg));
}

void tst_SignalJson::nonFiniteNumbers_data()
{
    QTest::addColumn<double>("bad");
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("+inf") << std::numeric_limits<double>::infinity();
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity();
}

void tst_SignalJson::nonFiniteNumbers()
{
    // Documents built in memory can hold numbers that JSON text cannot: they read as 0.
    QFETCH(double, bad);

    QJsonObject sin{{"Class", "Analog"}, {"SignalType", "Sinus"}, {"Amp", bad},
                    {"Offs", bad},       {"Freq", bad},           {"Pha", bad}};
    std::unique_ptr<SignalConfig> s = SignalFabric::instance().createConfig(sin);
    // All four non-finite Sinus fields are expected to read as zero.
    QVERIFY(s->isEqual(AnalogSignalSinConfig(0, 0, 0, 0)));
    generate(*s, true);

    QJsonObject pulse{{"Class", "Analog"}, {"SignalType", "Pulse"}, {"AmpPulse", bad},
                      {"Freq", bad},       {"DutyPerc", bad},       {"DelayPerc", 0.5}};
    std::unique_ptr<SignalConfig> p = SignalFabric::instance().createConfig(pulse);
    // DelayPerc is finite and must survive, while the non-finite fields beside it become zero.
    QVERIFY(p->isEqual(AnalogSignalPulseConfig(0, 0, 0, 0, 0.5)));
    generate(*p, true);

    // The first point has a non-finite time and the second a non-finite value.
    const QJsonObject mp{{"Class", "Analog"},
                         {"SignalType", "MultiPoint"},
                         {"Points", QJsonArray{QJsonObject{{"TimeMS", bad}, {"Value", 1}},
                                               QJsonObject{{"TimeMS", 3}, {"Value", bad}}}}};
    std::unique_ptr<SignalConfig> m = SignalFabric::instance().createConfig(mp);
    auto *points = qobject_cast<AnalogSignalMultiPointConfig *>(m.get());
    QVERIFY(points);
    // Neither point is dropped: the bad time reads as 0.0 and the bad value as 0.0.
    QCOMPARE(points->pointsCount(), 2);
    QCOMPARE(points->point(0)->timeMs, 0.0);
    QCOMPARE(points->point(1)->value, 0.0);
    generate(*m, true);

    QJsonObject inner;
    // A valid inner signal object comes from saving a constant config.
    AnalogSignalConstConfig(1).save(inner);
    const QJsonObject seq{{"Class", "Analog"},
                          {"SignalType", "TimeSeq"},
                          {"Steps", QJsonArray{QJsonObject{{"TimeMS", bad}, {"Signal", inner}},
                                               QJsonObject{{"TimeMS", 1}, {"Signal", inner}}}}};
    std::unique_ptr<SignalConfig> t = SignalFabric::instance().createConfig(seq);
    // Unlike multipoint points, the step with a non-finite duration is dropped, which leaves one
    // step.
    QCOMPARE(qobject_cast<AnalogSignalTimeSeqConfig *>(t.get())->stepsCount(), 1);
    generate(*t, true);
}

void tst_SignalJson::pulsesCount_data()
{
    // Each row holds the raw JSON value given for PulsesCount and the count it must load as.
    QTest::addColumn<QJsonValue>("count");
    QTest::addColumn<int>("expected");
    QTest::newRow("whole") << QJsonValue(3) << 3;
    // A fraction, a value outside the int range and text all read as 0, while a whole negative
    // number is kept as it is.
    QTest::newRow("fraction") << QJsonValue(2.5) << 0;
    QTest::newRow("beyond int") << QJsonValue(1e20) << 0;
    QTest::newRow("below int") << QJsonValue(-1e20) << 0;
    QTest::newRow("text") << QJsonValue("3") << 0;
    QTest::newRow("negative") << QJsonValue(-3) << -3;
}

void tst_SignalJson::pulsesCount()
{
    QFETCH(QJsonValue, count);
    QFETCH(int, expected);
    const QJsonObject json{{"Class", "Discrete"},
                           {"SignalType", "SinglePulseBurst"},
                           {"Freq", 1000},
                           {"DutyPerc", 0.5},
                           {"PulsesCount", count}};
    std::unique_ptr<SignalConfig> cfg = SignalFabric::instance().createConfig(json);
    auto *burst = qobject_cast<DiscreteSignalSinglePulseBurstConfig *>(cfg.get());
    QVERIFY(burst);
    QCOMPARE(burst->pulsesCount(), expected);
    generate(*cfg, true);
    // 96 points a period at 96 kHz; a count below one makes an empty burst.
    QCOMPARE(cfg->createGenerator()->totalGenPoints(), qint64(96) * qMax(0, expected));
}

void tst_SignalJson::hugePointArray()
{
    // 50000 points in scrambled order: loaded sorted, generated at the usual cost.
    QJsonArray points;
    const int count = 50000;
    for (int i = 0; i < count; ++i) {
        // 7919 shares no factor with 50000, so k takes each value from 0 to 49999 exactly once, in
        // scrambled order.
        const int k = int((qint64(i) * 7919) % count);
        // Times run from 0.01 ms for k = 0 up to 500 ms for k = 49999, and the values alternate
        // with the parity of k.
        points.append(QJsonObject{{"TimeMS", 0.01 * (k + 1)}, {"Value", k % 2 == 0}});
    }
    const QJsonObject json{{"Class", "Discrete"}, {"SignalType", "MultiPoint"}, {"Points", points}};
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<SignalConfig> cfg = SignalFabric::instance().createConfig(json);
    auto *mp = qobject_cast<DiscreteSignalMultiPointConfig *>(cfg.get());
    QVERIFY(mp);
    QCOMPARE(mp->pointsCount(), count);
    // Loading must leave the points in ascending time order whatever their input order.
    for (int i = 1; i < count; ++i)
        QVERIFY(mp->point(i - 1)->timeMs <= mp->point(i)->timeMs);
    // The latest point, at 500 ms, sets the period, so the frequency is 1000 / 500 = 2 Hz.
    QCOMPARE(mp->signalFreq(), 1000.0 / 500.0);
    generate(*cfg, true);
    // Sorting 50000 points must not be quadratic; the bound is far above any honest machine.
    QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
}

void tst_SignalJson::deeplyNestedSequences()
{
    // 200 sequences, each the only step of the one around it.
    QJsonObject json;
    // The innermost signal is a constant, and each pass of the loop wraps the current document as
    // the single one-millisecond step of a new sequence.
    AnalogSignalConstConfig(1).save(json);
    for (int i = 0; i < 200; ++i) {
        json = QJsonObject{{"Class", "Analog"},
                           {"SignalType", "TimeSeq"},
                           {"Steps", QJsonArray{QJsonObject{{"TimeMS", 1}, {"Signal", json}}}}};
    }
    std::unique_ptr<SignalConfig> cfg = SignalFabric::instance().createConfig(json);
    QVERIFY(cfg);
    int depth = 0;
    const SignalConfig *level = cfg.get();
    // Walks down through the first step of each level and counts how many sequence levels loading
    // kept.
    while (auto *seq = qobject_cast<const AnalogSignalTimeSeqConfig *>(level)) {
        ++depth;
        // The deepest level kept may have lost its step, so the walk stops there instead of
        // reading step(0).
        if (seq->stepsCount() == 0)
            break;
        level = &seq->step(0)->signal();
    }
    // Loading keeps exactly maxNestingDepth levels of the 200 that were written.
    QCOMPARE(depth, AnalogSignalTimeSeqConfig::maxNestingDepth());
    generate(*cfg, true);

    // The same document through text, as far as the JSON parser accepts it.
    const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Compact);
    std::unique_ptr<SignalConfig> parsed
        = SignalFabric::instance().createConfig(QJsonDocument::fromJson(text).object());
    if (parsed)
        generate(*parsed, true);
}

void tst_SignalJson::extremeRealParams_data()
{
    // The row names call g a rate and f a frequency; the two values go straight to setRealParams.
    QTest::addColumn<double>("f");
    QTest::addColumn<double>("g");
    QTest::newRow("zero rate") << 100.0 << 0.0;
    QTest::newRow("negative rate") << 100.0 << -96000.0;
    QTest::newRow("tiny frequency") << 1e-300 << 96000.0;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN()
                         << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("inf") << std::numeric_limits<double>::infinity()
                         << std::numeric_limits<double>::infinity();
}

void tst_SignalJson::extremeRealParams()
{
    // Whatever real parameters a caller fixes, every kind generates without hanging.
    QFETCH(double, f);
    QFETCH(double, g);
    // Every type registered with the fabric is run, discrete and analog alike.
    for (const SignalType *type : SignalFabric::instance().types()) {
        std::unique_ptr<SignalConfig> cfg = type->createConfig();
        // One document carrying the keys of several signal kinds is given to every type.
        QJsonObject json{{"Class", type->className()},
                         {"SignalType", type->typeName()},
                         {"Freq", 100},
                         {"DutyPerc", 0.5},
                         {"PulsesCount", 2},
                         {"Points", QJsonArray{QJsonObject{{"TimeMS", 1}, {"Value", 1}},
                                               QJsonObject{{"TimeMS", 2}, {"Value", 0}}}}};
        // load is called on a default config instead of going through createConfig.
        cfg->load(json);
        // The row's values are set directly, without the fixRealParams call in generate, so zero,
        // negative and non-finite values reach the generator.
        cfg->setRealParams(f, g);
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<SignalGenerator> gen = cfg->createGenerator();
        gen->signalGenInit();
        // Points are drawn through whichever generator class this is; a generator of neither class
        // only gets init and its total. Values are not checked here, only the time taken.
        if (auto *analog = dynamic_cast<AnalogSignalGenerator *>(gen.get())) {
            for (int i = 0; i < 2000; ++i)
                analog->signalGenNextPoint();
        } else if (auto *discrete = dynamic_cast<DiscreteSignalGenerator *>(gen.get())) {
            for (int i = 0; i < 2000; ++i)
                discrete->signalGenNextPoint();
        }
        gen->totalGenPoints();
        // A runaway generator, not a slow machine: 2000 points take well under a millisecond.
        QVERIFY2(timer.elapsed() < 20000, qPrintable(type->typeName()));
    }
}

QTEST_GUILESS_MAIN(tst_SignalJson)
#include "tst_signaljson.moc"
