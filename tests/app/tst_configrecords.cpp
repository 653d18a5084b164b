/*
 * Checks the settings records AfcFltConfig and InOutConfig: their defaults when a group holds no
 * keys, save and load round trips, the key names and array layout they write, how loading treats a
 * short array and a zero divider, and how inDivPow maps a divider to an exponent. Each test writes
 * through a QSettings object inside an inner block, so that writer is destroyed and its values are
 * in the file before a second object reads the same INI file back. The last test checks both
 * records through MainWindow and the default settings location set in initTestCase.
 */
#include "app/AfcFltConfig.h"
#include "app/InOutConfig.h"
#include "app/MainWindow.h"
#include "app/ProgramIdentity.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The output-correction and in/out records and their groups of the settings file, written to an
// INI file in a temporary directory.
class tst_ConfigRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void afcDefaults();
    void afcRoundTrip();
    void afcFileLayout();
    void afcShortArrayKeepsValues();
    void inOutDefaults();
    void inOutRoundTrip();
    void inOutBadDivider();
    void inDivPow_data();
    void inDivPow();
    void windowLoadsAndSaves();

private:
    QString iniPath() const { return m_dir.filePath("settings.ini"); }
    QTemporaryDir m_dir;
};

void tst_ConfigRecords::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Redirecting the default format and both scopes into the temporary directory makes every
    // default-constructed QSettings, here and inside MainWindow, use files there. This must happen
    // before any of them is created.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath("user"));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_dir.filePath("sys"));
    setProgramIdentity();
}

void tst_ConfigRecords::afcDefaults()
{
    // The ".empty" suffix names a file that no test writes, so load finds no keys at all.
    QSettings empty(iniPath() + ".empty", QSettings::IniFormat);
    AfcFltConfig cfg;
    // These fields get values that differ from the defaults, so the checks below show that load
    // overwrote them.
    cfg.isManual = true;
    cfg.f0 = 1;
    cfg.k[3] = 5;
    cfg.load(empty);
    QCOMPARE(cfg.isManual, false);
    QCOMPARE(cfg.enabled, false);
    QCOMPARE(cfg.f0, 10000.0);
    QCOMPARE(cfg.fd0, 192000.0);
    // No stored array: the channel values stay as they were.
    QCOMPARE(cfg.k[3], 5.0);
    // The k default is read from a fresh object because load left cfg.k untouched.
    QCOMPARE(AfcFltConfig().k[7], 0.16);
}

void tst_ConfigRecords::afcRoundTrip()
{
    AfcFltConfig cfg;
    cfg.isManual = true;
    cfg.enabled = true;
    cfg.f0 = 12345.5;
    cfg.fd0 = 96000;
    for (int i = 0; i < 8; ++i)
        cfg.k[i] = 0.1 * (i + 1);
    {
        // The writer lives only in this block, so its values are in the file before the reader
        // below opens it.
        QSettings s(iniPath(), QSettings::IniFormat);
        s.beginGroup("DeviceConfig/Afc");
        cfg.save(s);
    }
    QSettings s(iniPath(), QSettings::IniFormat);
    s.beginGroup("DeviceConfig/Afc");
    AfcFltConfig back;
    back.load(s);
    // A whole-record comparison through AfcFltConfig's operator== covers every field, including
    // all eight k entries.
    QCOMPARE(back, cfg);
}

void tst_ConfigRecords::afcFileLayout()
{
    {
        QSettings s(iniPath(), QSettings::IniFormat);
        // settings.ini is shared by the tests, so clear drops keys an earlier test left.
        s.clear();
        s.beginGroup("DeviceConfig");
        // Two nested groups give the same "DeviceConfig/Afc/" prefix as the single
        // "DeviceConfig/Afc" group in afcRoundTrip.
        s.beginGroup("Afc");
        AfcFltConfig().save(s);
    }
    QSettings s(iniPath(), QSettings::IniFormat);
    // In the INI file the boolean is stored as the text "false".
    QCOMPARE(s.value("DeviceConfig/Afc/IsManual").toString(), QString("false"));
    QCOMPARE(s.value("DeviceConfig/Afc/F0").toDouble(), 10000.0);
    QCOMPARE(s.value("DeviceConfig/Afc/Chs/size").toInt(), 8);
    // QSettings arrays keep a size key and 1-based index groups, so k[7] is stored at Chs/8/K.
    QCOMPARE(s.value("DeviceConfig/Afc/Chs/8/K").toDouble(), 0.16);
}

void tst_ConfigRecords::afcShortArrayKeepsValues()
{
    {
        QSettings s(iniPath(), QSettings::IniFormat);
        s.clear();
        // The array is written at the root with no group, because load below also reads from the
        // root.
        s.beginWriteArray("Chs", 3);
        for (int i = 0; i < 3; ++i) {
            s.setArrayIndex(i);
            s.setValue("K", 1.5 + i);
        }
        s.endArray();
    }
    QSettings s(iniPath(), QSettings::IniFormat);
    AfcFltConfig cfg;
    // Filling with 0.5 marks the entries that the stored array does not reach.
    cfg.k.fill(0.5);
    cfg.load(s);
    // Entries 0 to 2 take the stored values 1.5, 2.5 and 3.5, and entries 3 to 7 keep 0.5.
    QCOMPARE(cfg.k[0], 1.5);
    QCOMPARE(cfg.k[2], 3.5);
    QCOMPARE(cfg.k[3], 0.5);
    QCOMPARE(cfg.k[7], 0.5);
}

void tst_ConfigRecords::inOutDefaults()
{
    QSettings empty(iniPath() + ".empty", QSettings::IniFormat);
    InOutConfig cfg;
    cfg.readWords = 3;
    cfg.inMode = 2;
    cfg.load(empty);
    // Unlike the k array in afcDefaults, every InOutConfig field returns to its default when its
    // key is missing.
    QCOMPARE(cfg, InOutConfig());
    QCOMPARE(cfg.readWords, 10);
    QCOMPARE(cfg.inDivider, 1);
}

void tst_ConfigRecords::inOutRoundTrip()
{
    InOutConfig cfg;
    cfg.readWords = 500;
    cfg.inMode = 3;
    cfg.inDivider = 16;
    cfg.outFormat = 1;
    cfg.outFreq = 192000;
    cfg.outChCnt = 4;
    cfg.inBaseFreq = 9216000;
    {
        QSettings s(iniPath(), QSettings::IniFormat);
        s.clear();
        s.beginGroup("DeviceConfig/InOut");
        cfg.save(s);
    }
    QSettings s(iniPath(), QSettings::IniFormat);
    // After clear, save leaves exactly four keys, one for each field checked below.
    QCOMPARE(s.allKeys().size(), 4);
    s.beginGroup("DeviceConfig/InOut");
    InOutConfig back;
    back.load(s);
    QCOMPARE(back.readWords, 500);
    QCOMPARE(back.inMode, 3);
    QCOMPARE(back.inDivider, 16);
    QCOMPARE(back.outFormat, 1);
    // The set-up figures are not kept.
    QCOMPARE(back.outFreq, 0.0);
    QCOMPARE(back.outChCnt, 0);
    QCOMPARE(back.inBaseFreq, 0.0);
}

void tst_ConfigRecords::inOutBadDivider()
{
    {
        QSettings s(iniPath(), QSettings::IniFormat);
        s.clear();
        // The stored divider 0 is written at the root. Load replaces it with 1, not with 0 and not
        // with the 8 set before.
        s.setValue("InDivider", 0);
    }
    QSettings s(iniPath(), QSettings::IniFormat);
    InOutConfig cfg;
    cfg.inDivider = 8;
    cfg.load(s);
    QCOMPARE(cfg.inDivider, 1);
}

void tst_ConfigRecords::inDivPow_data()
{
    QTest::addColumn<int>("divider");
    QTest::addColumn<int>("pow");
    QTest::newRow("1") << 1 << 0;
    QTest::newRow("2") << 2 << 1;
    QTest::newRow("4") << 4 << 2;
    QTest::newRow("8") << 8 << 3;
    QTest::newRow("16") << 16 << 4;
    QTest::newRow("32") << 32 << 5;
    // A divider that is not a power of two gets the exponent of the power of two below it: 6 lies
    // between 4 and 8, so 2.
    QTest::newRow("6, not offered") << 6 << 2;
    // Dividers of zero or below give exponent 0.
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("-4") << -4 << 0;
}

void tst_ConfigRecords::inDivPow()
{
    QFETCH(int, divider);
    InOutConfig cfg;
    cfg.inDivider = divider;
    // QTEST compares the result with the "pow" column of the current row.
    QTEST(cfg.inDivPow(), "pow");
}

// The window reads both records at start and writes them when it closes.
void tst_ConfigRecords::windowLoadsAndSaves()
{
    {
        QSettings s;
        // Only two keys are stored, so every other field loads its default. This is why fd0 is
        // 192000 below.
        s.setValue("DeviceConfig/Afc/F0", 5000.0);
        s.setValue("DeviceConfig/InOut/ReadWords", 77);
    }
    {
        MainWindow window;
        QCOMPARE(window.afcFltConfig().f0, 5000.0);
        QCOMPARE(window.afcFltConfig().fd0, 192000.0);
        QCOMPARE(window.inOutSettings().readWords, 77);
        // The file is emptied while the window is open, so any value found after close comes from
        // the window's own save.
        QSettings().clear();
        window.show();
        // close returns true only when the close event is accepted, and the window saves during
        // that close.
        QVERIFY(window.close());
    }
    QSettings s;
    QCOMPARE(s.value("DeviceConfig/Afc/F0").toDouble(), 5000.0);
    // The save writes the whole record, including the eight-entry array and the divider 1, even
    // though neither was in the file.
    QCOMPARE(s.value("DeviceConfig/Afc/Chs/size").toInt(), 8);
    QCOMPARE(s.value("DeviceConfig/InOut/ReadWords").toInt(), 77);
    QCOMPARE(s.value("DeviceConfig/InOut/InDivider").toInt(), 1);
}

QTEST_MAIN(tst_ConfigRecords)
#include "tst_configrecords.moc"
