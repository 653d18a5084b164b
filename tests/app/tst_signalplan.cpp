// The signal plan on plain values: what each panel row makes the module play, on every
// modification, in both output modes, and why a set-up is refused.

#include "app/plan/SignalPlan.h"

#include "kvaro/signals/AnalogSignalConstConfig.h"
#include "kvaro/signals/AnalogSignalPulseConfig.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/signals/DiscreteSignalPulseConfig.h"
#include "kvaro/signals/DiscreteSignalSinglePulseBurstConfig.h"
#include "kvaro/vkm58/VKM58Config.h"
#include "kvaro/vkm58/VKM58OutConfig.h"
#include "kvaro/vkm58/VKM58SyncConfig.h"
#include "kvaro/vkm58/VKM58TypeInfo.h"

#include <QtTest>

using namespace SignalPlan;
using ChannelPanel::Waveform;

// Both types are data-table columns, and QFETCH needs them known to the meta-type system.
Q_DECLARE_METATYPE(SignalPlan::Refusal)
Q_DECLARE_METATYPE(SignalPlan::ChannelEntry)

namespace {

// The modifications the simulator offers, by name.
const Kvaro::VKM58TypeInfo *module(const QString &name)
{
    // Only "1-8", "1-4" and "2-8" are matched. Any other name, "3" included, selects modification
    // 3.
    if (name == QLatin1String("1-8"))
        return Kvaro::VKM58TypeInfo::typeInfoMod1_8();
    if (name == QLatin1String("1-4"))
        return Kvaro::VKM58TypeInfo::typeInfoMod1_4();
    if (name == QLatin1String("2-8"))
        return Kvaro::VKM58TypeInfo::typeInfoMod2_8();
    return Kvaro::VKM58TypeInfo::typeInfoMod3();
}

QString num(double v)
{
    // Six significant digits, C-locale form whatever the default locale: 30° gives 0.523599 rad,
    // and 1000·√2 mV gives 1.41421 V.
    return QString::number(v, 'g', 6);
}

// A signal parameter set in a line: kind and parameters in volts, hertz and radians.
QString describe(const Kvaro::SignalConfig *sig)
{
    // A missing signal reads "none", which rows with no playing channel expect.
    if (!sig)
        return QStringLiteral("none");
    // The casts are tried in turn and the first match names the kind. The burst kind is tried
    // before the train kind, so if one derives from the other, the narrower name is chosen.
    if (const auto *s = qobject_cast<const Kvaro::AnalogSignalSinConfig *>(sig))
        return QStringLiteral("sin %1 V %2 V %3 Hz %4 rad")
            .arg(num(s->amplitude()), num(s->offset()), num(s->freq()), num(s->phase()));
    if (const auto *c = qobject_cast<const Kvaro::AnalogSignalConstConfig *>(sig))
        return QStringLiteral("const %1 V").arg(num(c->amplitude()));
    if (const auto *p = qobject_cast<const Kvaro::AnalogSignalPulseConfig *>(sig))
        return QStringLiteral("pulse %1 V %2 V %3 Hz duty %4 delay %5")
            .arg(num(p->ampPulse()), num(p->ampPause()), num(p->freq()), num(p->duty()),
                 num(p->delay()));
    if (const auto *b = qobject_cast<const Kvaro::DiscreteSignalSinglePulseBurstConfig *>(sig))
        return QStringLiteral("single %1 Hz duty %2 phase %3")
            .arg(num(b->freq()), num(b->duty()), num(b->phase()));
    if (const auto *t = qobject_cast<const Kvaro::DiscreteSignalPulseConfig *>(sig))
        return QStringLiteral("train %1 Hz duty %2 phase %3")
            .arg(num(t->freq()), num(t->duty()), num(t->phase()));
    return QStringLiteral("other");
}

ChannelEntry entry(SignalChoice choice, double ampMv, double offsMv, double freqHz,
                   double phaDeg = 0, bool rms = false, double duty = 2, int range = 0)
{
    ChannelEntry e;
    e.enabled = true;
    e.signal = choice;
    e.ampMv = ampMv;
    e.offsMv = offsMv;
    e.freqHz = freqHz;
    e.phaDeg = phaDeg;
    e.rms = rms;
    e.duty = duty;
    e.range = range;
    return e;
}

// Only the waveform is set. Generator and COS keep the defaults of SignalChoice.
SignalChoice wave(Waveform w)
{
    SignalChoice c;
    c.wave = w;
    return c;
}

// The generator index counts from 0: gen(1, true) is the one the row names call generator 2 COS.
SignalChoice gen(int g, bool cos)
{
    SignalChoice c;
    c.wave = Waveform::HardGen;
    c.gen = g;
    c.cos = cos;
    return c;
}

// Pads up to rowCount with default entries. A panel of only default rows is refused as nothing
// enabled, so a default entry counts as switched off.
PanelValues panel(bool stream, const QVector<ChannelEntry> &rows = {})
{
    PanelValues v;
    v.stream = stream;
    for (int i = 0; i < ChannelPanel::rowCount; ++i)
        v.channels.append(i < rows.size() ? rows.at(i) : ChannelEntry());
    return v;
}

} // namespace

// Tests the signal plan on plain values, with no window: each case fills PanelValues, picks a
// module type, calls make and checks the Plan. Some cases also check what applyTo writes into a
// VKM58Config or what previewRequest hands on.
class tst_SignalPlan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void choices();
    void channelSignal_data();
    void channelSignal();
    void generators_data();
    void generators();
    void streamLimit_data();
    void streamLimit();
    void digitalOutputs_data();
    void digitalOutputs();
    void refusals_data();
    void refusals();
    void configuration_data();
    void configuration();
    void previewPlaysThePlan();
};

void tst_SignalPlan::initTestCase()
{
    // The window's language: its numbers are written the Russian way whatever the system's.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

// Item codes are the item indexes the settings file keeps, and say what they mean.
void tst_SignalPlan::choices()
{
    const QVector<SignalChoice> all = SignalChoice::all();
    // The file item comes after the generators, so that the older indexes keep their meaning.
    QCOMPARE(all.size(), 3 + 2 * hardGenCount + 1);
    // The code is 3 + 2·gen + cos for a generator: gen(3, true) is 3 + 6 + 1 = 10 and gen(0, true)
    // is 4. The total of 12 gives four generators.
    for (int i = 0; i < all.size(); ++i) {
        QCOMPARE(all.at(i).code(), i);
        QVERIFY(SignalChoice::fromCode(i) == all.at(i));
    }
    QCOMPARE(all.at(0).wave, Waveform::Constant);
    QCOMPARE(all.at(1).wave, Waveform::Pulse);
    QCOMPARE(all.at(2).wave, Waveform::Sine);
    QCOMPARE(all.at(11).wave, Waveform::File);
    QVERIFY(all.at(3) == gen(0, false));
    QVERIFY(all.at(4) == gen(0, true));
    QVERIFY(all.at(10) == gen(3, true));
    // Codes on either side of the list map to Other, not to a valid item.
    QCOMPARE(SignalChoice::fromCode(-1).wave, Waveform::Other);
    QCOMPARE(SignalChoice::fromCode(12).wave, Waveform::Other);
}

void tst_SignalPlan::channelSignal_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<int>("channel");
    QTest::addColumn<ChannelEntry>("row");
    QTest::addColumn<QString>("signal"); // "none": the channel plays nothing
    QTest::addColumn<bool>("hardGen");
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("limited");
    QTest::addColumn<Refusal>("refusal");

    const Refusal ok = Refusal::None;
    // 1000 mV becomes 1 V, and 30° becomes 0.523599 rad.
    QTest::newRow("sine, stream") << "1-8" << true << 0
                                  << entry(wave(Waveform::Sine), 1000, 0, 1000, 30)
                                  << "sin 1 V 0 V 1000 Hz 0.523599 rad" << false << 0 << 0 << ok;
    QTest::newRow("sine RMS 1000 mV is 1.41421 V peak, cycle")
        << "1-8" << false << 2 << entry(wave(Waveform::Sine), 1000, 0, 50, 0, true)
        << "sin 1.41421 V 0 V 50 Hz 0 rad" << false << 0 << 0 << ok;
    // A constant ignores the amplitude 700 and the frequency, and plays the 500 mV offset as 0.5
    // V.
    QTest::newRow("constant takes the offset")
        << "1-8" << true << 1 << entry(wave(Waveform::Constant), 700, 500, 10) << "const 0.5 V"
        << false << 0 << 0 << ok;
    // Amplitude 1000 mV around 500 mV gives levels of 1.5 V and -0.5 V. Duty 4 becomes 0.25, and
    // 90° becomes a delay of 90/360 = 0.25 of the period.
    QTest::newRow("pulse 1000 mV around 500 mV, RMS not applied")
        << "1-8" << false << 0 << entry(wave(Waveform::Pulse), 1000, 500, 100, 90, true, 4)
        << "pulse 1.5 V -0.5 V 100 Hz duty 0.25 delay 0.25" << false << 0 << 0 << ok;
    // 300/360 = 0.833333. The plan still carries the signal, and also carries the refusal.
    QTest::newRow("pulse delay 300° past a quarter duty is refused")
        << "1-8" << true << 0 << entry(wave(Waveform::Pulse), 1000, 0, 100, 300, false, 4)
        << "pulse 1 V -1 V 100 Hz duty 0.25 delay 0.833333" << false << 0 << 0
        << Refusal::SignalRefused;
    // A hardware generator at 90° gives 1.5708 rad, and the plan keeps generator 1 with COS.
    QTest::newRow("generator 2 COS, cycle")
        << "1-8" << false << 5 << entry(gen(1, true), 2000, 0, 1000, 90)
        << "sin 2 V 0 V 1000 Hz 1.5708 rad" << true << 0 << 0 << ok;
    // Range 1 caps 5000 mV at 1 V. The range stays 1, and one limitation is recorded.
    QTest::newRow("1:10 limits a sine to 1 V")
        << "1-8" << true << 0 << entry(wave(Waveform::Sine), 5000, 0, 1000, 0, false, 2, 1)
        << "sin 1 V 0 V 1000 Hz 0 rad" << false << 1 << 1 << ok;
    QTest::newRow("four channels: row 4 plays")
        << "1-4" << true << 3 << entry(wave(Waveform::Constant), 0, -1000, 0) << "const -1 V"
        << false << 0 << 0 << ok;
    // Index 4 lies past the four channels, so nothing plays and nothing counts as enabled.
    QTest::newRow("four channels: row 5 has no channel")
        << "1-4" << true << 4 << entry(wave(Waveform::Constant), 0, -1000, 0) << "none" << false
        << 0 << 0 << Refusal::NothingEnabled;
    // Range 1 is not offered, so range 0 plays the full 5 V. The change of range is recorded as
    // one limitation.
    QTest::newRow("modification 2: 1:10 is not there, its one range plays")
        << "2-8" << false << 0 << entry(wave(Waveform::Sine), 5000, 0, 1000, 0, false, 2, 1)
        << "sin 5 V 0 V 1000 Hz 0 rad" << false << 0 << 1 << ok;
    QTest::newRow("modification 2: -5000 mV offset limited to -2 V")
        << "2-8" << true << 7 << entry(wave(Waveform::Constant), 0, -5000, 0) << "const -2 V"
        << false << 0 << 1 << ok;
    // 15000 mV plays as ±15 V with nothing recorded as limited. Duty 2 by default gives 0.5.
    QTest::newRow("modification 2: pulse up to 20 V")
        << "2-8" << true << 0 << entry(wave(Waveform::Pulse), 15000, 0, 10)
        << "pulse 15 V -15 V 10 Hz duty 0.5 delay 0" << false << 0 << 0 << ok;
    QTest::newRow("modification 3: no DAC channels")
        << "3" << true << 0 << entry(wave(Waveform::Sine), 1000, 0, 1000) << "none" << false << 0
        << 0 << Refusal::NothingEnabled;
    // With no item chosen, the plan holds a 0 V constant and refuses.
    QTest::newRow("no item chosen is refused")
        << "1-8" << true << 0 << entry(wave(Waveform::Other), 0, 0, 0) << "const 0 V" << false << 0
        << 0 << Refusal::SignalRefused;
}

void tst_SignalPlan::channelSignal()
{
    QFETCH(QString, module);
    QFETCH(bool, stream);
    QFETCH(int, channel);
    QFETCH(ChannelEntry, row);
    QFETCH(QString, signal);
    QFETCH(bool, hardGen);
    QFETCH(int, range);
    QFETCH(int, limited);
    QFETCH(Refusal, refusal);

    // `channel` default rows come first, so the row under test lands at that index: for channel 5,
    // five empty rows and then the entry.
    QVector<ChannelEntry> rows(channel);
    rows.append(row);
    const PanelValues v = panel(stream, rows);
    // The QFETCH local named module hides the helper, so the helper is reached through the global
    // scope.
    const Plan p = make(v, ::module(module));
    QCOMPARE(p.refusal, refusal);
    QCOMPARE(p.limited.size(), limited);
    if (signal == QLatin1String("none")) {
        QVERIFY(p.dac.isEmpty());
        QCOMPARE(p.echoChannel, -1);
        QCOMPARE(p.enabledCount, 0);
        return;
    }
    QCOMPARE(p.dac.size(), 1);
    const ChannelPlan &c = p.dac.at(0);
    QCOMPARE(c.channel, channel);
    QCOMPARE(describe(c.signal.data()), signal);
    QCOMPARE(c.hardGen, hardGen);
    QCOMPARE(c.range, range);
    // Generator index and COS are carried only for hardware generators, and are 0 and false
    // otherwise.
    QCOMPARE(c.gen, hardGen ? row.signal.gen : 0);
    QCOMPARE(c.cos, hardGen && row.signal.cos);
    QCOMPARE(p.echoChannel, channel);
    QCOMPARE(p.enabledCount, 1);
    // A hardware generator needs no memory signal, and every other waveform needs one.
    QCOMPARE(p.memorySignalCount, hardGen ? 0 : 1);
}

void tst_SignalPlan::generators_data()
{
    QTest::addColumn<QVector<ChannelEntry>>("rows");
    QTest::addColumn<int>("generators");
    QTest::addColumn<Refusal>("refusal");
    // Same generator, frequency and phase on SIN and COS are shared as one generator.
    QTest::newRow("SIN and COS of one generator at one frequency")
        << QVector<ChannelEntry>{entry(gen(0, false), 1000, 0, 1000, 30),
                                 entry(gen(0, true), 500, 0, 1000, 30)}
        << 1 << Refusal::None;
    QTest::newRow("one generator asked for 1000 and 1001 Hz")
        << QVector<ChannelEntry>{entry(gen(0, false), 1000, 0, 1000),
                                 entry(gen(0, true), 1000, 0, 1001)}
        << 1 << Refusal::SignalRefused;
    QTest::newRow("one generator asked for two phases")
        << QVector<ChannelEntry>{entry(gen(2, false), 1000, 0, 1000, 0),
                                 entry(gen(2, false), 1000, 0, 1000, 10)}
        << 1 << Refusal::SignalRefused;
    // Generators 3, 1, 0, 2 are listed as the rows first use them, not by index.
    QTest::newRow("four generators in first-use order")
        << QVector<ChannelEntry>{entry(gen(3, false), 1, 0, 40), entry(gen(1, false), 1, 0, 20),
                                 entry(gen(0, true), 1, 0, 10), entry(gen(2, true), 1, 0, 30)}
        << 4 << Refusal::None;
}

void tst_SignalPlan::generators()
{
    QFETCH(QVector<ChannelEntry>, rows);
    QFETCH(int, generators);
    QFETCH(Refusal, refusal);
    const Plan p = make(panel(true, rows), module("1-8"));
    QCOMPARE(p.refusal, refusal);
    QCOMPARE(p.generators.size(), generators);
    QCOMPARE(p.memorySignalCount, 0);
    // Generator i is matched against row i. This holds here because each generator first appears
    // in its own row, in row order.
    for (int i = 0; i < p.generators.size(); ++i) {
        QCOMPARE(p.generators.at(i).gen, rows.at(i).signal.gen);
        QCOMPARE(p.generators.at(i).freqHz, rows.at(i).freqHz);
        QCOMPARE(p.generators.at(i).phaDeg, rows.at(i).phaDeg);
    }
}

void tst_SignalPlan::streamLimit_data()
{
    QTest::addColumn<bool>("stream");
    QTest::addColumn<int>("stdRate");
    QTest::addColumn<int>("sines");
    QTest::addColumn<int>("hardGens");
    QTest::addColumn<bool>("dig");
    QTest::addColumn<Refusal>("refusal");
    // stdRate 0 is 192 kHz and 1 is 96 kHz. At 192 kHz two memory signals fit in stream mode and
    // three do not.
    QTest::newRow("192 kHz, two sines") << true << 0 << 2 << 0 << false << Refusal::None;
    QTest::newRow("192 kHz, three sines") << true << 0 << 3 << 0 << false << Refusal::StreamLimit;
    QTest::newRow("192 kHz, one sine and the digital outputs")
        << true << 0 << 1 << 0 << true << Refusal::None;
    // The digital outputs take one memory signal: 2 + 1 = 3 is over the limit, and 1 + 1 fits.
    QTest::newRow("192 kHz, two sines and the digital outputs")
        << true << 0 << 2 << 0 << true << Refusal::StreamLimit;
    QTest::newRow("192 kHz, generators do not count")
        << true << 0 << 2 << 4 << false << Refusal::None;
    // At half the rate, five memory signals fit and six do not.
    QTest::newRow("96 kHz, five sines") << true << 1 << 5 << 0 << false << Refusal::None;
    QTest::newRow("96 kHz, six sines") << true << 1 << 6 << 0 << false << Refusal::StreamLimit;
    // The limit holds in stream mode only: in cycle mode eight sines and the digital outputs pass.
    QTest::newRow("cycle, eight sines") << false << 0 << 8 << 0 << true << Refusal::None;
}

void tst_SignalPlan::streamLimit()
{
    QFETCH(bool, stream);
    QFETCH(int, stdRate);
    QFETCH(int, sines);
    QFETCH(int, hardGens);
    QFETCH(bool, dig);
    QFETCH(Refusal, refusal);
    QVector<ChannelEntry> rows;
    for (int i = 0; i < sines; ++i)
        rows.append(entry(wave(Waveform::Sine), 1000, 0, 1000));
    // Each generator row gets its own index, 0 upward, so no two rows contend for one generator.
    for (int i = 0; i < hardGens; ++i)
        rows.append(entry(gen(i, false), 1000, 0, 1000));
    PanelValues v = panel(stream, rows);
    v.stdRate = stdRate;
    v.dig.enabled = dig;
    const Plan p = make(v, module("1-8"));
    QCOMPARE(p.refusal, refusal);
    // For example, two sines with the digital outputs on count 3.
    QCOMPARE(p.memorySignalCount, sines + (dig ? 1 : 0));
    // Generator channels count as enabled, and the digital outputs count as one.
    QCOMPARE(p.enabledCount, sines + hardGens + (dig ? 1 : 0));
}

void tst_SignalPlan::digitalOutputs_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("singlePulse");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<int>("lines");
    // 100 µs period, 25 µs pulse, 10 µs delay: 10 kHz, duty 0.25, phase 2π × 0.1.
    QTest::newRow("train, stream")
        << "1-8" << true << true << false << "train 10000 Hz duty 0.25 phase 0.628319" << 8;
    QTest::newRow("single pulse, stream")
        << "1-8" << true << true << true << "single 10000 Hz duty 0.25 phase 0.628319" << 8;
    // Modification 2 in cycle mode: the single pulse asked for falls back to a train.
    QTest::newRow("single pulse only in stream mode")
        << "2-8" << false << true << true << "train 10000 Hz duty 0.25 phase 0.628319" << 8;
    // With the outputs off there is no signal, but the line count still follows the module.
    QTest::newRow("off") << "1-8" << true << false << true << "none" << 8;
    // Modification 3 has sixteen digital lines.
    QTest::newRow("modification 3: sixteen lines")
        << "3" << false << true << false << "train 10000 Hz duty 0.25 phase 0.628319" << 16;
}

void tst_SignalPlan::digitalOutputs()
{
    QFETCH(QString, module);
    QFETCH(bool, stream);
    QFETCH(bool, enabled);
    QFETCH(bool, singlePulse);
    QFETCH(QString, signal);
    QFETCH(int, lines);
    PanelValues v = panel(stream);
    v.dig.enabled = enabled;
    v.dig.singlePulse = singlePulse;
    v.dig.periodUs = 100;
    v.dig.pulseUs = 25;
    v.dig.delayUs = 10;
    const Plan p = make(v, ::module(module));
    QCOMPARE(describe(p.dig.data()), signal);
    QCOMPARE(p.digLines, lines);
    QCOMPARE(p.enabledCount, enabled ? 1 : 0);

    // The config must know the module first, so that it has the lines the loop below reads.
    Kvaro::VKM58Config cfg;
    cfg.updateDevTypeInfo(::module(module));
    p.applyTo(cfg, v);
    // Every line follows the switch of the digital outputs.
    for (int j = 0; j < lines; ++j)
        QCOMPARE(cfg.out().outSyncDigChEnabled(j), enabled);
    // No DAC channel plays: the echo names channel 0, which the module accepts.
    QCOMPARE(cfg.out().outSyncEchoChannel(), 0);
}

namespace {
// Russian numbers group their thousands with a no-break space.
QString ru(const char *text)
{
    // Swaps a plain space between two digits for a no-break space: "192 000,00 Гц" gets U+00A0
    // after 192, so the expected texts can be typed with plain spaces.
    return QString::fromUtf8(text).replace(QRegularExpression("(\\d) (\\d)"),
                                           QStringLiteral("\\1\u00a0\\2"));
}
} // namespace

// What the module cannot play as the panel shows it is refused before anything is written, with
// the channel and what it would take; at 192 kHz a point lasts 5.2083 µs.
void tst_SignalPlan::refusals_data()
{
    QTest::addColumn<QVector<ChannelEntry>>("rows");
    QTest::addColumn<int>("stdRate");       // 0: 192 kHz, 2: 48 kHz
    QTest::addColumn<double>("digPulseUs"); // of a 100 µs period; 0: digital outputs off
    QTest::addColumn<Refusal>("refusal");
    // The refused channel counts from 0 and is -1 when no DAC channel is named. The text counts
    // channels from 1.
    QTest::addColumn<int>("channel");
    // Fragments that must each appear in the refusal text.
    QTest::addColumn<QStringList>("told");

    // A 1000 mV pulse with offset 0, in which only frequency, duty and phase vary.
    const auto pulse = [](double freqHz, double duty, double phaDeg = 0) {
        return entry(wave(Waveform::Pulse), 1000, 0, freqHz, phaDeg, false, duty);
    };
    const auto rows = [](std::initializer_list<ChannelEntry> list) {
        return QVector<ChannelEntry>(list);
    };
    const Refusal refused = Refusal::SignalRefused;
    // 1000 µs period / 1000 = 1 µs. The limits are 1000 / 5.2083 = 192 and 1000 / (1000 − 5.2083)
    // = 1.00524.
    QTest::newRow("1 kHz pulse, duty 1000: 1 µs pulse between the points")
        << rows({pulse(1000, 1000)}) << 0 << 0.0 << refused << 0
        << QStringList{ru("Канал 1: импульс длится 1,0000 мкс"), ru("192 000,00 Гц"),
                       ru("самое короткое 5,2083 мкс"), ru("скважность от 1,00524 до 192")};
    // Pulse 999.001 µs leaves a pause of 0.999 µs. The row at index 1 is named channel 2.
    QTest::newRow("1 kHz pulse, duty 1.001: 1 µs pause")
        << rows({ChannelEntry(), pulse(1000, 1.001)}) << 0 << 0.0 << refused << 1
        << QStringList{ru("Канал 2: пауза длится 0,9990 мкс")};
    // 1000 / 192 = 5.2083 µs, exactly one point, which is allowed.
    QTest::newRow("1 kHz pulse, duty 192: one point plays")
        << rows({pulse(1000, 192)}) << 0 << 0.0 << Refusal::None << -1 << QStringList();
    // Duty 1 leaves no pause at all, which is accepted rather than refused as too short.
    QTest::newRow("duty 1: no pause at all is a level")
        << rows({pulse(1000, 1)}) << 0 << 0.0 << Refusal::None << -1 << QStringList();
    // With duty 4 the pulse takes a quarter of the period, so the delay may run from 0 to 360 ×
    // 3/4 = 270°.
    QTest::newRow("pulse delay beyond the pause")
        << rows({ChannelEntry(), ChannelEntry(), pulse(100, 4, 300)}) << 0 << 0.0 << refused << 2
        << QStringList{ru("Канал 3: фаза 300°"), ru("от 0 до 270°")};
    // stdRate 2 is 48 kHz, and half of it, 24000 Hz, is the highest frequency.
    QTest::newRow("30000 Hz sine at 48 kHz")
        << rows({entry(wave(Waveform::Sine), 1000, 0, 30000)}) << 2 << 0.0 << refused << 0
        << QStringList{ru("Канал 1: частота 30 000,00 Гц"), ru("самое большее 24 000,00 Гц")};
    // The bound itself is allowed.
    QTest::newRow("24000 Hz sine at 48 kHz plays")
        << rows({entry(wave(Waveform::Sine), 1000, 0, 24000)}) << 2 << 0.0 << Refusal::None << -1
        << QStringList();
    // Hardware generators are held to the same half-rate bound.
    QTest::newRow("generator above half the rate")
        << rows({ChannelEntry(), entry(gen(0, false), 1000, 0, 30000)}) << 2 << 0.0 << refused << 1
        << QStringList{ru("Канал 2: частота 30 000,00 Гц")};
    // The second row conflicts with the first, so it is the one named. gen(1) appears in the text
    // as generator 2.
    QTest::newRow("one generator asked for two frequencies names the channel")
        << rows({entry(gen(1, false), 1000, 0, 1000), entry(gen(1, true), 1000, 0, 1001)}) << 0
        << 0.0 << refused << 1
        << QStringList{ru("Канал 2: арифметический генератор 2"), ru("1 000,00 Гц")};
    // A digital pulse of 1 µs is below the 5.2083 µs point. No DAC channel is named, so the
    // channel is -1.
    QTest::newRow("digital 1 µs pulse in 100 µs")
        << rows({}) << 0 << 1.0 << refused << -1
        << QStringList{ru("Цифровые выходы: импульс длится 1,0000 мкс"),
                       ru("самое короткое 5,2083 мкс")};
    QTest::newRow("digital 99 µs pulse in 100 µs: 1 µs pause")
        << rows({}) << 0 << 99.0 << refused << -1
        << QStringList{ru("Цифровые выходы: пауза длится 1,0000 мкс")};
    // One point at 48 kHz is 1 / 48000 s = 20.8333 µs, longer than the 20 µs pulse.
    QTest::newRow("digital 20 µs pulse at 48 kHz, where a point lasts 20.8333 µs")
        << rows({}) << 2 << 20.0 << refused << -1 << QStringList{ru("20,8333 мкс")};
    // 6 µs is longer than one point, and the 94 µs pause is too.
    QTest::newRow("digital 6 µs pulse plays")
        << rows({}) << 0 << 6.0 << Refusal::None << -1 << QStringList();
    QTest::newRow("nothing enabled") << rows({}) << 0 << 0.0 << Refusal::NothingEnabled << -1
                                     << QStringList{ru("Ни один канал не включён")};
}

void tst_SignalPlan::refusals()
{
    QFETCH(QVector<ChannelEntry>, rows);
    QFETCH(int, stdRate);
    QFETCH(double, digPulseUs);
    QFETCH(Refusal, refusal);
    QFETCH(int, channel);
    QFETCH(QStringList, told);
    // The outcome must be the same in cycle and stream mode.
    for (bool stream : {false, true}) {
        PanelValues v = panel(stream, rows);
        v.stdRate = stdRate;
        // A pulse of 0 doubles as digital outputs off.
        v.dig.enabled = digPulseUs > 0;
        v.dig.periodUs = 100;
        v.dig.pulseUs = digPulseUs;
        const Plan p = make(v, module("1-8"));
        QCOMPARE(p.refusal, refusal);
        QCOMPARE(p.refusedChannel, channel);
        // A text is given exactly when there is a refusal.
        QCOMPARE(p.refusalText.isEmpty(), refusal == Refusal::None);
        for (const QString &part : told)
            QVERIFY2(p.refusalText.contains(part), qPrintable(p.refusalText + " / " + part));
    }
}

void tst_SignalPlan::configuration_data()
{
    using Start = Kvaro::VKM58SyncConfig::SyncStartMode;
    QTest::addColumn<QString>("module");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<int>("startMode");
    QTest::addColumn<int>("startApplied");
    QTest::addColumn<bool>("echoApplied");
    // In stream mode the start asked for is written as it is, and the echo is on.
    QTest::newRow("stream, master")
        << "1-8" << true << int(Start::Master) << int(Start::Master) << true;
    QTest::newRow("stream, slave")
        << "1-4" << true << int(Start::Slave) << int(Start::Slave) << true;
    // In cycle mode the start is internal whatever was asked, and there is no echo.
    QTest::newRow("cycle forces the internal start, no echo")
        << "1-8" << false << int(Start::Master) << int(Start::Int) << false;
    QTest::newRow("cycle, slave asked, modification 2")
        << "2-8" << false << int(Start::Slave) << int(Start::Int) << false;
}

// The channel modes, ranges, generator outputs, rate, start and echo the plan writes.
void tst_SignalPlan::configuration()
{
    using Mode = Kvaro::DevOutSyncConfig::OutSyncChGenMode;
    using Output = Kvaro::VKM58OutConfig::HardSrcOutput;
    QFETCH(QString, module);
    QFETCH(bool, stream);
    QFETCH(int, startMode);
    QFETCH(int, startApplied);
    QFETCH(bool, echoApplied);

    const auto *info = ::module(module);
    // Only modules whose channel 0 has more than one range keep range 1. Modification 2 plays
    // range 0.
    const bool twoRanges = info->outDacChRangesCnt(0) > 1;
    // Row 0 is a sine on range 1, row 1 is empty, and row 2 is generator index 2 on COS.
    PanelValues v = panel(stream, {entry(wave(Waveform::Sine), 100, 0, 1000, 0, false, 2, 1),
                                   ChannelEntry(), entry(gen(2, true), 100, 0, 500)});
    v.startMode = startMode;
    v.slaveSrc = int(Kvaro::VKM58SyncConfig::SyncSlaveSrc::Di2Fall);
    v.manualRate = true;
    v.manualRateHz = 100000;
    v.echoBufMs = 250;
    const Plan p = make(v, info);
    QCOMPARE(p.refusal, Refusal::None);
    // The rate a divider of the module's clock makes, near the one asked for.
    QVERIFY2(std::abs(p.genFreqHz - 100000) < 500, qPrintable(QString::number(p.genFreqHz)));

    Kvaro::VKM58Config cfg;
    cfg.updateDevTypeInfo(info);
    // Left over from an earlier set-up: the plan turns it off.
    cfg.out().outSyncDacSetChEnabled(1, true);
    // Writes the whole plan into cfg, including turning off channels the plan does not use.
    p.applyTo(cfg, v);
    const Kvaro::VKM58OutConfig &out = cfg.out();
    QCOMPARE(out.outSyncGenFreq(), p.genFreqHz);
    QCOMPARE(int(cfg.sync().syncStartMode()), startApplied);
    QCOMPARE(cfg.sync().syncSlaveSource(), Kvaro::VKM58SyncConfig::SyncSlaveSrc::Di2Fall);
    QCOMPARE(out.outSyncEchoEnabled(), echoApplied);
    QCOMPARE(out.outSyncPreloadSignalTimeMs(), 250);
    QCOMPARE(out.outSyncRamMode(), stream ? Kvaro::DevOutSyncConfig::OutSyncRamMode::Stream
                                          : Kvaro::DevOutSyncConfig::OutSyncRamMode::Cycle);
    QVERIFY(out.outSyncDacChEnabled(0));
    // The empty row's channel ends up off even though cfg had it enabled.
    QVERIFY(!out.outSyncDacChEnabled(1));
    QVERIFY(out.outSyncDacChEnabled(2));
    // The echo takes the first playing channel.
    QCOMPARE(out.outSyncEchoChannel(), 0);
    QCOMPARE(out.outSyncDacChGenMode(0), Mode::Ram);
    QCOMPARE(out.outSyncDacChGenMode(2), Mode::Hard);
    // The hardware source is the generator index and the output is COS, both from row 2.
    QCOMPARE(out.outDacChHardSourceNumber(2), 2);
    QCOMPARE(out.outDacChHardSourceOutput(2), Output::Cos);
    QCOMPARE(out.outDacChRangeNum(0), twoRanges ? 1 : 0);
}

// The preview is computed from the very signal sets the set-up hands to the module.
void tst_SignalPlan::previewPlaysThePlan()
{
    // stream is false here, so the request must be in cycle mode.
    PanelValues v = panel(false, {entry(wave(Waveform::Sine), 1000, 0, 1000),
                                  entry(gen(0, false), 500, 0, 300), ChannelEntry(),
                                  entry(wave(Waveform::Pulse), 200, 0, 50)});
    v.dig.enabled = true;
    const Plan p = make(v, module("1-8"));
    const SignalPreview::Request req = p.previewRequest();
    QCOMPARE(req.cycleMode, true);
    QCOMPARE(req.genFreqHz, p.genFreqHz);
    QCOMPARE(req.dac.size(), p.dac.size());
    for (int i = 0; i < p.dac.size(); ++i) {
        QCOMPARE(req.dac.at(i).channel, p.dac.at(i).channel);
        QCOMPARE(req.dac.at(i).hardGen, p.dac.at(i).hardGen);
        // Pointers are compared, so the request must hold the plan's own signal objects, not equal
        // copies.
        QCOMPARE(req.dac.at(i).signal.data(), p.dac.at(i).signal.data());
    }
    QCOMPARE(req.digSignal.data(), p.dig.data());
    // Modification 1-8 has eight digital lines.
    QCOMPARE(req.digLines, 8);
}

// No widgets are made here, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(tst_SignalPlan)
#include "tst_signalplan.moc"
