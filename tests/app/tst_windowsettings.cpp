// The window's groups of the settings file on plain values: what is written is read back, the
// file keeps its groups, keys and units, and values the window cannot use are reported.

#include "app/AfcFltConfig.h"
#include "app/InOutConfig.h"
#include "app/settings/WindowSettings.h"

#include "kvaro/log/Log.h"
#include "kvaro/log/LogMessage.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using WindowSettings::Signal;

namespace {

// Builds a Signal whose values differ from what absentKeys reads from an empty file (rate 96000
// against 192000, echo off against on, modes set rather than absent). A round trip that dropped or
// defaulted a key would therefore change the dump.
Signal edited()
{
    Signal s;
    s.dacFreqVal = 96000;
    s.dacFreqIsManual = true;
    s.dacFreqManualVal = 123456.5;
    s.dacMode = 1;
    s.syncStartMode = 2;
    s.syncSlaveSrc = 1;
    s.echoEn = false;
    s.echoBufSigTime = 777;
    // Eight channels, as the eight Channels rows fileLayout expects. i % 2 alternates enable and
    // range, and i % 3 == 1 makes channels 2, 5 and 8 (i = 1, 4, 7) RMS. Channel 2 thus gets amp
    // 0.1 * 2 = 0.2 and AmpType "RMS" in the file.
    for (int i = 0; i < 8; ++i) {
        Signal::Channel c;
        c.en = i % 2 == 0;
        c.amp = 0.1 * (i + 1);
        c.rms = i % 3 == 1;
        c.offs = -0.0105 * i;
        c.freq = 1000.25 + i;
        c.pha = -30.5 + 11 * i;
        c.duty = 2.125 + i;
        // Channel 3 (i = 2) gets type 4, the value fileLayout reads from "Signal/Channels/3/Type".
        c.type = i + 2;
        c.range = i % 2;
        s.channels.append(c);
    }
    s.digEn = true;
    s.digPeriod = 200.5;
    s.digDelay = 12.25;
    s.digPulseTime = 50.75;
    s.digSinglePulse = true;
    s.inputEn = true;
    return s;
}

QString text(const std::optional<double> &v)
{
    return v ? QString::number(*v, 'g', 12) : QStringLiteral("-");
}

QString text(const std::optional<int> &v)
{
    return v ? QString::number(*v) : QStringLiteral("-");
}

// A bool prints as 0 or 1, like the plain bool fields in dump, so an absent value ("-") stays
// distinct from false.
QString text(const std::optional<bool> &v)
{
    return v ? QString::number(int(*v)) : QStringLiteral("-");
}

// Every value in one line, for comparison.
QString dump(const Signal &s)
{
    // Fixed order: the plain fields first, then one bracket group per channel, then the digital
    // and input fields. Two Signals are equal here exactly when their dumps match, and a failing
    // QCOMPARE shows both whole lines.
    QStringList l{QString::number(s.dacFreqVal),
                  QString::number(s.dacFreqIsManual),
                  QString::number(s.dacFreqManualVal, 'g', 12),
                  text(s.dacMode),
                  text(s.syncStartMode),
                  text(s.syncSlaveSrc),
                  QString::number(s.echoEn),
                  text(s.echoBufSigTime)};
    // One bracket group per channel, so a lost or extra channel changes the number of groups as
    // well as their contents.
    for (const Signal::Channel &c : s.channels)
        l << QStringLiteral("[%1 %2 %3 %4 %5 %6 %7 %8 %9]")
                 .arg(c.en)
                 .arg(text(c.amp), text(c.rms), text(c.offs), text(c.freq), text(c.pha),
                      text(c.duty), text(c.type), text(c.range));
    l << QString::number(s.digEn) << text(s.digPeriod) << text(s.digDelay) << text(s.digPulseTime)
      << QString::number(s.digSinglePulse) << QString::number(s.inputEn);
    return l.join(QLatin1Char(' '));
}

} // namespace

// Each test gets a new temporary folder and a new log spy from init, so files and warning counts
// never carry over between tests or data rows.
class tst_WindowSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void signalRoundTrip();
    void fileLayout();
    void absentKeys();
    void unusableValues_data();
    void unusableValues();
    void deviceConfigRoundTrip();
    void placement_data();
    void placement();
    void previewShown();

private:
    // Every test reads and writes this one file in IniFormat, so the raw text given to write() is
    // exactly what QSettings parses.
    QString file() const { return m_dir->path() + QStringLiteral("/settings.ini"); }
    QSettings settings() const { return QSettings(file(), QSettings::IniFormat); }
    void write(const QByteArray &ini);
    int warnings() const;

    // Held by unique_ptr so that init can make new ones for every test and cleanup can drop them.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSignalSpy> m_log;
};

void tst_WindowSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The spy starts recording here, so warnings() counts only the messages logged by the current
    // test.
    m_log = std::make_unique<QSignalSpy>(&Kvaro::Log::instance(), &Kvaro::Log::message);
}

void tst_WindowSettings::cleanup()
{
    m_log.reset();
    m_dir.reset();
}

// Writes the raw ini text over the file. The QFile closes when it leaves scope, before the caller
// opens the same path with QSettings. An empty QByteArray leaves an empty file.
void tst_WindowSettings::write(const QByteArray &ini)
{
    QFile f(file());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ini);
}

// The first argument of each recorded Log::message is the LogMessage. The comparison adds 1 for a
// Warning and 0 for any other level.
int tst_WindowSettings::warnings() const
{
    int n = 0;
    for (const QList<QVariant> &args : qAsConst(*m_log))
        n += args.at(0).value<QSharedPointer<Kvaro::LogMessage>>()->level().number()
             == Kvaro::LogLevel::Warning;
    return n;
}

void tst_WindowSettings::signalRoundTrip()
{
    const Signal s = edited();
    {
        // Scoped, so the writing QSettings is destroyed and has synced to disk before the reader
        // below opens the file.
        QSettings out(file(), QSettings::IniFormat);
        WindowSettings::writeSignal(out, s);
    }
    QSettings in(file(), QSettings::IniFormat);
    QCOMPARE(dump(WindowSettings::readSignal(in, {})), dump(s));
    // Values written by writeSignal itself must read back without a single warning.
    QCOMPARE(warnings(), 0);
}

// The groups and keys the program has always written, volts for amplitudes, text for the
// amplitude type, indexes for the boxes.
void tst_WindowSettings::fileLayout()
{
    {
        QSettings out(file(), QSettings::IniFormat);
        WindowSettings::writeSignal(out, edited());
        WindowSettings::writeDeviceConfig(out, AfcFltConfig(), InOutConfig());
    }
    QSettings in(file(), QSettings::IniFormat);
    QStringList keys = in.allKeys();
    // The fixed keys. The per-channel keys are added below, under QSettings' array layout: a
    // "size" key and indexes counted from 1.
    QStringList expected{"Signal/dacFreqVal",
                         "Signal/dacFreqIsManual",
                         "Signal/dacFreqManualVal",
                         "Signal/dacMode",
                         "Signal/syncStartMode",
                         "Signal/syncSlaveSrc",
                         "Signal/echoEn",
                         "Signal/echoBufSigTime",
                         "Signal/Channels/size",
                         "Signal/DigSigs/En",
                         "Signal/DigSigs/Period",
                         "Signal/DigSigs/Delay",
                         "Signal/DigSigs/PulseTime",
                         "Signal/DigSigs/SinglePulse",
                         "Signal/InputSigs/En",
                         "DeviceConfig/Afc/IsManual",
                         "DeviceConfig/Afc/Enabled",
                         "DeviceConfig/Afc/F0",
                         "DeviceConfig/Afc/FD0",
                         "DeviceConfig/Afc/Chs/size",
                         "DeviceConfig/InOut/ReadWords",
                         "DeviceConfig/InOut/InMode",
                         "DeviceConfig/InOut/InDivider",
                         "DeviceConfig/InOut/OutFormat"};
    for (int i = 1; i <= 8; ++i) {
        for (const char *key :
             {"En", "Amp", "AmpType", "Offs", "Freq", "Pha", "DutyRatio", "Type", "Range"})
            expected << QStringLiteral("Signal/Channels/%1/%2").arg(i).arg(QLatin1String(key));
        expected << QStringLiteral("DeviceConfig/Afc/Chs/%1/K").arg(i);
    }
    // allKeys gives no order to rely on, so both lists are sorted before comparing.
    keys.sort();
    expected.sort();
    QCOMPARE(keys, expected);
    QCOMPARE(in.value("Signal/Channels/size").toInt(), 8);
    QCOMPARE(in.value("Signal/Channels/2/Amp").toDouble(), 0.2);
    // File channel 2 is i = 1 of edited(), the RMS one; file channel 1 (i = 0) is written as
    // "Peak".
    QCOMPARE(in.value("Signal/Channels/2/AmpType").toString(), QStringLiteral("RMS"));
    QCOMPARE(in.value("Signal/Channels/1/AmpType").toString(), QStringLiteral("Peak"));
    QCOMPARE(in.value("Signal/Channels/3/Type").toInt(), 4);
    QCOMPARE(in.value("Signal/dacFreqVal").toDouble(), 96000.);
}

void tst_WindowSettings::absentKeys()
{
    // No file exists in the fresh folder, so every value comes from the reader's defaults.
    QSettings in(file(), QSettings::IniFormat);
    const Signal s = WindowSettings::readSignal(in, {});
    QCOMPARE(s.dacFreqVal, 192000.);
    QCOMPARE(s.dacFreqManualVal, 192000.);
    QVERIFY(s.echoEn);
    // These are optionals, so the negations check that each is absent, not that it holds zero.
    QVERIFY(!s.dacMode && !s.syncStartMode && !s.echoBufSigTime && !s.digPeriod);
    QCOMPARE(s.channels.size(), 8);
    QVERIFY(s.channels.at(0).en);
    for (int i = 1; i < 8; ++i)
        QVERIFY(!s.channels.at(i).en);
    QVERIFY(!s.channels.at(0).amp && !s.channels.at(0).rms && !s.channels.at(0).type);
    QCOMPARE(warnings(), 0);
}

void tst_WindowSettings::unusableValues_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("warnings");
    // Each value is "field result": the first word picks the field read back, and "-" means the
    // reader left it absent. For example Amp=99 comes back as 20 with one warning.
    QTest::newRow("amplitude above the boxes' limit is brought to it")
        << QByteArray("[Signal]\nChannels\\1\\Amp=99\n") << "amp 20" << 1;
    QTest::newRow("text for a number")
        << QByteArray("[Signal]\nChannels\\1\\Freq=abc\n") << "freq -" << 1;
    QTest::newRow("not finite") << QByteArray("[Signal]\nChannels\\1\\Pha=nan\n") << "pha -" << 1;
    QTest::newRow("index past the box") << QByteArray("[Signal]\ndacMode=2\n") << "mode -" << 1;
    QTest::newRow("range the window does not know")
        << QByteArray("[Signal]\nChannels\\1\\Range=16\n") << "range -" << 1;
    // Only "RMS" in that case means RMS; "rms" reads as peak (0) with no warning.
    QTest::newRow("lower-case rms is peak")
        << QByteArray("[Signal]\nChannels\\1\\AmpType=rms\n") << "rms 0" << 0;
    QTest::newRow("a boolean of another kind")
        << QByteArray("[Signal]\nechoEn=yes\n") << "echo 1" << 1;
    QTest::newRow("a list where a value belongs")
        << QByteArray("[Signal]\nChannels\\1\\Type=1, 2\n") << "type -" << 1;
}

void tst_WindowSettings::unusableValues()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, value);
    QFETCH(int, warnings);
    write(ini);
    QSettings in(file(), QSettings::IniFormat);
    const Signal s = WindowSettings::readSignal(in, {});
    const Signal::Channel &c = s.channels.at(0);
    // The word before the first space, used to choose which field to print.
    const QString name = value.section(' ', 0, 0);
    QString got;
    if (name == "amp")
        got = text(c.amp);
    else if (name == "freq")
        got = text(c.freq);
    else if (name == "pha")
        got = text(c.pha);
    else if (name == "mode")
        got = text(s.dacMode);
    else if (name == "range")
        got = text(c.range);
    else if (name == "rms")
        got = text(c.rms);
    else if (name == "echo")
        got = QString::number(s.echoEn);
    else if (name == "type")
        got = text(c.type);
    // Rebuilt in the same "field result" form as the data row.
    QCOMPARE(name + ' ' + got, value);
    // this-> is needed because the fetched local int named warnings hides the member function.
    QCOMPARE(this->warnings(), warnings);
}

void tst_WindowSettings::deviceConfigRoundTrip()
{
    AfcFltConfig afc;
    afc.isManual = true;
    afc.enabled = true;
    afc.f0 = 12345;
    afc.fd0 = 96000;
    afc.k[3] = 0.5;
    InOutConfig io;
    io.readWords = 64;
    io.inMode = 3;
    io.inDivider = 8;
    io.outFormat = 1;
    {
        QSettings out(file(), QSettings::IniFormat);
        WindowSettings::writeDeviceConfig(out, afc, io);
    }
    QSettings in(file(), QSettings::IniFormat);
    AfcFltConfig afcBack;
    InOutConfig ioBack;
    WindowSettings::readDeviceConfig(in, afcBack, ioBack);
    // Relies on the == operators of both config types, so any field lost between write and read
    // fails here.
    QVERIFY(afcBack == afc);
    QVERIFY(ioBack == io);
}

void tst_WindowSettings::placement_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("placement");
    QTest::addColumn<int>("warnings");
    // Expected text is "state size pos", with "-" for each part the reader left absent. A zero
    // width or a text position is refused with a warning; the state bytes are taken as they are.
    QTest::newRow("none") << QByteArray() << "- - -" << 0;
    QTest::newRow("size and place")
        << QByteArray("[MainWindow]\nsize=@Size(900 700)\npos=@Point(10 20)\n") << "- 900x700 10,20"
        << 0;
    QTest::newRow("empty size") << QByteArray("[MainWindow]\nsize=@Size(0 700)\n") << "- - -" << 1;
    QTest::newRow("text for a place") << QByteArray("[MainWindow]\npos=left\n") << "- - -" << 1;
    QTest::newRow("state") << QByteArray("[MainWindow]\nstate=@ByteArray(abc)\n") << "abc - -" << 0;
}

void tst_WindowSettings::placement()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, placement);
    QFETCH(int, warnings);
    write(ini);
    QSettings in(file(), QSettings::IniFormat);
    const WindowSettings::Placement p = WindowSettings::readPlacement(in);
    // Prints the Placement in the same three-part form as the data column.
    const QString got
        = QStringLiteral("%1 %2 %3")
              .arg(p.state ? QString::fromLatin1(*p.state) : QStringLiteral("-"),
                   p.size ? QStringLiteral("%1x%2").arg(p.size->width()).arg(p.size->height())
                          : QStringLiteral("-"),
                   p.pos ? QStringLiteral("%1,%2").arg(p.pos->x()).arg(p.pos->y())
                         : QStringLiteral("-"));
    QCOMPARE(got, placement);
    QCOMPARE(this->warnings(), warnings);
}

void tst_WindowSettings::previewShown()
{
    {
        QSettings s(file(), QSettings::IniFormat);
        // Before any write the key is absent, and the reader gives an empty optional, not false.
        // That is what makes the false written next distinguishable from never written.
        QVERIFY(!WindowSettings::readPreviewShown(s));
        WindowSettings::writePreviewShown(s, false);
    }
    QSettings s(file(), QSettings::IniFormat);
    QCOMPARE(WindowSettings::readPreviewShown(s), std::optional<bool>(false));
}

// No widgets are made; only QSettings and the log are needed, so no GUI application is created.
QTEST_GUILESS_MAIN(tst_WindowSettings)
#include "tst_windowsettings.moc"
