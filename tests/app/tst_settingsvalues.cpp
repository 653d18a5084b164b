// Hostile values in every group of the settings file, through the real window: each is reported
// once, in the log view, with the key, the value found and the value in effect; that value is
// what the window holds, and what closing writes back.

#include "app/MainWindow.h"
#include "app/PreviewDock.h"
#include "app/ProgramIdentity.h"
#include "tests/support/TestSettings.h"

#include "kvaro/log/Log.h"
#include "kvaro/log/LogMessage.h"
#include "kvaro/log/LogModel.h"
#include "kvaro/log/LogPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

// Each data row writes its own settings file, builds the real window on it and checks four things.
// Exactly one warning must be logged. The window must hold the value named in effect. Closing must
// write that value back. A second window built on the written file must start without a warning.
// The rows share one temporary folder for the whole run.
class tst_SettingsValues : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before any row: every row's file() then lies under the redirected settings folder.
    void initTestCase();
    void init();

    void hostileValue_data();
    void hostileValue();
    void serverListChecked_data();
    void serverListChecked();

private:
    // The path where the program's settings land once useTemporarySettings has pointed them at
    // m_dir. The rows write here, and the checks read back from here.
    QString file() const { return m_dir.path() + QStringLiteral("/Velmar/VKM58Pulsar.ini"); }
    // What the window holds of one value, as text.
    static QString probe(MainWindow &w, const QString &name);

    // One folder for all rows. init() removes the file between rows, so no row sees another's
    // keys.
    QTemporaryDir m_dir;
};

// Settings are redirected, the program identity is set and the vkm58pulsar resource is registered
// before the first MainWindow is built. Every row's window then reads and writes inside m_dir.
void tst_SettingsValues::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useTemporarySettings(m_dir.path());
    setProgramIdentity();
    Q_INIT_RESOURCE(vkm58pulsar);
}

void tst_SettingsValues::init()
{
    // Each row starts from its own ini alone. On the first row there is no file yet, and the
    // failed removal is ignored.
    QFile::remove(file());
}

// Looks up a lambda by name and calls only that one, so only the widget or field asked for is
// read. A bool comes out as 0 or 1, and an index or enum as its number. An unknown name gives "?",
// which matches no expected value, so a misspelt probe in the data table fails instead of passing.
QString tst_SettingsValues::probe(MainWindow &w, const QString &name)
{
    // Taken by reference before the map is built. The lambdas capture these references and read
    // them only when called, after the window has loaded its settings. The window must have at
    // least one channel row.
    const MainWindow::ChUi &row = w.channelRows().at(0);
    const AfcFltConfig &afc = w.afcFltConfig();
    const InOutConfig &io = w.inOutSettings();
    const QMap<QString, std::function<double()>> probes{
        {"dacFreqStd",
         [&] {
             // findChild looks up by object name, so the window must have a child with exactly
             // this name.
             return w.findChild<QComboBox *>("dacFreqStd")->currentIndex();
         }},
        {"dacModeBox",
         [&] {
             return w.findChild<QComboBox *>("dacModeBox")->currentIndex();
         }},
        {"echoBufSigTime",
         [&] {
             return w.findChild<QSpinBox *>("echoBufSigTime")->value();
         }},
        {"digPeriod",
         [&] {
             return w.findChild<QDoubleSpinBox *>("digPeriod")->value();
         }},
        {"en0",
         [&] {
             // The check state becomes 1.0 or 0.0, which is why the enable rows expect "1" as
             // shown.
             return row.en->isChecked();
         }},
        {"amp0",
         [&] {
             return row.amp->value();
         }},
        {"freq0",
         [&] {
             return row.freq->value();
         }},
        {"pha0",
         [&] {
             return row.pha->value();
         }},
        {"afc.enabled",
         [&] {
             return afc.enabled;
         }},
        {"afc.f0",
         [&] {
             return afc.f0;
         }},
        {"afc.fd0",
         [&] {
             return afc.fd0;
         }},
        {"afc.k0",
         [&] {
             // The file's arrays count from 1 and k counts from 0: k[0] holds Afc/Chs/1/K, and
             // k[2] holds Afc/Chs/3/K.
             return afc.k[0];
         }},
        {"afc.k2",
         [&] {
             return afc.k[2];
         }},
        {"io.readWords",
         [&] {
             return io.readWords;
         }},
        {"io.inMode",
         [&] {
             return io.inMode;
         }},
        {"io.inDivider",
         [&] {
             return io.inDivider;
         }},
        {"io.outFormat",
         [&] {
             return io.outFormat;
         }},
        {"logLevel",
         [&] {
             return w.findChild<Kvaro::LogPanel *>()->model()->logLevel().number();
         }},
        {"previewShown",
         [&] {
             // isHidden reports the dock's own shown state, whatever the state of the window
             // around it.
             return !w.findChild<PreviewDock *>()->isHidden();
         }},
    };
    const auto it = probes.constFind(name);
    // Twelve significant digits in 'g' form: 10000 prints as "10000", and true prints as "1".
    return it == probes.constEnd() ? QStringLiteral("?") : QString::number((*it)(), 'g', 12);
}

void tst_SettingsValues::hostileValue_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("key");      // as the warning names it
    QTest::addColumn<QString>("found");    // as the warning quotes it
    QTest::addColumn<QString>("inEffect"); // as the warning names it
    QTest::addColumn<QString>("probe");    // what the window holds; empty: nothing to look at
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("saved"); // the key's text after closing

    // Gives the Signal/Channels array a size of 8, so that the entry at index 1 appended by a row
    // lies inside the array. In the file, backslashes stand for the slashes of the key, so
    // Channels\1\Amp is read as Signal/Channels/1/Amp.
    const QByteArray ch("[Signal]\nChannels\\size=8\n");
    // Signal
    QTest::newRow("rate that is no standard one")
        << QByteArray("[Signal]\ndacFreqVal=-96000\n") << "Signal/dacFreqVal"
        << "-96000"
        << "192000"
        << "dacFreqStd"
        << "0"
        << "192000";
    // A word where a number is expected: the warning quotes "cycle", and index 0 is in effect in
    // the box and in the file.
    QTest::newRow("mode in words") << QByteArray("[Signal]\ndacMode=cycle\n") << "Signal/dacMode"
                                   << "cycle"
                                   << "0"
                                   << "dacModeBox"
                                   << "0"
                                   << "0";
    // The value 99999 is replaced by 10000, and that same 10000 is named in the warning, shown in
    // the box and written to the file.
    QTest::newRow("echo time beyond the box")
        << QByteArray("[Signal]\nechoBufSigTime=99999\n") << "Signal/echoBufSigTime"
        << "99999"
        << "10000"
        << "echoBufSigTime"
        << "10000"
        << "10000";
    // The warning and the file carry 10 while the row's box holds 10000, so the file and the box
    // use scales a factor of 1000 apart.
    QTest::newRow("amplitude beyond any module: the row's limit")
        << QByteArray(ch + "Channels\\1\\Amp=1e9\n") << "Signal/Channels/1/Amp"
        << "1e9"
        << "10"
        << "amp0"
        << "10000"
        << "10";
    QTest::newRow("frequency in words")
        << QByteArray(ch + "Channels\\1\\Freq=ten\n") << "Signal/Channels/1/Freq"
        << "ten"
        << "19200"
        << "freq0"
        << "19200"
        << "19200";
    QTest::newRow("phase not a number")
        << QByteArray(ch + "Channels\\1\\Pha=nan\n") << "Signal/Channels/1/Pha"
        << "nan"
        << "0"
        << "pha0"
        << "0"
        << "0";
    // The value in effect is true, so the probe reads 1 and the file gets the text "true".
    QTest::newRow("enable of another kind")
        << QByteArray(ch + "Channels\\1\\En=perhaps\n") << "Signal/Channels/1/En"
        << "perhaps"
        << "true"
        << "en0"
        << "1"
        << "true";
    // An infinite period is replaced by 10.4167 in the warning, in the box and in the file alike.
    QTest::newRow("digital period infinite")
        << QByteArray("[Signal]\nDigSigs\\Period=inf\n") << "Signal/DigSigs/Period"
        << "inf"
        << "10.4167"
        << "digPeriod"
        << "10.4167"
        << "10.4167";
    // DeviceConfig/Afc
    QTest::newRow("correction switch of another kind")
        << QByteArray("[DeviceConfig]\nAfc\\Enabled=perhaps\n") << "DeviceConfig/Afc/Enabled"
        << "perhaps"
        << "false"
        << "afc.enabled"
        << "0"
        << "false";
    QTest::newRow("F0 in words") << QByteArray("[DeviceConfig]\nAfc\\F0=ten\n")
                                 << "DeviceConfig/Afc/F0"
                                 << "ten"
                                 << "10000"
                                 << "afc.f0"
                                 << "10000"
                                 << "10000";
    // Zero is parsed without trouble but still rejected, and replaced by the same 10000 that
    // replaces the word "ten".
    QTest::newRow("F0 zero, which the module refuses")
        << QByteArray("[DeviceConfig]\nAfc\\F0=0\n") << "DeviceConfig/Afc/F0"
        << "0"
        << "10000"
        << "afc.f0"
        << "10000"
        << "10000";
    QTest::newRow("FD0 huge") << QByteArray("[DeviceConfig]\nAfc\\FD0=1e308\n")
                              << "DeviceConfig/Afc/FD0"
                              << "1e308"
                              << "192000"
                              << "afc.fd0"
                              << "192000"
                              << "192000";
    // An unreadable array size is replaced by 8, and the entries under it are still read: K of
    // index 1 shows 0.5. The size key alone gets "8" back in the file.
    QTest::newRow("array size in words keeps the K values")
        << QByteArray("[DeviceConfig]\nAfc\\Chs\\size=many\nAfc\\Chs\\1\\K=0.5\n")
        << "DeviceConfig/Afc/Chs/size"
        << "many"
        << "8"
        << "afc.k0"
        << "0.5"
        << "8";
    // Only the third entry is touched, and it is replaced by 0.16. The probe reads k[2], which
    // holds index 3.
    QTest::newRow("negative K") << QByteArray(
        "[DeviceConfig]\nAfc\\Chs\\size=8\nAfc\\Chs\\3\\K=-7\n")
                                << "DeviceConfig/Afc/Chs/3/K"
                                << "-7"
                                << "0.16"
                                << "afc.k2"
                                << "0.16"
                                << "0.16";
    // DeviceConfig/InOut
    QTest::newRow("negative word count")
        << QByteArray("[DeviceConfig]\nInOut\\ReadWords=-7\n") << "DeviceConfig/InOut/ReadWords"
        << "-7"
        << "1"
        << "io.readWords"
        << "1"
        << "1";
    // 1e308 is replaced by 10000 and -7 by 1, so both ends of the range are covered.
    QTest::newRow("huge word count")
        << QByteArray("[DeviceConfig]\nInOut\\ReadWords=1e308\n") << "DeviceConfig/InOut/ReadWords"
        << "1e308"
        << "10000"
        << "io.readWords"
        << "10000"
        << "10000";
    QTest::newRow("input mode the dialog has not")
        << QByteArray("[DeviceConfig]\nInOut\\InMode=9\n") << "DeviceConfig/InOut/InMode"
        << "9"
        << "0"
        << "io.inMode"
        << "0"
        << "0";
    // 3 is no power of two, so 1 is in effect.
    QTest::newRow("divider no power of two")
        << QByteArray("[DeviceConfig]\nInOut\\InDivider=3\n") << "DeviceConfig/InOut/InDivider"
        << "3"
        << "1"
        << "io.inDivider"
        << "1"
        << "1";
    QTest::newRow("word format in words")
        << QByteArray("[DeviceConfig]\nInOut\\OutFormat=x\n") << "DeviceConfig/InOut/OutFormat"
        << "x"
        << "0"
        << "io.outFormat"
        << "0"
        << "0";
    // LogModel: the view shows the default level, and so the warnings
    QTest::newRow("log level in words")
        << QByteArray("[LogModel]\nloglvl=verbose\n") << "LogModel/loglvl"
        << "verbose"
        << "5"
        << "logLevel"
        << "5"
        << "5";
    // A level outside what the log knows is replaced by 5, like a level given in words.
    QTest::newRow("log level the log has not")
        << QByteArray("[LogModel]\nloglvl=99\n") << "LogModel/loglvl"
        << "99"
        << "5"
        << "logLevel"
        << "5"
        << "5";
    // The module selection, the window's place, the preview dock
    QTest::newRow("slot in words") << QByteArray("[lastModule]\nslot=third\n") << "lastModule/slot"
                                   << "third"
                                   << "0"
                                   << ""
                                   << ""
                                   << "";
    // The value in effect is a phrase, not a number, and nothing in the window or the file is
    // compared, so only the warning is checked.
    QTest::newRow("window size in words")
        << QByteArray("[MainWindow]\nsize=big\n") << "MainWindow/size"
        << "big"
        << "размер по умолчанию"
        << ""
        << ""
        << "";
    // A word of another kind leaves the dock shown: the probe reads 1 and the file gets "true".
    QTest::newRow("preview shown of another kind")
        << QByteArray("[PreviewDock]\nShown=maybe\n") << "PreviewDock/Shown"
        << "maybe"
        << "true"
        << "previewShown"
        << "1"
        << "true";
}

void tst_SettingsValues::hostileValue()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, key);
    QFETCH(QString, found);
    QFETCH(QString, inEffect);
    QFETCH(QString, probe);
    QFETCH(QString, shown);
    QFETCH(QString, saved);
    {
        // The settings folder may not exist yet on the first row, so it is created before the file
        // is written.
        QVERIFY(QDir().mkpath(QFileInfo(file()).path()));
        // This QFile dies at the end of the block, which closes it, so all bytes are on disk
        // before the window reads them.
        QFile f(file());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }
    // The spy is made before the window, so the warnings emitted while its constructor reads the
    // settings are caught.
    QSignalSpy log(&Kvaro::Log::instance(), &Kvaro::Log::message);
    {
        MainWindow w;
        w.show();
        QStringList warnings;
        // Only warning-level messages count. Other levels logged at start do not affect the count
        // of exactly one.
        for (const QList<QVariant> &args : qAsConst(log)) {
            const auto msg = args.at(0).value<QSharedPointer<Kvaro::LogMessage>>();
            if (msg->level().number() == Kvaro::LogLevel::Warning)
                warnings << msg->text();
        }
        // The quotes keep one key from matching inside a longer key name.
        const QString quotedKey = QLatin1Char('"') + key + QLatin1Char('"');
        QCOMPARE(warnings.size(), 1);
        const QString &warning = warnings.first();
        // The text must end in the fixed phrase followed by the value in effect. For the echo row,
        // for example, it ends in that phrase and then 10000.
        QVERIFY2(warning.contains(quotedKey) && warning.contains(found)
                     && warning.endsWith(QStringLiteral("использовано ") + inEffect),
                 qPrintable(warning));
        // The log view shows it.
        const Kvaro::LogModel *view = w.findChild<Kvaro::LogPanel *>()->model();
        // Every row of the log view is scanned for text equal to the warning. One exact match is
        // enough.
        bool inView = false;
        for (int r = 0; r < view->rowCount(); ++r)
            inView = inView
                     || view->index(r, Kvaro::LogModel::TextColumn).data().toString() == warning;
        QVERIFY(inView);
        // Rows with an empty probe have nothing in the window to compare.
        if (!probe.isEmpty())
            QCOMPARE(tst_SettingsValues::probe(w, probe), shown);
        // Closing writes the settings back. The window's end at the block's close also comes
        // before the file is opened again below.
        w.close();
    }
    if (!saved.isEmpty()) {
        // This local QSettings named file hides the member function, so the path has to be taken
        // through this->file().
        QSettings file(this->file(), QSettings::IniFormat);
        QCOMPARE(file.value(key).toString(), saved);
    }
    // What was written is read back without a word.
    log.clear();
    MainWindow again;
    // Rows that check nothing in the file are exempt. Their value is not shown to be rewritten, so
    // the second start may warn about it again.
    for (const QList<QVariant> &args : qAsConst(log))
        QVERIFY2(args.at(0).value<QSharedPointer<Kvaro::LogMessage>>()->level().number()
                         != Kvaro::LogLevel::Warning
                     || saved.isEmpty(),
                 qPrintable(args.at(0).value<QSharedPointer<Kvaro::LogMessage>>()->text()));
}

// Each row holds one bad entry among zero or more good ones. kept lists the good ones in their
// order in the file.
void tst_SettingsValues::serverListChecked_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("found"); // the entry the one warning quotes
    QTest::addColumn<QString>("why");   // and part of its reason
    QTest::addColumn<QStringList>("kept");

    // In the ini format a value with commas is read as a list, so this is three entries. 99999
    // lies above 65535, so only the middle entry is dropped.
    QTest::newRow("a port out of range among good entries")
        << QByteArray("[Servers]\nList=10.0.0.5:11112, 10.0.0.6:99999, 10.0.0.7\n")
        << "10.0.0.6:99999"
        << "порт должен быть числом от 1 до 65535" << QStringList{"10.0.0.5:11112", "10.0.0.7"};
    // An entry with a port but nothing before the colon names no host.
    QTest::newRow("no address") << QByteArray("[Servers]\nList=:11112, 10.0.0.7\n") << ":11112"
                                << "не указан адрес" << QStringList{"10.0.0.7"};
    // The octet 300 lies outside 0 to 255, and nothing is kept.
    QTest::newRow("a wrong IPv4 address")
        << QByteArray("[Servers]\nList=10.0.0.300:11112\n") << "10.0.0.300:11112"
        << "неверный адрес IPv4" << QStringList();
    // The quotes are ini quoting and are read back as the plain text ::1, which is what the
    // warning quotes.
    QTest::newRow("an IPv6 address") << QByteArray("[Servers]\nList=\"::1\"\n") << "::1"
                                     << "не адрес IPv4 и не имя узла" << QStringList();
}

// The crate servers added in the window go through the same checker as every other group: an
// entry that names no server is reported once at start with the key and the entry, left out,
// and not written back.
void tst_SettingsValues::serverListChecked()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, found);
    QFETCH(QString, why);
    QFETCH(QStringList, kept);
    {
        QVERIFY(QDir().mkpath(QFileInfo(file()).path()));
        QFile f(file());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }
    // The same warning-level filter as in hostileValue, kept in a lambda so that both window
    // starts can use it.
    const auto warnings = [](const QSignalSpy &log) {
        QStringList texts;
        for (const QList<QVariant> &args : log) {
            const auto msg = args.at(0).value<QSharedPointer<Kvaro::LogMessage>>();
            if (msg->level().number() == Kvaro::LogLevel::Warning)
                texts << msg->text();
        }
        return texts;
    };
    // Made before the window, so that the check of the list during construction is caught.
    QSignalSpy log(&Kvaro::Log::instance(), &Kvaro::Log::message);
    {
        MainWindow w;
        w.show();
        const QStringList told = warnings(log);
        // One warning for the one bad entry. The good entries add nothing.
        QCOMPARE(told.size(), 1);
        // The key and the entry must both stand in double quotes, and part of the reason must be
        // in the same message.
        QVERIFY2(told.first().contains(QStringLiteral("\"Servers/List\""))
                     && told.first().contains(QLatin1Char('"') + found + QLatin1Char('"'))
                     && told.first().contains(why),
                 qPrintable(told.first()));
        // The window keeps the good entries in their order in the file.
        QCOMPARE(w.servers(), kept);
        w.close();
    }
    QSettings saved(file(), QSettings::IniFormat);
    // Reading a missing key as a list gives an empty list, so this check alone cannot tell an
    // absent key from an empty one.
    QCOMPARE(saved.value(QStringLiteral("Servers/List")).toStringList(), kept);
    // This check can tell them apart: when nothing is kept, the key is left out of the file
    // instead of being written empty.
    QCOMPARE(saved.contains(QStringLiteral("Servers/List")), !kept.isEmpty());

    // What was written is read back without a word.
    log.clear();
    // The second window reads only what the first wrote, so it must stay silent and end up with
    // the same list.
    MainWindow again;
    QCOMPARE(warnings(log), QStringList());
    QCOMPARE(again.servers(), kept);
}

// Builds a full application object, since the tests create widgets.
QTEST_MAIN(tst_SettingsValues)
#include "tst_settingsvalues.moc"
