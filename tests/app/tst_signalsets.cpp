// Signal sets and file channels in the window on a real vkmd: a set saved, changed and opened
// gives the panel as saved, opening starts and sends nothing, a set from another modification
// opens limited and told, a set that cannot be used changes nothing; CSV and WAV files play
// sample for sample in cycle and stream mode, a million samples stream, the preview shows them,
// and every file that cannot be played is refused with the reason.

#include "WindowRig.h"

#include "app/PreviewDock.h"
#include "tests/support/WavRecording.h"

#include "kvaro/log/Log.h"
#include "kvaro/log/LogMessage.h"
#include "kvaro/vkm58/VKM58.h"
#include "kvaro/vkm58/VKM58Config.h"
#include "kvaro/vkm58/VKM58OutConfig.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

const QStringList slotKeys{QStringLiteral("modification = 1\nchannels = 8"),
                           QStringLiteral("modification = 2\nchannels = 8")};

constexpr int fileType = 11; // the "Файл" item
constexpr int constType = 0;
constexpr int sineType = 2;

// From 0 V, with steps small enough for the output stage to follow (a large step, also the first
// from the settled 0 V, comes out rounded, as on the module) and still every sample a few mV
// apart from its neighbours.
QVector<double> csvValues(int n)
{
    QVector<double> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = 0.5 * std::sin(2 * M_PI * 3 * i / n) + 0.002 * ((i * 7) % 5);
    return v;
}

// A triangle of 2 mV steps between -0.2 and 0.2 V from 0 V, 400 samples a period: a steady
// slope the output stage follows within a fraction of a step.
double triangle(qint64 k)
{
    return (std::abs(int((k + 100) % 400) - 200) - 100) * 0.002;
}

QVector<double> wavValues(int n)
{
    QVector<double> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = std::round(std::sin(2 * M_PI * i / n) * 16000) / 32768.0;
    return v;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray csv(const QVector<double> &values)
{
    QByteArray out("volts;index\n");
    for (int i = 0; i < values.size(); ++i)
        out += QByteArray::number(values.at(i), 'g', 10).replace('.', ',') + ';'
               + QByteArray::number(i) + '\n';
    return out;
}

// A 16-bit mono WAV of the values (full scale ±1).
QByteArray wav16(const QVector<double> &values, quint32 rate)
{
    QByteArray data;
    for (double v : values) {
        const qint16 code = qint16(std::lround(v * 32768));
        data.append(char(code & 0xFF)).append(char((code >> 8) & 0xFF));
    }
    const auto le = [](quint32 v, int bytes) {
        QByteArray b(4, 0);
        qToLittleEndian(v, b.data());
        return b.left(bytes);
    };
    const QByteArray fmt
        = le(1, 2) + le(1, 2) + le(rate, 4) + le(rate * 2, 4) + le(2, 2) + le(16, 2);
    const QByteArray body = "WAVEfmt " + le(quint32(fmt.size()), 4) + fmt + "data"
                            + le(quint32(data.size()), 4) + data;
    return "RIFF" + le(quint32(body.size()), 4) + body;
}

QStringList logTexts(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &args : spy)
        texts << args.at(0).value<QSharedPointer<Kvaro::LogMessage>>()->text();
    return texts;
}

} // namespace

class tst_SignalSets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void saveChangeOpen();
    void openingTouchesNothing();
    void setFromOtherModification();
    void refusedSet_data();
    void refusedSet();
    void filesPlay_data();
    void filesPlay();
    void millionSamplesStream();
    void fileErrors_data();
    void fileErrors();
    void wavRateWarning();

private:
    MainWindow &window() { return m_rig->window(); }
    const MainWindow::ChUi &row(int i) { return window().channelRows().at(i); }
    QString path(const QString &name) const { return m_files.filePath(name); }
    void setRow(int i, int type, double ampMv, double offsMv);
    bool setFile(int i, const QString &file);
    // Every row's values and the general settings in one line, for comparison.
    QString panelText();
    QString boxText() const
    {
        return m_rig->boxes().boxes().isEmpty() ? QString() : m_rig->boxes().boxes().last().text;
    }

    QTemporaryDir m_settingsDir;
    QTemporaryDir m_files;
    std::unique_ptr<WindowRig> m_rig;
};

void tst_SignalSets::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    QVERIFY(m_files.isValid());
    WindowRig::prepareProgram(m_settingsDir.path());
}

void tst_SignalSets::init()
{
    WindowRig::removeSettingsFile(m_settingsDir.path());
    m_rig = std::make_unique<WindowRig>();
    QVERIFY2(m_rig->start(slotKeys), qPrintable(m_rig->errorString()));
}

void tst_SignalSets::cleanup()
{
    m_rig.reset();
}

void tst_SignalSets::setRow(int i, int type, double ampMv, double offsMv)
{
    const MainWindow::ChUi &r = row(i);
    r.en->setChecked(true);
    r.sigType->setCurrentIndex(r.sigType->findData(type));
    r.amp->setValue(ampMv);
    r.offs->setValue(offsMv);
}

bool tst_SignalSets::setFile(int i, const QString &file)
{
    QString why;
    const bool ok = window().findChild<ChannelRows *>()->setRowFile(i, file, why);
    if (!ok)
        qWarning("%s", qPrintable(why));
    return ok;
}

QString tst_SignalSets::panelText()
{
    QStringList l;
    for (const char *name : {"dacModeBox", "dacFreqStd", "syncStartMode", "slaveSyncSrc"})
        l << QString::number(m_rig->child<QComboBox>(name)->currentIndex());
    l << QString::number(m_rig->child<QCheckBox>("echoEn")->isChecked())
      << QString::number(m_rig->child<QGroupBox>("digSigGroup")->isChecked())
      << QString::number(m_rig->child<QDoubleSpinBox>("digPeriod")->value());
    for (const MainWindow::ChUi &r : window().channelRows())
        l << QStringLiteral("[%1 %2 %3 %4 %5 %6 %7 %8 %9]")
                 .arg(r.en->isChecked())
                 .arg(r.sigType->currentData().toInt())
                 .arg(r.amp->value())
                 .arg(r.ampType->currentIndex())
                 .arg(r.offs->value())
                 .arg(r.freq->value())
                 .arg(r.pha->value())
                 .arg(r.duty->value())
                 .arg(r.range->currentIndex());
    return l.join(QLatin1Char(' '));
}

// What is saved comes back after the panel changed; the file holds the settings file's keys, a
// file row's path relative to the set, and the set is the first of the recent ones.
void tst_SignalSets::saveChangeOpen()
{
    QVERIFY(writeFile(path(QStringLiteral("a.csv")), csv(csvValues(100))));
    setRow(0, constType, 0, -1234.5);
    setRow(1, sineType, 800, 100);
    row(1).freq->setValue(1000);
    row(1).range->setCurrentIndex(1);
    setRow(2, fileType, 500, 250);
    QVERIFY(setFile(2, path(QStringLiteral("a.csv"))));
    m_rig->child<QComboBox>("dacModeBox")->setCurrentIndex(1);
    m_rig->child<QGroupBox>("digSigGroup")->setChecked(true);
    m_rig->child<QDoubleSpinBox>("digPeriod")->setValue(250);
    const QString saved = panelText();
    const QString set = path(QStringLiteral("set.ini"));
    QVERIFY(window().saveSetAs(set));

    setRow(0, sineType, 100, 0);
    row(1).en->setChecked(false);
    setRow(2, constType, 0, 0);
    m_rig->child<QComboBox>("dacModeBox")->setCurrentIndex(0);
    m_rig->child<QGroupBox>("digSigGroup")->setChecked(false);
    QVERIFY(panelText() != saved);

    QVERIFY2(window().openSet(set), qPrintable(boxText()));
    QCOMPARE(panelText(), saved);
    QVERIFY(m_rig->boxes().boxes().isEmpty());

    QSettings file(set, QSettings::IniFormat);
    QCOMPARE(file.childGroups(), QStringList{QStringLiteral("Signal")});
    QCOMPARE(file.value(QStringLiteral("Signal/Channels/1/Offs")).toDouble(), -1.2345);
    QCOMPARE(file.value(QStringLiteral("Signal/Channels/3/Type")).toInt(), fileType);
    QCOMPARE(file.value(QStringLiteral("Signal/Channels/3/File")).toString(),
             QStringLiteral("a.csv"));
    auto *recent = window().findChild<QAction *>(QStringLiteral("recentSet0"));
    QVERIFY(recent);
    QCOMPARE(recent->data().toString(), QFileInfo(set).absoluteFilePath());
}

// Opening a set while a cycle plays changes the panel only: the module keeps its run, its mode
// and its rate; opening with nothing running starts nothing.
void tst_SignalSets::openingTouchesNothing()
{
    const QString set = path(QStringLiteral("stream.ini"));
    setRow(0, sineType, 1000, 0);
    row(0).freq->setValue(500);
    m_rig->child<QComboBox>("dacModeBox")->setCurrentIndex(0);
    m_rig->child<QComboBox>("dacFreqStd")->setCurrentIndex(2);
    QVERIFY(window().saveSetAs(set));

    QVERIFY(window().openSet(set));
    QTest::qWait(200);
    QVERIFY(!m_rig->led());
    QVERIFY(m_rig->rig().lastRecording().isEmpty());
    QVERIFY(!m_rig->rig().statusValue(1, "state").startsWith("running"));

    setRow(0, constType, 0, 500);
    m_rig->child<QComboBox>("dacModeBox")->setCurrentIndex(1);
    m_rig->child<QComboBox>("dacFreqStd")->setCurrentIndex(0);
    m_rig->press();
    QVERIFY(m_rig->led());
    QStringList keys{"state",
                     "mode",
                     "rate_hz",
                     "divider",
                     "page.active_words",
                     "page.active_points",
                     "page.loading_words",
                     "page.switch_pending",
                     "input.mode",
                     "input.lines",
                     "input.words_sent",
                     "input.overflows"};
    QStringList before;
    for (const QString &k : keys)
        before << m_rig->rig().statusValue(1, k);
    QVERIFY(window().openSet(set));
    QTest::qWait(200);
    QStringList after;
    for (const QString &k : keys)
        after << m_rig->rig().statusValue(1, k);
    QCOMPARE(after, before);
    QVERIFY(m_rig->led());
    QVERIFY(m_rig->boxes().boxes().isEmpty());
    QCOMPARE(m_rig->child<QComboBox>("dacModeBox")->currentIndex(), 0);
}

// A set made on modification 1 opens on modification 2 (one range, -2 .. 20 V) within its
// limits, the log says which values, and the entries stay as the set has them.
void tst_SignalSets::setFromOtherModification()
{
    setRow(0, constType, 0, -5000);
    setRow(1, sineType, 800, 0);
    row(1).range->setCurrentIndex(1);
    const QString set = path(QStringLiteral("mod1.ini"));
    QVERIFY(window().saveSetAs(set));
    setRow(0, constType, 0, 0);

    QVERIFY(m_rig->selectSlot(2));
    QSignalSpy log(&Kvaro::Log::instance(), &Kvaro::Log::message);
    QVERIFY2(window().openSet(set), qPrintable(boxText()));
    QCOMPARE(row(0).offs->value(), -2000.);
    QCOMPARE(row(1).range->currentText(), QStringLiteral("1:1"));
    const QString told = logTexts(log).filter(QStringLiteral("ограничены")).join(QLatin1Char('|'));
    QVERIFY2(told.contains(
                 QString::fromUtf8("Канал 1: смещение -5\u00a0000,000 мВ → -2\u00a0000,000 мВ")),
             qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("Канал 2: выхода № 2 у модуля нет")), qPrintable(told));
    QVERIFY(m_rig->boxes().boxes().isEmpty());

    // Saved again on the narrower module, the set keeps what it said.
    const QString again = path(QStringLiteral("again.ini"));
    QVERIFY(window().saveSetAs(again));
    QSettings file(again, QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("Signal/Channels/1/Offs")).toDouble(), -5.);
    QCOMPARE(file.value(QStringLiteral("Signal/Channels/2/Range")).toInt(), 1);
}

void tst_SignalSets::refusedSet_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("reason");

    const QByteArray good = "[Signal]\ndacMode=1\nChannels\\size=1\nChannels\\1\\En=true\n";
    QTest::newRow("missing") << QByteArray() << QStringLiteral("файл не найден");
    QTest::newRow("no group Signal")
        << QByteArray("[Other]\na=1\n") << QStringLiteral("нет группы \"Signal\"");
    QTest::newRow("amplitude not a number")
        << QByteArray(good + "Channels\\1\\Amp=abc\n")
        << QStringLiteral("ключ \"Signal/Channels/1/Amp\", значение \"abc\"");
    QTest::newRow("amplitude beyond the window")
        << QByteArray(good + "Channels\\1\\Offs=50\n") << QStringLiteral("значение \"50\"");
    QTest::newRow("unknown type") << QByteArray(good + "Channels\\1\\Type=12\n")
                                  << QStringLiteral("значение \"12\"");
    QTest::newRow("mode out of range") << QByteArray("[Signal]\ndacMode=7\n")
                                       << QStringLiteral("ключ \"Signal/dacMode\", значение \"7\"");
    QTest::newRow("rate that is no standard one")
        << QByteArray("[Signal]\ndacFreqVal=100000\n")
        << QStringLiteral("ключ \"Signal/dacFreqVal\", значение \"100000\"");
    QTest::newRow("a list that claims 2^31 entries")
        << QByteArray(good + "Channels\\1\\Type=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n")
        << QStringLiteral("требует больше памяти");
    QTest::newRow("not an INI file")
        << QByteArray("\x01\x02[Signal]\nAmp\n") << QStringLiteral("не является файлом");
}

// A set that cannot be used is refused with its reason in a box and changes nothing.
void tst_SignalSets::refusedSet()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString set = path(QStringLiteral("bad-%1.ini").arg(QTest::currentDataTag()));
    if (!content.isEmpty())
        QVERIFY(writeFile(set, content));
    setRow(3, sineType, 300, 20);
    const QString before = panelText();
    QVERIFY(!window().openSet(set));
    QCOMPARE(panelText(), before);
    QCOMPARE(m_rig->boxes().boxes().size(), 1);
    const QString text = m_rig->boxes().boxes().at(0).text;
    QVERIFY2(text.contains(reason) && text.contains(QDir::toNativeSeparators(set)),
             qPrintable(text));
    QVERIFY(!window().findChild<QAction *>(QStringLiteral("recentSet0")));
}

void tst_SignalSets::filesPlay_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("stream") << 0;
    QTest::newRow("cycle") << 1;
}

// Channel 1 plays a CSV in volts plus its offset, channel 3 a WAV times its amplitude plus its
// offset, each sample for sample from the first point and again after the file's end.
void tst_SignalSets::filesPlay()
{
    QFETCH(int, mode);
    const QVector<double> a = csvValues(1000);
    const QVector<double> b = wavValues(700);
    QVERIFY(writeFile(path(QStringLiteral("one.csv")), csv(a)));
    QVERIFY(writeFile(path(QStringLiteral("two.wav")), wav16(b, 96000)));
    m_rig->child<QComboBox>("dacModeBox")->setCurrentIndex(mode);
    m_rig->child<QComboBox>("dacFreqStd")->setCurrentIndex(1); // 96 kHz
    setRow(0, fileType, 0, 5);
    setRow(2, fileType, 2000, -5);
    QVERIFY(setFile(0, path(QStringLiteral("one.csv"))));
    QVERIFY(setFile(2, path(QStringLiteral("two.wav"))));

    auto *preview = window().findChild<PreviewDock *>(QStringLiteral("previewDock"));
    preview->setSettleMs(0);
    QSignalSpy drawn(preview, &PreviewDock::previewUpdated);
    row(0).offs->setValue(4);
    row(0).offs->setValue(5);
    QVERIFY(drawn.wait(5000));
    while (drawn.wait(300)) {
    }
    const SignalPreview::Result shown = preview->result();
    QCOMPARE(shown.dac.size(), 2);
    for (int k = 0; k < shown.dac.at(0).samples.size(); ++k)
        QVERIFY(std::abs(shown.dac.at(0).samples.at(k) - (a.at(k % a.size()) + 0.005)) < 1e-4);
    if (mode == 1)
        QCOMPARE(shown.cycleSize % 7000, 0); // both files whole: a multiple of 1000 and 700

    m_rig->press();
    QVERIFY(m_rig->boxes().boxes().isEmpty());
    QVERIFY(m_rig->led());
    QTest::qWait(300);
    WavRecording rec;
    QVERIFY2(m_rig->finishRun(rec), qPrintable(rec.errorString()));
    QVERIFY(rec.frames() > 3000);
    double worst = 0;
    qint64 at = -1;
    for (qint64 k = 0; k < std::min<qint64>(rec.frames(), 20000); ++k) {
        const double d
            = std::max(std::abs(rec.sample(k, 0) - (a.at(int(k % a.size())) + 0.005)),
                       std::abs(rec.sample(k, 2) - (b.at(int(k % b.size())) * 2 - 0.005)));
        if (d > worst) {
            worst = d;
            at = k;
        }
    }
    QVERIFY2(worst < 1e-3, qPrintable(QStringLiteral("%1 at %2: %3 %4 / %5 %6")
                                          .arg(worst)
                                          .arg(at)
                                          .arg(rec.sample(at, 0))
                                          .arg(a.at(int(at % a.size())) + 0.005)
                                          .arg(rec.sample(at, 2))
                                          .arg(b.at(int(at % b.size())) * 2 - 0.005)));
}

// A file of a million samples streams from its first sample on.
void tst_SignalSets::millionSamplesStream()
{
    const int n = 1000000;
    QByteArray text;
    text.reserve(n * 6);
    for (int i = 0; i < n; ++i)
        text += QByteArray::number(triangle(i)) + '\n';
    QVERIFY(writeFile(path(QStringLiteral("million.txt")), text));
    m_rig->child<QComboBox>("dacModeBox")->setCurrentIndex(0);
    setRow(0, fileType, 0, 0);
    QVERIFY(setFile(0, path(QStringLiteral("million.txt"))));
    m_rig->press();
    QVERIFY(m_rig->boxes().boxes().isEmpty());
    QVERIFY(m_rig->led());
    QTest::qWait(500);
    WavRecording rec;
    QVERIFY2(m_rig->finishRun(rec), qPrintable(rec.errorString()));
    QVERIFY(rec.frames() > 20000);
    double worst = 0;
    qint64 at = 0;
    for (qint64 k = 0; k < rec.frames() && k < n; ++k) {
        const double d = std::abs(rec.sample(k, 0) - triangle(k));
        if (d > worst) {
            worst = d;
            at = k;
        }
    }
    QVERIFY2(worst < 1e-3, qPrintable(QStringLiteral("%1 at %2 of %3: %4, %5 %6 %7")
                                          .arg(worst)
                                          .arg(at)
                                          .arg(rec.frames())
                                          .arg(triangle(at))
                                          .arg(rec.sample(at - 1, 0))
                                          .arg(rec.sample(at, 0))
                                          .arg(rec.sample(at + 1, 0))));
}

void tst_SignalSets::fileErrors_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("after"); // "change" or "remove" after choosing; "none": no file
    QTest::addColumn<QString>("reason");

    QTest::newRow("no file chosen") << 0 << QByteArray() << "none"
                                    << "файл не выбран";
    QTest::newRow("beyond the range") << 0 << QByteArray("1\n2\n12.5\n") << ""
                                      << "строка 3: значение 12,5 В вне диапазона";
    QTest::newRow("changed") << 0 << QByteArray("1\n2\n") << "change"
                             << "изменён после выбора";
    QTest::newRow("vanished") << 1 << QByteArray("1\n2\n") << "remove"
                              << "больше не найден";
    QTest::newRow("longer than the cycle memory") << 1 << QByteArray("big") << ""
                                                  << "не помещаются в память модуля";
}

// A file that cannot be played is refused naming it, and nothing plays; files that cannot be
// read at all are refused when chosen (see tst_samplefile).
void tst_SignalSets::fileErrors()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, content);
    QFETCH(QString, after);
    QFETCH(QString, reason);
    m_rig->child<QComboBox>("dacModeBox")->setCurrentIndex(mode);
    setRow(1, fileType, 0, 0);
    const QString file = path(QStringLiteral("err-%1.csv").arg(QTest::currentDataTag()));
    if (content == "big") {
        const QSharedPointer<Kvaro::VKM58> dev = window().curDev();
        // The data format chosen in the configuration sets the words a value takes.
        const bool oneWord = window().moduleConfig().out().outDacDataFormat()
                             == Kvaro::VKM58OutConfig::OutDataFormat::Fmt20;
        const int max
            = Kvaro::VKM58::cycleMaxFrames(1, false, dev->moduleInfo().pageWords, oneWord ? 1 : 2);
        content = QByteArray("0\n").repeated(max + 1);
        const QLocale ru(QLocale::Russian, QLocale::Russia);
        reason = QStringLiteral("%1 отсчётов не помещаются в память модуля в циклическом режиме, "
                                "самое большее %2")
                     .arg(ru.toString(max + 1), ru.toString(max));
    }
    if (after != QLatin1String("none")) {
        QVERIFY(writeFile(file, content));
        QVERIFY(setFile(1, file));
    }
    if (after == QLatin1String("change"))
        QVERIFY(writeFile(file, "1\n2\n3\n"));
    else if (after == QLatin1String("remove"))
        QVERIFY(QFile::remove(file));
    m_rig->press();
    QVERIFY2(!m_rig->led(), qPrintable(reason));
    QCOMPARE(m_rig->boxes().boxes().size(), 1);
    const QString text = m_rig->boxes().boxes().at(0).text;
    QVERIFY2(text.contains(QStringLiteral("Канал 2")) && text.contains(reason), qPrintable(text));
    if (after != QLatin1String("none"))
        QVERIFY2(text.contains(QDir::toNativeSeparators(file)), qPrintable(text));
    QVERIFY(m_rig->rig().lastRecording().isEmpty());
}

// A WAV of another rate plays one sample a point, and the log names both rates.
void tst_SignalSets::wavRateWarning()
{
    QVERIFY(writeFile(path(QStringLiteral("rate.wav")), wav16(wavValues(100), 44100)));
    m_rig->child<QComboBox>("dacModeBox")->setCurrentIndex(1);
    setRow(0, fileType, 1000, 0);
    QVERIFY(setFile(0, path(QStringLiteral("rate.wav"))));
    QSignalSpy log(&Kvaro::Log::instance(), &Kvaro::Log::message);
    m_rig->press();
    QVERIFY(m_rig->led());
    const QString told
        = logTexts(log).filter(QString::fromUtf8("44\u00a0100 Гц")).join(QLatin1Char('|'));
    QVERIFY2(told.contains(QString::fromUtf8("192\u00a0000 Гц")), qPrintable(told));
}

QTEST_MAIN(tst_SignalSets)
#include "tst_signalsets.moc"
