// The channel panel: its arithmetic on plain numbers (limits, peak/RMS, aggregates, which editors
// a row enables), and the rows of a real window edited as an operator would.

#include "WindowRig.h"

#include "app/ChannelPanel.h"
#include "app/MainWindow.h"
#include "tests/support/VkmdProcess.h"

#include "kvaro/log/Log.h"
#include "kvaro/log/LogMessage.h"
#include "kvaro/vkm/VKMResolver.h"
#include "kvaro/vkm/VKMServiceRef.h"
#include "kvaro/vkm58/VKM58.h"
#include "widgets/QtTranslationSwitch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace ChannelPanel;

// Registers both types with QVariant, which QTest::addColumn and QFETCH need for data columns of
// these types.
Q_DECLARE_METATYPE(ChannelPanel::Waveform)
Q_DECLARE_METATYPE(ChannelPanel::RowValues)

class tst_ChannelPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // The tests down to cycleInfo call ChannelPanel functions on plain values; those from
    // rowsLaidOut on build real MainWindow objects.
    void limits_data();
    void limits();
    void amplitudeConversion();
    void aggregates_data();
    void aggregates();
    void enables_data();
    void enables();
    void cycleInfo_data();
    void cycleInfo();

    void rowsLaidOut();
    void generalBoxes();
    void peakToRms();
    void allChannelsAmpTypeKeepsValues();
    void generatorRowsFollowEachOther();
    void differingRowsShowDash();
    void allChannelsSetToZero();
    void constantAndSineLimits();
    void frequencyLimitFollowsModuleRate();
    void enteredFrequencySurvivesLowerRate();
    void rowsBeyondModuleDisabled();
    void modeDependentSettings();

private:
    // Lives as long as the test object and is removed with it, so settings written by the windows
    // never outlast the run.
    QTemporaryDir m_settingsDir;
};

void tst_ChannelPanel::initTestCase()
{
    // The directory must exist before prepareProgram points the settings at its path.
    QVERIFY(m_settingsDir.isValid());
    WindowRig::prepareProgram(m_settingsDir.path());
    // The window's interface language, which its numbers follow, also before a window is made.
    QtTranslationSwitch::instance()->setLanguage(QStringLiteral("ru"));
}

void tst_ChannelPanel::limits_data()
{
    QTest::addColumn<double>("minV");
    QTest::addColumn<double>("maxV");
    QTest::addColumn<bool>("sineLike");
    QTest::addColumn<bool>("rms");
    QTest::addColumn<double>("minMv");
    QTest::addColumn<double>("maxMv");
    // Limits go in volts and come back in millivolts. Pulse rows keep the symmetric range and
    // ignore rms. Sine-like rows start at 0, and with rms the peak of 10 V becomes 10000 / √2 ≈
    // 7071.07 mV.
    QTest::newRow("pulse 1:1") << -10. << 10. << false << false << -10000. << 10000.;
    QTest::newRow("pulse 1:10, rms ignored") << -1. << 1. << false << true << -1000. << 1000.;
    QTest::newRow("sine peak") << -10. << 10. << true << false << 0. << 10000.;
    QTest::newRow("sine rms") << -10. << 10. << true << true << 0. << 10000. / sqrt2;
}

void tst_ChannelPanel::limits()
{
    QFETCH(double, minV);
    QFETCH(double, maxV);
    QFETCH(bool, sineLike);
    QFETCH(bool, rms);
    QFETCH(double, minMv);
    QFETCH(double, maxMv);
    const Limits l = rowLimits(minV, maxV, sineLike, rms);
    QCOMPARE(l.minVal, minMv);
    QCOMPARE(l.maxVal, maxMv);
}

void tst_ChannelPanel::amplitudeConversion()
{
    // true divides by √2 (peak to RMS) and false multiplies back. QCOMPARE on doubles is a fuzzy
    // compare, so the round trip need not be bit-exact.
    QCOMPARE(convertAmplitude(1000, true), 1000 / sqrt2);
    QCOMPARE(convertAmplitude(convertAmplitude(1000, true), false), 1000.);
}

void tst_ChannelPanel::aggregates_data()
{
    QTest::addColumn<QVector<RowValues>>("rows");
    QTest::addColumn<RowValues>("expected");
    // a, b and c agree except that b has another frequency, and c is unchecked with type 0.
    RowValues a;
    a.enabled = Qt::Checked;
    a.amp = 1000;
    a.freq = 1000;
    a.type = 2;
    RowValues b = a;
    b.freq = 1500;
    RowValues c = a;
    c.enabled = Qt::Unchecked;
    c.type = 0;

    RowValues same = a;
    QTest::newRow("all agree") << QVector<RowValues>{a, a, a} << same;
    RowValues freqDash = a;
    freqDash.freq = -1; // the dash value below
    // When only the frequency differs, only freq takes the dash, and amp stays at 1000.
    QTest::newRow("frequencies differ") << QVector<RowValues>{a, b, a} << freqDash;
    RowValues typeDash = a;
    typeDash.enabled = Qt::PartiallyChecked;
    typeDash.type = -1;
    // When enables differ the aggregate is PartiallyChecked, and differing types give type -1.
    QTest::newRow("types and enables differ") << QVector<RowValues>{a, a, c} << typeDash;
}

void tst_ChannelPanel::aggregates()
{
    QFETCH(QVector<RowValues>, rows);
    QFETCH(RowValues, expected);
    RowValues dash;
    // The dash row holds -1 in the numeric fields; aggregate uses it wherever the rows disagree.
    dash.amp = dash.offs = dash.freq = dash.pha = dash.duty = -1;
    const RowValues all = aggregate(rows, dash);
    QCOMPARE(all.enabled, expected.enabled);
    QCOMPARE(all.amp, expected.amp);
    QCOMPARE(all.freq, expected.freq);
    QCOMPARE(all.type, expected.type);
    QCOMPARE(all.range, expected.range);
    // Covering limits take the lowest minimum and the highest maximum: {0, 7071}, {-1000, 1000}
    // and {0, 10000} give -1000 and 10000. This is checked in every data row.
    QCOMPARE(coveringLimits({{0, 7071}, {-1000, 1000}, {0, 10000}}).minVal, -1000.);
    QCOMPARE(coveringLimits({{0, 7071}, {-1000, 1000}, {0, 10000}}).maxVal, 10000.);
}

void tst_ChannelPanel::enables_data()
{
    QTest::addColumn<bool>("beyond");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<Waveform>("waveform");
    // Each character is 1 or 0 for one editor, in the order of this list, as enables() builds it.
    QTest::addColumn<QString>("enabled"); // en type amp ampType offs freq pha duty
    // Beyond the module nothing is enabled, and an unchecked row keeps only its checkbox. Constant
    // allows only the offset among the values. Pulse drops only the peak/RMS choice. Sine and
    // generator drop only the duty.
    QTest::newRow("beyond the module") << true << true << Waveform::Sine << "00000000";
    QTest::newRow("unchecked") << false << false << Waveform::Sine << "10000000";
    QTest::newRow("sine") << false << true << Waveform::Sine << "11111110";
    QTest::newRow("generator") << false << true << Waveform::HardGen << "11111110";
    QTest::newRow("constant") << false << true << Waveform::Constant << "11001000";
    QTest::newRow("pulse") << false << true << Waveform::Pulse << "11101111";
    QTest::newRow("no item") << false << true << Waveform::Other << "11111111";
}

void tst_ChannelPanel::enables()
{
    QFETCH(bool, beyond);
    QFETCH(bool, checked);
    QFETCH(Waveform, waveform);
    QFETCH(QString, enabled);
    const RowEnables e = rowEnables(beyond, checked, waveform);
    // The eight flags are joined in the same order as the column comment.
    const QString actual = QString::fromLatin1("%1%2%3%4%5%6%7%8")
                               .arg(int(e.enable))
                               .arg(int(e.type))
                               .arg(int(e.amp))
                               .arg(int(e.ampType))
                               .arg(int(e.offs))
                               .arg(int(e.freq))
                               .arg(int(e.pha))
                               .arg(int(e.duty));
    QCOMPARE(actual, enabled);
}

void tst_ChannelPanel::cycleInfo_data()
{
    QTest::addColumn<int>("memorySignals");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("text");
    // 2 signals × 4800 frames give 9600 samples per cycle, the last index 9599 wrapping to 0.
    // Groups are split by a no-break space, as the Russian language set in initTestCase formats
    // them.
    QTest::newRow("two sines of 4800 points")
        << 2 << 4800
        << QString::fromUtf8("Всего отсчетов в цикле: 9\u00a0600 (переход 9\u00a0599 → 0)");
    // Zero frames give an empty text, whatever the signal count.
    QTest::newRow("before a cycle") << 3 << 0 << QString();
}

void tst_ChannelPanel::cycleInfo()
{
    QFETCH(int, memorySignals);
    QFETCH(int, frames);
    QFETCH(QString, text);
    QCOMPARE(cycleInfoText(memorySignals, frames), text);
}

namespace {

// Selects by visible text. On a missing text, QVERIFY2 fails the test and returns from this helper
// only; the caller goes on, but the failure stays recorded.
void setType(const MainWindow::ChUi &row, const QString &text)
{
    const int index = row.sigType->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    row.sigType->setCurrentIndex(index);
}

} // namespace

void tst_ChannelPanel::rowsLaidOut()
{
    MainWindow w;
    // The grid has headers in row 0, channels 1 to 8 in rows 1 to 8, a spacer in row 9 and the
    // all-channels row in row 10.
    auto *grid = w.findChild<QGridLayout *>(QStringLiteral("ChannelSetLayout"));
    const QStringList headers{"Канал",   "Форма", "Амплитуда",  "Смещение",
                              "Частота", "Фаза",  "Скважность", "Выход"};
    for (int col = 0; col < headers.size(); ++col) {
        auto *label = qobject_cast<QLabel *>(grid->itemAtPosition(0, col)->widget());
        QVERIFY(label);
        QCOMPARE(label->text(), headers.at(col));
    }
    QCOMPARE(w.channelRows().size(), 8);
    for (int i = 0; i < 8; ++i) {
        const MainWindow::ChUi &r = w.channelRows().at(i);
        QCOMPARE(grid->itemAtPosition(i + 1, 0)->widget(), r.en);
        QCOMPARE(r.en->text(), QStringLiteral("Канал %1").arg(i + 1));
        QCOMPARE(grid->itemAtPosition(i + 1, 1)->widget(), r.sigType);
        // The amplitude box sits in the grid through its parent widget, not directly.
        QCOMPARE(grid->itemAtPosition(i + 1, 2)->widget(), r.amp->parentWidget());
        QCOMPARE(grid->itemAtPosition(i + 1, 3)->widget(), r.offs);
        QCOMPARE(grid->itemAtPosition(i + 1, 4)->widget(), r.freq);
        QCOMPARE(grid->itemAtPosition(i + 1, 5)->widget(), r.pha);
        QCOMPARE(grid->itemAtPosition(i + 1, 6)->widget(), r.duty);
        QCOMPARE(grid->itemAtPosition(i + 1, 7)->widget(), r.range);
        // Channel rows have no special text, so a value at the minimum still shows as a number.
        QCOMPARE(r.amp->specialValueText(), QString());
    }
    QCOMPARE(grid->rowMinimumHeight(9), 20);
    const MainWindow::ChUi &all = w.allChannelsRow();
    QCOMPARE(grid->itemAtPosition(10, 0)->widget(), all.en);
    QCOMPARE(all.en->text(), QStringLiteral("Все каналы"));
    // Only the all-channels row shows "-", which a spin box displays in place of its minimum
    // value.
    QCOMPARE(all.freq->specialValueText(), QStringLiteral("-"));

    const MainWindow::ChUi &r = w.channelRows().at(0);
    QStringList types;
    for (int i = 0; i < r.sigType->count(); ++i)
        types << r.sigType->itemText(i);
    QCOMPARE(types, QStringList({"Constant", "Pulse", "Sinus", "Ариф.1_SIN", "Ариф.1_COS",
                                 "Ариф.2_SIN", "Ариф.2_COS", "Ариф.3_SIN", "Ариф.3_COS",
                                 "Ариф.4_SIN", "Ариф.4_COS", "Файл"}));
    QCOMPARE(r.ampType->itemText(0), QStringLiteral("Пик"));
    // Item 1 of the amplitude type box carries true, the RMS choice that peakToRms selects by
    // index 1.
    QCOMPARE(r.ampType->itemData(1).toBool(), true);
    QCOMPARE(r.freq->suffix(), QStringLiteral(" Гц"));
    QCOMPARE(r.freq->value(), 19200.);
    QCOMPARE(r.duty->value(), 2.);
    QCOMPARE(r.pha->suffix(), QStringLiteral(" °"));
    QCOMPARE(r.amp->suffix(), QStringLiteral(" мВ"));
    QCOMPARE(r.amp->decimals(), 3);
    QCOMPARE(r.range->itemText(1), QStringLiteral("1:10"));
}

void tst_ChannelPanel::generalBoxes()
{
    MainWindow w;
    // Lists each item as text=data, so both the labels and the codes stored behind them are
    // checked.
    const auto items = [&w](const char *name) {
        auto *box = w.findChild<QComboBox *>(name);
        QStringList list;
        for (int i = 0; i < box->count(); ++i)
            list << box->itemText(i) + "=" + box->itemData(i).toString();
        return list;
    };
    QCOMPARE(items("dacFreqStd"), QStringList({"192 КГц=0", "96 КГц=1", "48 КГц=2"}));
    QCOMPARE(items("syncStartMode"), QStringList({"Внутренняя=0", "Ведущий=1", "Ведомый=2"}));
    QCOMPARE(items("slaveSyncSrc"), QStringList({"Фронт DI2=0", "Спад DI2=1"}));
}

void tst_ChannelPanel::peakToRms()
{
    MainWindow w;
    const MainWindow::ChUi &r = w.channelRows().at(0);
    r.en->setChecked(true);
    setType(r, "Sinus");
    r.amp->setValue(1000);
    // The peak maximum is taken before the switch so that both conversions can be checked against
    // it.
    const double peakMax = r.amp->maximum();
    r.ampType->setCurrentIndex(1);
    // Switching to RMS converts the shown value: 1000 / √2 ≈ 707.10678, shown with 3 decimals as
    // 707.107.
    QCOMPARE(r.amp->value(), 707.107);
    // The maximum is converted the same way and rounded to the box's 3 decimals.
    QCOMPARE(r.amp->maximum(), std::round(peakMax / sqrt2 * 1000) / 1000); // 3 decimals
    r.ampType->setCurrentIndex(0);
    // Back to peak must give 1000 again, not a value drifted by the rounding to 707.107.
    QCOMPARE(r.amp->value(), 1000.);
    QCOMPARE(r.amp->maximum(), peakMax);
}

void tst_ChannelPanel::allChannelsAmpTypeKeepsValues()
{
    MainWindow w;
    for (const MainWindow::ChUi &r : w.channelRows()) {
        r.en->setChecked(true);
        setType(r, "Sinus");
        r.amp->setValue(1000);
    }
    // Unlike a single row's switch in peakToRms, the all-channels switch changes every row's type
    // but keeps each shown value at 1000.
    w.allChannelsRow().ampType->setCurrentIndex(1);
    for (const MainWindow::ChUi &r : w.channelRows()) {
        QCOMPARE(r.ampType->currentIndex(), 1);
        QCOMPARE(r.amp->value(), 1000.);
    }
}

void tst_ChannelPanel::generatorRowsFollowEachOther()
{
    MainWindow w;
    const MainWindow::ChUi &a = w.channelRows().at(0);
    const MainWindow::ChUi &b = w.channelRows().at(3);
    a.en->setChecked(true);
    // Rows 0 and 3 take the SIN and COS outputs of generator 2. The second row to join takes the
    // first one's frequency and phase, and later edits go both ways.
    setType(a, "Ариф.2_SIN");
    a.freq->setValue(1000);
    a.pha->setValue(30);
    b.en->setChecked(true);
    setType(b, "Ариф.2_COS");
    QCOMPARE(b.freq->value(), 1000.);
    QCOMPARE(b.pha->value(), 30.);
    b.freq->setValue(1234);
    QCOMPARE(a.freq->value(), 1234.);
    a.pha->setValue(45);
    QCOMPARE(b.pha->value(), 45.);
    // Another generator is left alone.
    const MainWindow::ChUi &c = w.channelRows().at(5);
    c.en->setChecked(true);
    setType(c, "Ариф.3_SIN");
    c.freq->setValue(777);
    QCOMPARE(a.freq->value(), 1234.);
}

void tst_ChannelPanel::differingRowsShowDash()
{
    MainWindow w;
    const MainWindow::ChUi &all = w.allChannelsRow();
    // Checking the all-channels row checks every row, so all rows take part in the aggregates
    // below.
    all.en->setCheckState(Qt::Checked);
    // Rows that agree show their value.
    for (const MainWindow::ChUi &r : w.channelRows())
        r.freq->setValue(1000);
    QCOMPARE(all.freq->value(), 1000.);
    QCOMPARE(all.freq->text(), all.freq->textFromValue(1000) + all.freq->suffix());
    w.channelRows().at(2).freq->setValue(1500);
    // A differing frequency puts the all-channels box at its minimum, which shows as "-".
    QCOMPARE(all.freq->value(), all.freq->minimum());
    QCOMPARE(all.freq->text(), QStringLiteral("-"));
    setType(w.channelRows().at(1), "Pulse");
    // Differing types leave the all-channels type box with no selection.
    QCOMPARE(all.sigType->currentIndex(), -1);
    w.channelRows().at(4).en->setChecked(false);
    // With one row off and the rest on, the all-channels checkbox becomes partly checked.
    QCOMPARE(all.en->checkState(), Qt::PartiallyChecked);
    // The dash value writes nothing; a real value goes to every row.
    all.freq->setValue(2000);
    for (const MainWindow::ChUi &r : w.channelRows())
        QCOMPARE(r.freq->value(), 2000.);
}

// Sine rows go down to 0: "Все каналы" shows 0 (not "-") and sets every row to 0.
void tst_ChannelPanel::allChannelsSetToZero()
{
    MainWindow w;
    const MainWindow::ChUi &all = w.allChannelsRow();
    all.en->setCheckState(Qt::Checked);
    all.sigType->setCurrentIndex(all.sigType->findText(QStringLiteral("Sinus")));
    all.amp->setValue(500);
    for (const MainWindow::ChUi &r : w.channelRows())
        QCOMPARE(r.amp->value(), 500.);
    all.amp->setValue(0);
    for (const MainWindow::ChUi &r : w.channelRows())
        QCOMPARE(r.amp->value(), 0.);
    // Any row edit recomputes the aggregates. The all-channels value must stay at 0 even though 0
    // is the sine rows' minimum.
    w.channelRows().at(0).freq->setValue(1000); // an update of the aggregates
    QCOMPARE(all.amp->value(), 0.);
    // The value alone cannot tell a real 0 from the dash; the shown text can.
    QVERIFY2(all.amp->text() != QStringLiteral("-"), qPrintable(all.amp->text()));
}

void tst_ChannelPanel::constantAndSineLimits()
{
    MainWindow w;
    const MainWindow::ChUi &r = w.channelRows().at(0);
    r.en->setChecked(true);
    setType(r, "Sinus");
    // Going through Sinus first checks that Constant disables the sine editors again.
    setType(r, "Constant");
    QVERIFY(!r.amp->isEnabled());
    QVERIFY(!r.ampType->isEnabled());
    QVERIFY(!r.freq->isEnabled());
    QVERIFY(!r.pha->isEnabled());
    QVERIFY(!r.duty->isEnabled());
    QVERIFY(r.offs->isEnabled());
    // Constant allows negative offsets down to -10000 mV.
    QCOMPARE(r.offs->minimum(), -10000.);
    r.offs->setValue(-500);
    // A sine row's offset minimum rises to 0, and the spin box clamps the -500 entered earlier up
    // to 0.
    setType(r, "Sinus");
    QCOMPARE(r.amp->minimum(), 0.);
    QCOMPARE(r.offs->minimum(), 0.);
    QCOMPARE(r.offs->value(), 0.);
    QVERIFY(!r.duty->isEnabled());
}

void tst_ChannelPanel::frequencyLimitFollowsModuleRate()
{
    MainWindow w;
    const MainWindow::ChUi &r = w.channelRows().at(0);
    // Before any module rate is known the limit is 500000 Hz.
    QCOMPARE(r.freq->maximum(), 500000.);
    w.manualUpdateUiDev(); // as on a module change: the default rate is 192000 Hz
    // The default rate of 192000 Hz gives half of it, 96000 Hz, as the limit.
    QCOMPARE(r.freq->maximum(), 96000.);
    r.freq->setValue(120000);
    // The spin box clamps 120000 to the new maximum.
    QCOMPARE(r.freq->value(), 96000.);
    // Choosing another rate moves the limit at once, before any set-up: a frequency above it
    // would play as another one.
    w.findChild<QComboBox *>("dacFreqStd")->setCurrentIndex(2);
    // Index 2 is 48 kHz, so the limit and the clamped value are 24000 Hz.
    QCOMPARE(r.freq->maximum(), 24000.);
    QCOMPARE(r.freq->value(), 24000.);
    w.manualUpdateUiDev();
    QCOMPARE(r.freq->maximum(), 24000.);
    // So does a manual rate.
    w.findChild<QDoubleSpinBox *>("dacFreqManual")->setValue(100000);
    w.findChild<QCheckBox *>("dacFreqManualEn")->setChecked(true);
    // A manual rate of 100000 Hz gives a limit of about half of it, within 500 Hz.
    QVERIFY(std::abs(r.freq->maximum() - 50000) < 500);
}

void tst_ChannelPanel::enteredFrequencySurvivesLowerRate()
{
    MainWindow w;
    const MainWindow::ChUi &r = w.channelRows().at(0);
    QComboBox *rate = w.findChild<QComboBox *>("dacFreqStd");
    w.manualUpdateUiDev();
    // 90000 fits under the 96000 Hz limit of the default rate; row 1 at 1000 Hz fits every rate.
    r.freq->setValue(90000);
    w.channelRows().at(1).freq->setValue(1000);

    // A lower rate plays the row at its limit and says so once, however often it is shown.
    QSignalSpy log(&Kvaro::Log::instance(), &Kvaro::Log::message);
    rate->setCurrentIndex(2);
    w.manualUpdateUiDev();
    QCOMPARE(r.freq->value(), 24000.);
    QCOMPARE(w.channelRows().at(1).freq->value(), 1000.);
    QStringList limited;
    // The first signal argument is a shared pointer to the message; only texts containing
    // "частота" count as limit notices.
    for (const QList<QVariant> &args : qAsConst(log)) {
        const QString text = args.at(0).value<QSharedPointer<Kvaro::LogMessage>>()->text();
        if (text.contains(QStringLiteral("частота")))
            limited << text;
    }
    // Exactly one notice, although manualUpdateUiDev shows the rows again after the rate change.
    QCOMPARE(limited.size(), 1);
    QVERIFY2(limited.at(0).contains(QString::fromUtf8("Канал 1: частота 90\u00a0000,00 Гц → "
                                                      "24\u00a0000,00 Гц")),
             qPrintable(limited.at(0)));
    QVERIFY2(!limited.at(0).contains(QStringLiteral("Канал 2")), qPrintable(limited.at(0)));

    // The entry is still the user's: the rate it fits shows it again.
    rate->setCurrentIndex(0);
    QCOMPARE(r.freq->value(), 90000.);
}

void tst_ChannelPanel::rowsBeyondModuleDisabled()
{
    // Made first, so it lives through the whole test and any box the window raises is caught and
    // counted.
    ModalBoxCloser boxes;
    VkmdProcess vkmd;
    // One crate whose slot 1 module has 4 channels, so rows 5 to 8 lie beyond it.
    QVERIFY2(vkmd.start("[server]\nversion = 2.1.0.0\n[crate N16S0001]\ntype = VKM-N16\n"
                        "interface = ethernet\nstate = 2\n[slot N16S0001 1]\nid = 0x2323\n"
                        "modification = 1\nchannels = 4\n"),
             qPrintable(vkmd.errorString()));
    Kvaro::VKMServiceRef ref;
    ref.setCustomTcpPort(vkmd.port());
    ref.setUseCustomTcpPort(true);
    // The window finds this vkmd through the resolver on its custom port; the service is cleared
    // after the window's scope ends.
    Kvaro::VKMResolver::resolver()->addService(ref);
    {
        MainWindow w;
        w.show();
        w.reset();
        QVERIFY(w.curDev());
        for (int i = 0; i < 8; ++i) {
            const MainWindow::ChUi &r = w.channelRows().at(i);
            QCOMPARE(r.en->isEnabled(), i < 4);
            // The type box follows the row's checkbox; rows beyond the module have every editor
            // disabled.
            QCOMPARE(r.sigType->isEnabled(), i < 4 && r.en->isChecked());
            if (i >= 4) {
                const QList<QWidget *> editors{r.range, r.ampType, r.amp, r.offs,
                                               r.freq,  r.pha,     r.duty};
                for (QWidget *editor : editors)
                    QVERIFY(!editor->isEnabled());
            }
        }
        QVERIFY(w.allChannelsRow().en->isEnabled());
        w.close();
    }
    Kvaro::VKMResolver::resolver()->clearServices();
    // No message box may have appeared while the window used a 4-channel module.
    QVERIFY(boxes.boxes().isEmpty());
}

void tst_ChannelPanel::modeDependentSettings()
{
    MainWindow w;
    // Shown, because isVisible checks below are false for widgets of a hidden window.
    w.show();
    auto *mode = w.findChild<QComboBox *>("dacModeBox");
    auto *echo = w.findChild<QCheckBox *>("echoEn");
    auto *start = w.findChild<QComboBox *>("syncStartMode");
    auto *src = w.findChild<QComboBox *>("slaveSyncSrc");
    auto *input = w.findChild<QGroupBox *>("inputSigGroup");
    auto *cycleInfo = w.findChild<QLabel *>("cycleInfo");
    auto *single = w.findChild<QCheckBox *>("digSinglePulseCheck");

    mode->setCurrentIndex(0);
    // In mode 0, start mode 2 enables the slave sync source, and start mode 0 disables it again.
    start->setCurrentIndex(2);
    QVERIFY(start->isEnabled());
    QVERIFY(src->isEnabled());
    QVERIFY(echo->isVisible());
    QVERIFY(!cycleInfo->isVisible());
    start->setCurrentIndex(0);
    QVERIFY(!src->isEnabled());

    echo->setChecked(false);
    input->setChecked(true);
    // Echo and the input signal group exclude each other: checking echo unchecks the input group.
    echo->setChecked(true);
    QVERIFY(!input->isChecked());

    // The single pulse is a stream-mode signal of the digital outputs: enabled only with both.
    auto *dig = w.findChild<QGroupBox *>("digSigGroup");
    dig->setChecked(true);
    QVERIFY(single->isEnabled());
    // Mode 1 disables the start mode, hides echo, shows the cycle info and turns the single pulse
    // off.
    mode->setCurrentIndex(1);
    QVERIFY(!start->isEnabled());
    QVERIFY(!echo->isVisible());
    QVERIFY(cycleInfo->isVisible());
    QVERIFY(!single->isEnabled());
    dig->setChecked(false);
    // Re-checking the digital group in mode 1 must not enable the single pulse.
    dig->setChecked(true);
    QVERIFY(!single->isEnabled());
    mode->setCurrentIndex(0);
    QVERIFY(single->isEnabled());
    dig->setChecked(false);
    QVERIFY(!single->isEnabled());
    // Changing modes with the digital group off must leave the single pulse disabled on the return
    // to mode 0.
    mode->setCurrentIndex(1);
    mode->setCurrentIndex(0);
    QVERIFY(!single->isEnabled());
}

// Creates the application object the windows need, then runs every private slot in declaration
// order.
QTEST_MAIN(tst_ChannelPanel)
#include "tst_channelpanel.moc"
