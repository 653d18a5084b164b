// Group "Signal" of the settings file through a real INI file: every widget round-trips, a first
// start has the defaults, documented conversions hold, and a hand-edited or hostile file loads to
// usable, clamped widgets with warnings in the log, never a crash or a hang.

#include "app/MainWindow.h"
#include "app/ProgramIdentity.h"
#include "tests/support/TestSettings.h"

#include "kvaro/log/Log.h"
#include "kvaro/log/LogMessage.h"
#include "kvaro/vkm58/VKM58Config.h"
#include "kvaro/vkm58/VKM58OutConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

// Qt Test case for the "Signal" settings group. Each test writes or removes the INI file under a
// temporary directory and then builds a MainWindow, which loads it. Closing a window is what
// produces the file that a later window reads back. The `_data` slots feed one row at a time to
// the slot of the same name.
class tst_SignalSettings : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before every test. It points the settings at the temporary directory and registers
    // the resources compiled under the name vkm58pulsar, so windows built in the tests find them.
    void initTestCase();
    // Qt Test calls this before each test function and before each data row, so every case starts
    // without a settings file.
    void init();

    void roundTrip();
    void firstStartDefaults();
    void documentedValues_data();
    void documentedValues();
    void hostileFiles_data();
    void hostileFiles();

private:
    // The tests expect the window's settings to land at this path; roundTrip checks that the file
    // appears here after a close.
    QString settingsFile() const
    {
        return m_settingsDir.path() + QStringLiteral("/Velmar/VKM58Pulsar.ini");
    }
    // A failing QVERIFY here returns only from this helper and marks the test failed. The QFile
    // closes at the end of the helper, so the text is on disk before the caller builds a window.
    void writeFile(const QByteArray &text);
    // Every value the window shows and keeps, as text, in one list.
    static QStringList snapshot(MainWindow &w);

    // One directory for the whole run, deleted when the test object goes away.
    QTemporaryDir m_settingsDir;
};

void tst_SignalSettings::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    useTemporarySettings(m_settingsDir.path());
    setProgramIdentity();
    Q_INIT_RESOURCE(vkm58pulsar);
}

void tst_SignalSettings::init()
{
    // Removing a missing file just returns false, which is ignored.
    QFile::remove(settingsFile());
}

void tst_SignalSettings::writeFile(const QByteArray &text)
{
    QVERIFY(QDir().mkpath(QFileInfo(settingsFile()).path()));
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Fixed decimals make the list comparison exact to that precision, e.g. 123456.5 becomes
// "123456.5000". Each name must exist in the window, since findChild's result is used without a
// check.
QStringList tst_SignalSettings::snapshot(MainWindow &w)
{
    QStringList values;
    for (const char *name : {"dacFreqStd", "syncStartMode", "slaveSyncSrc", "dacModeBox"})
        values << QString::number(w.findChild<QComboBox *>(name)->currentIndex());
    for (const char *name : {"dacFreqManual", "digPeriod", "digDelay", "digPulseTime"})
        values << QString::number(w.findChild<QDoubleSpinBox *>(name)->value(), 'f', 4);
    for (const char *name : {"dacFreqManualEn", "echoEn", "digSinglePulseCheck"})
        values << QString::number(w.findChild<QCheckBox *>(name)->isChecked());
    for (const char *name : {"digSigGroup", "inputSigGroup"})
        values << QString::number(w.findChild<QGroupBox *>(name)->isChecked());
    values << QString::number(w.findChild<QSpinBox *>("echoBufSigTime")->value());
    // The channel line also carries the configuration's range number, so a round trip must keep
    // the widget and the module configuration in step.
    for (int i = 0; i < w.channelRows().size(); ++i) {
        const MainWindow::ChUi &r = w.channelRows().at(i);
        values << QStringLiteral("%1: %2 %3 %4 %5 %6 %7 %8 %9 %10 range %11")
                      .arg(i)
                      .arg(r.en->isChecked())
                      .arg(r.sigType->currentIndex())
                      .arg(r.ampType->currentIndex())
                      .arg(r.range->currentIndex())
                      .arg(r.amp->value(), 0, 'f', 3)
                      .arg(r.offs->value(), 0, 'f', 3)
                      .arg(r.freq->value(), 0, 'f', 2)
                      .arg(r.pha->value(), 0, 'f', 2)
                      .arg(r.duty->value(), 0, 'f', 3)
                      .arg(w.moduleConfig().out().outDacChRangeNum(i));
    }
    return values;
}

// Sets every widget of the group, records it, and closes the window. Two fresh windows must then
// show the same values, and the second must load without any warning.
void tst_SignalSettings::roundTrip()
{
    QStringList edited;
    {
        MainWindow w;
        w.findChild<QComboBox *>("dacFreqStd")->setCurrentIndex(2);
        w.findChild<QCheckBox *>("dacFreqManualEn")->setChecked(true);
        w.findChild<QDoubleSpinBox *>("dacFreqManual")->setValue(123456.5);
        // Passing through index 1 makes the switch to 0 a real change. Setting a combo box to the
        // index it already has emits no change signal.
        w.findChild<QComboBox *>("dacModeBox")->setCurrentIndex(1);
        w.findChild<QComboBox *>("dacModeBox")->setCurrentIndex(0);
        w.findChild<QComboBox *>("syncStartMode")->setCurrentIndex(2);
        w.findChild<QComboBox *>("slaveSyncSrc")->setCurrentIndex(1);
        w.findChild<QSpinBox *>("echoBufSigTime")->setValue(777);
        w.findChild<QGroupBox *>("digSigGroup")->setChecked(true);
        w.findChild<QCheckBox *>("digSinglePulseCheck")->setChecked(true);
        w.findChild<QDoubleSpinBox *>("digPeriod")->setValue(200.5);
        w.findChild<QDoubleSpinBox *>("digDelay")->setValue(12.25);
        w.findChild<QDoubleSpinBox *>("digPulseTime")->setValue(50.75);
        // Echo off and the monitor on: the two exclude each other.
        w.findChild<QCheckBox *>("echoEn")->setChecked(false);
        w.findChild<QGroupBox *>("inputSigGroup")->setChecked(true);
        // Values differ per row so swapped rows would show. For i=2: enabled, sigType 4, range 0,
        // ampType 0, amp 300.375, offs -21, freq 1002.25, pha -8.5, duty 4.125.
        for (int i = 0; i < w.channelRows().size(); ++i) {
            const MainWindow::ChUi &r = w.channelRows().at(i);
            r.en->setChecked(i % 2 == 0);
            r.sigType->setCurrentIndex(i % 3 == 0 ? 1 : 2 + i);
            r.range->setCurrentIndex(i % 2);
            r.ampType->setCurrentIndex(i % 3 == 1 ? 1 : 0);
            r.amp->setValue(100.125 * (i + 1));
            r.offs->setValue(i % 3 == 1 ? 10.5 * i : -10.5 * i);
            r.freq->setValue(1000.25 + i);
            r.pha->setValue(-30.5 + 11 * i);
            r.duty->setValue(2.125 + i);
        }
        // Taken before close, so the list holds what the spin boxes kept after their own clamping
        // and rounding.
        edited = snapshot(w);
        w.close();
    }
    // Only closing the window can have created the file, because init removed it.
    QVERIFY(QFile::exists(settingsFile()));
    MainWindow again;
    QCOMPARE(snapshot(again), edited);
    // The file written by the program is read back without a single warning.
    QSignalSpy log(&Kvaro::Log::instance(), &Kvaro::Log::message);
    MainWindow third;
    // qAsConst keeps the loop from detaching the spy's list.
    for (const QList<QVariant> &args : qAsConst(log))
        QVERIFY(args.at(0).value<QSharedPointer<Kvaro::LogMessage>>()->level().number()
                != Kvaro::LogLevel::Warning);
    QCOMPARE(snapshot(third), edited);
}

// With no file present, row 0 is the only enabled channel, and merely opening the window writes
// nothing. The loop assumes at least eight channel rows.
void tst_SignalSettings::firstStartDefaults()
{
    MainWindow w;
    QVERIFY(w.channelRows().at(0).en->isChecked());
    for (int i = 1; i < 8; ++i)
        QVERIFY(!w.channelRows().at(i).en->isChecked());
    QVERIFY(w.findChild<QCheckBox *>("echoEn")->isChecked());
    QVERIFY(!w.findChild<QGroupBox *>("digSigGroup")->isChecked());
    QVERIFY(!w.findChild<QGroupBox *>("inputSigGroup")->isChecked());
    QCOMPARE(w.findChild<QComboBox *>("dacFreqStd")->currentText(), QStringLiteral("192 КГц"));
    QCOMPARE(w.findChild<QDoubleSpinBox *>("dacFreqManual")->value(), 192000.);
    QCOMPARE(w.findChild<QComboBox *>("dacModeBox")->currentIndex(), 0);
    QVERIFY(!QFile::exists(settingsFile()));
}

// Each row gives INI text, a key naming which value to read, and that value as text. The indices
// of Qt's INI arrays start at 1, so Channels\1 is row 0.
void tst_SignalSettings::documentedValues_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("expected");
    QTest::newRow("2500 mV stored as 2.5")
        << QByteArray("[Signal]\nChannels\\size=8\nChannels\\1\\Amp=2.5\n") << "amp0"
        << "2500.000";
    QTest::newRow("dacFreqVal 96000") << QByteArray("[Signal]\ndacFreqVal=96000\n") << "std"
                                      << "96 КГц";
    // No item matches, so the combo box keeps its default item.
    QTest::newRow("dacFreqVal 100000 matches no item")
        << QByteArray("[Signal]\ndacFreqVal=100000\n") << "std"
        << "192 КГц";
    // Matching is case-sensitive, so "rms" falls back to the default amplitude type.
    QTest::newRow("AmpType rms is not RMS")
        << QByteArray("[Signal]\nChannels\\size=8\nChannels\\1\\AmpType=rms\n") << "ampType0"
        << "Пик";
    QTest::newRow("AmpType RMS") << QByteArray(
        "[Signal]\nChannels\\size=8\nChannels\\1\\AmpType=RMS\n")
                                 << "ampType0"
                                 << "RMS";
    // Only three entries are listed: rows 0–2 come from the file and rows 3–7 are off.
    // Channels\3's Freq of 333 lands on row 2, while row 5 keeps the default of 19200.
    QTest::newRow("three Channels entries: rows 4 to 8 off, values kept")
        << QByteArray("[Signal]\nChannels\\size=3\nChannels\\1\\En=true\nChannels\\2\\En=true\n"
                      "Channels\\3\\En=true\nChannels\\3\\Freq=333\n")
        << "rows"
        << "1 1 1 0 0 0 0 0 | 333.00 19200.00";
    // Channels\2 is row 1, and both the widget index and the configuration must read 1.
    QTest::newRow("Range also into the configuration")
        << QByteArray("[Signal]\nChannels\\size=8\nChannels\\2\\Range=1\n") << "range1"
        << "1 1";
    // A hand-written file may give a subgroup its own section; the keys of the group's section
    // before it still count.
    QTest::newRow("group section followed by a subgroup section")
        << QByteArray("[Signal]\ndacMode=1\nechoEn=false\nChannels\\size=8\n"
                      "Channels\\1\\Freq=333\n\n[Signal/DigSigs]\nEn=true\n")
        << "mode"
        << "1 1";
}

// Reads the value named by `check` as text. An unknown key leaves `actual` empty, so the compare
// fails.
void tst_SignalSettings::documentedValues()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    writeFile(ini);
    MainWindow w;
    // Refers to the window's own list, valid while `w` lives.
    const QList<MainWindow::ChUi> &rows = w.channelRows();
    QString actual;
    if (check == QLatin1String("amp0"))
        actual = QString::number(rows.at(0).amp->value(), 'f', 3);
    else if (check == QLatin1String("std"))
        actual = w.findChild<QComboBox *>("dacFreqStd")->currentText();
    else if (check == QLatin1String("ampType0"))
        actual = rows.at(0).ampType->currentText();
    else if (check == QLatin1String("range1"))
        actual = QStringLiteral("%1 %2")
                     .arg(rows.at(1).range->currentIndex())
                     .arg(w.moduleConfig().out().outDacChRangeNum(1));
    else if (check == QLatin1String("mode"))
        actual = QStringLiteral("%1 %2")
                     .arg(w.findChild<QComboBox *>("dacModeBox")->currentIndex())
                     .arg(int(w.findChild<QGroupBox *>("digSigGroup")->isChecked()));
    else if (check == QLatin1String("rows")) {
        QStringList en;
        for (const MainWindow::ChUi &r : rows)
            en << QString::number(r.en->isChecked());
        actual = en.join(' ')
                 + QStringLiteral(" | %1 %2")
                       .arg(rows.at(2).freq->value(), 0, 'f', 2)
                       .arg(rows.at(5).freq->value(), 0, 'f', 2);
    }
    QCOMPARE(actual, expected);
}

// `warnings` is the exact number of Warning-level log messages while one window loads. Rows with
// bad values count one per offending key, e.g. five bad keys in the first row give 5.
void tst_SignalSettings::hostileFiles_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("check"); // what must hold afterwards
    QTest::addColumn<int>("warnings");
    QTest::newRow("text for numbers")
        << QByteArray("[Signal]\ndacFreqManualVal=fast\nechoBufSigTime=long\ndacMode=cycle\n"
                      "Channels\\size=8\nChannels\\1\\Freq=high\nChannels\\1\\Amp=loud\n")
        << "defaults" << 5;
    // nan, inf and NaN each count as one rejected number.
    QTest::newRow("not a number") << QByteArray(
        "[Signal]\nChannels\\size=8\nChannels\\1\\Freq=nan\nChannels\\1\\Pha=inf\n"
        "DigSigs\\Period=NaN\n") << "defaults"
                                  << 3;
    // dacFreqManualVal falls back to its default, while Freq, Amp and Period are clamped.
    // hostileFiles checks each of these outcomes.
    QTest::newRow("huge values clamped") << QByteArray(
        "[Signal]\ndacFreqManualVal=1e300\nChannels\\size=8\nChannels\\1\\Freq=1e308\n"
        "Channels\\1\\Amp=-1e300\nDigSigs\\Period=99999999999\n")
                                         << "clamped" << 4;
    QTest::newRow("indexes out of range")
        << QByteArray("[Signal]\ndacMode=7\nsyncStartMode=-1\nsyncSlaveSrc=99\n"
                      "Channels\\size=8\nChannels\\1\\Type=42\nChannels\\1\\Range=16\n")
        << "defaults" << 5;
    // A size far past the real row count raises no warning, and row 0 still takes its Freq.
    QTest::newRow("a million Channels entries")
        << QByteArray("[Signal]\nChannels\\size=1000000\nChannels\\1\\Freq=500\n") << "freq500"
        << 0;
    QTest::newRow("booleans of another kind")
        << QByteArray("[Signal]\nechoEn=maybe\nChannels\\size=8\nChannels\\1\\En=perhaps\n")
        << "defaults" << 2;
    // Qt's INI reader turns an unquoted comma-separated value into a string list, not a number.
    QTest::newRow("a list where a value belongs")
        << QByteArray("[Signal]\ndacFreqManualVal=1, 2, 3\n") << "defaults" << 1;
    // Files the settings library cannot parse are set aside (one warning says where).
    QTest::newRow("truncated file") << QByteArray("[Signal]\ndacFreqMan") << "defaults" << 1;
    QTest::newRow("not an INI file at all")
        << QByteArray("\x00\x01\xff\xfe garbage \n[[[\n=\n", 22) << "defaults" << 1;
}

// The log spy exists before the window is built, so every warning from loading is counted. Checks
// that hold for all rows come next, then those for this row, then a reload of what the window
// saved.
void tst_SignalSettings::hostileFiles()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, check);
    QFETCH(int, warnings);
    writeFile(ini);
    QSignalSpy log(&Kvaro::Log::instance(), &Kvaro::Log::message);
    MainWindow w;
    int seen = 0;
    for (const QList<QVariant> &args : qAsConst(log)) {
        if (args.at(0).value<QSharedPointer<Kvaro::LogMessage>>()->level().number()
            == Kvaro::LogLevel::Warning)
            ++seen;
    }
    QCOMPARE(seen, warnings);

    const MainWindow::ChUi &r = w.channelRows().at(0);
    // Whatever the file held, row 0's spin boxes end finite and inside their bounds.
    for (QDoubleSpinBox *box : {r.amp, r.offs, r.freq, r.pha, r.duty}) {
        QVERIFY(std::isfinite(box->value()));
        QVERIFY(box->value() >= box->minimum() && box->value() <= box->maximum());
    }
    for (const char *name : {"dacModeBox", "syncStartMode", "slaveSyncSrc", "dacFreqStd"})
        QVERIFY(w.findChild<QComboBox *>(name)->currentIndex() >= 0);
    QVERIFY(r.sigType->currentIndex() >= 0);
    QVERIFY(r.range->currentIndex() >= 0);
    // The configuration's range number for channel 0 must be 0 or 1, the same as the widget's two
    // range choices.
    QVERIFY(w.moduleConfig().out().outDacChRangeNum(0) >= 0
            && w.moduleConfig().out().outDacChRangeNum(0) <= 1);

    // These are the first-start values, e.g. 192000 for the manual frequency and 19200 for a
    // channel's frequency.
    if (check == QLatin1String("defaults")) {
        QCOMPARE(w.findChild<QDoubleSpinBox *>("dacFreqManual")->value(), 192000.);
        QCOMPARE(r.freq->value(), 19200.);
        QCOMPARE(r.amp->value(), 0.);
        QCOMPARE(r.pha->value(), 0.);
        QCOMPARE(w.findChild<QDoubleSpinBox *>("digPeriod")->value(), 10.4167);
        QCOMPARE(w.findChild<QComboBox *>("dacModeBox")->currentIndex(), 0);
        QCOMPARE(w.findChild<QSpinBox *>("echoBufSigTime")->value(), 1000);
        QVERIFY(r.en->isChecked());
    } else if (check == QLatin1String("clamped")) {
        QCOMPARE(w.findChild<QDoubleSpinBox *>("dacFreqManual")->value(), 192000.);
        QCOMPARE(r.freq->value(), r.freq->maximum());
        QCOMPARE(r.amp->value(), r.amp->minimum());
        QCOMPARE(w.findChild<QDoubleSpinBox *>("digPeriod")->value(), 10416700.);
    } else if (check == QLatin1String("freq500")) {
        QCOMPARE(r.freq->value(), 500.);
    }
    // The window still works with what it loaded: it saves and loads again without a warning.
    w.close();
    log.clear();
    MainWindow again;
    for (const QList<QVariant> &args : qAsConst(log))
        QVERIFY(args.at(0).value<QSharedPointer<Kvaro::LogMessage>>()->level().number()
                != Kvaro::LogLevel::Warning);
}

QTEST_MAIN(tst_SignalSettings)
#include "tst_signalsettings.moc"
