#include "ModalBoxCloser.h"
#include "WindowRig.h"

#include "app/MainWindow.h"
#include "app/StartOptions.h"
#include "tests/support/VkmdProcess.h"
#include "tests/vkm58/Vkm58Rig.h"
#include "widgets/QLedIndicator.h"
#include "widgets/VKMModuleSelectionUI.h"

#include "kvaro/vkm/VKMModule.h"
#include "kvaro/vkm58/VKM58.h"

#include <QComboBox>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The window and crate servers other than the local one: the command line's --server opens a
// module there, servers added in the window list their crates beside each other (each with its
// server) and are remembered with the module's server, --preset with --start plays the set, and
// bad arguments end the program with exit code 2 before any window.

namespace {

QString serverText(const VkmdProcess &vkmd)
{
    return QStringLiteral("127.0.0.1:%1").arg(vkmd.port());
}

// The client that holds the module of the slot, "" when it is free.
QString holderOf(const VkmdProcess &vkmd, int slot)
{
    return vkmd.status().slot(QLatin1String(Vkm58Rig::crateSerial()), slot,
                              QStringLiteral("holder"));
}

StartOptions::Outcome parse(const QStringList &args, StartOptions &opt)
{
    QString text;
    return StartOptions::parse(QStringList{QStringLiteral("vkm58pulsar")} + args, opt, text);
}

} // namespace

class tst_WindowServers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void serverOption();
    void twoServers();
    void presetStart();
    void badArguments_data();
    void badArguments();

private:
    QTemporaryDir m_settingsDir;
};

void tst_WindowServers::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    WindowRig::prepareProgram(m_settingsDir.path());
}

void tst_WindowServers::init()
{
    WindowRig::removeSettingsFile(m_settingsDir.path());
}

// --server on a non-default port, with --slot: the window opens that slot's module there.
void tst_WindowServers::serverOption()
{
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start(), qPrintable(vkmd.errorString()));
    StartOptions opt;
    QCOMPARE(parse({QStringLiteral("--server"), serverText(vkmd), QStringLiteral("--slot"),
                    QStringLiteral("2")},
                   opt),
             StartOptions::Outcome::Run);
    ModalBoxCloser boxes;
    MainWindow w;
    w.show();
    w.start(opt);
    QVERIFY(boxes.boxes().isEmpty());
    const QSharedPointer<Kvaro::VKM58> dev = w.curDev();
    QVERIFY(dev);
    QCOMPARE(dev->serviceRef().tcpPort(), vkmd.port());
    QCOMPARE(dev->slot(), 2);
    QVERIFY(!holderOf(vkmd, 2).isEmpty());
    auto *crateBox = w.findChild<QComboBox *>(QStringLiteral("vkm58_crate"));
    QVERIFY2(crateBox->currentText().endsWith(QStringLiteral(", сервер ") + serverText(vkmd)),
             qPrintable(crateBox->currentText()));
}

// Two servers with a crate of the same serial each: both crates listed with their servers;
// the module chosen on the second opens there; a window started again lists both and reopens
// that module; a server removed leaves the lists and the settings file.
void tst_WindowServers::twoServers()
{
    VkmdProcess a;
    VkmdProcess b;
    QVERIFY2(a.start(), qPrintable(a.errorString()));
    QVERIFY2(b.start(), qPrintable(b.errorString()));
    ModalBoxCloser boxes;
    const auto crateIndex = [](QComboBox *box, const VkmdProcess &vkmd) {
        for (int i = 0; i < box->count(); ++i)
            if (box->itemText(i)
                == QStringLiteral("VKM-N16 (N16S0001), сервер ") + serverText(vkmd))
                return i;
        return -1;
    };
    {
        MainWindow w;
        w.show();
        w.reset();
        boxes.clear();
        QVERIFY(!w.addServer(QStringLiteral("127.0.0.1:0")));
        QCOMPARE(boxes.count(QMessageBox::Warning), 1);
        QVERIFY(w.servers().isEmpty());
        QVERIFY(w.addServer(serverText(a)));
        QVERIFY(w.addServer(serverText(b)));
        QCOMPARE(w.servers(), QStringList({serverText(a), serverText(b)}));
        // One remove action a server, in the "Серверы" menu.
        auto *menu = w.findChild<QMenu *>(QStringLiteral("serverMenu"));
        QVERIFY(menu);
        int removeActions = 0;
        for (QAction *act : menu->actions())
            removeActions += act->objectName() == QLatin1String("actionRemoveServer");
        QCOMPARE(removeActions, 2);

        auto *crateBox = w.findChild<QComboBox *>(QStringLiteral("vkm58_crate"));
        const int ia = crateIndex(crateBox, a);
        const int ib = crateIndex(crateBox, b);
        QVERIFY2(ia >= 0 && ib >= 0, qPrintable(QString::number(crateBox->count())));
        crateBox->setCurrentIndex(ib);
        auto *slotBox = w.findChild<QComboBox *>(QStringLiteral("vkm58_slot"));
        slotBox->setCurrentIndex(slotBox->findData(2));
        QVERIFY(w.curDev());
        QCOMPARE(w.curDev()->serviceRef().tcpPort(), b.port());
        QCOMPARE(w.curDev()->slot(), 2);
        QVERIFY(!holderOf(b, 2).isEmpty());
        QVERIFY(holderOf(a, 2).isEmpty());
    }
    {
        QSettings settings;
        QCOMPARE(settings.value(QStringLiteral("Servers/List")).toStringList(),
                 QStringList({serverText(a), serverText(b)}));
        QCOMPARE(settings.value(QStringLiteral("lastModule/server")).toString(), serverText(b));
    }
    {
        MainWindow w;
        w.show();
        w.reset();
        QVERIFY(w.curDev());
        QCOMPARE(w.curDev()->serviceRef().tcpPort(), b.port());
        QCOMPARE(w.curDev()->slot(), 2);
        auto *crateBox = w.findChild<QComboBox *>(QStringLiteral("vkm58_crate"));
        QVERIFY(crateIndex(crateBox, a) >= 0);
        QCOMPARE(crateBox->currentIndex(), crateIndex(crateBox, b));

        w.removeServer(serverText(a));
        QCOMPARE(crateIndex(crateBox, a), -1);
        QVERIFY(crateIndex(crateBox, b) >= 0);
        QVERIFY(w.curDev());
        QCOMPARE(w.curDev()->serviceRef().tcpPort(), b.port());
        QCOMPARE(w.servers(), QStringList({serverText(b)}));
        QSettings settings;
        QCOMPARE(settings.value(QStringLiteral("Servers/List")).toStringList(),
                 QStringList({serverText(b)}));
        w.removeServer(serverText(b));
    }
    QCOMPARE(boxes.count(QMessageBox::Critical), 0);
}

// --preset with --start: the set's signal plays once the module is open.
void tst_WindowServers::presetStart()
{
    Vkm58Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    StartOptions opt;
    QCOMPARE(parse({QStringLiteral("--server"), serverText(rig.vkmd()), QStringLiteral("--slot"),
                    QStringLiteral("1"), QStringLiteral("--preset"),
                    QStringLiteral(PULSAR_SOURCE_DIR "/docs/examples/staircase-set.ini"),
                    QStringLiteral("--start")},
                   opt),
             StartOptions::Outcome::Run);
    ModalBoxCloser boxes;
    MainWindow w;
    w.show();
    w.start(opt);
    QVERIFY(boxes.boxes().isEmpty());
    QVERIFY(w.findChild<QLedIndicator *>(QStringLiteral("SignalLed"))->isChecked());
    QCOMPARE(rig.statusValue(1, QStringLiteral("state")), QStringLiteral("running_cycle"));
    // The set's staircase file: 960 points a channel.
    QCOMPARE(rig.statusValue(1, QStringLiteral("page.active_points")), QStringLiteral("960"));
    w.closeCurModule();
    QCOMPARE(rig.statusValue(1, QStringLiteral("state")), QStringLiteral("stopped"));
}

void tst_WindowServers::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("cause");
    QTest::newRow("unknown option") << QStringList{"--loud"} << "loud";
    QTest::newRow("server without port number") << QStringList{"--server", "127.0.0.1:x"} << "порт";
    QTest::newRow("slot 0") << QStringList{"--slot", "0"} << "слот \"0\"";
    QTest::newRow("missing set") << QStringList{"--preset", "/nonexistent/set.ini"}
                                 << "файл не найден";
    QTest::newRow("extra argument") << QStringList{"set.ini"} << "лишний аргумент";
}

// The program itself: the cause on standard error and exit code 2, before any window (so
// nothing is written to the settings folder).
void tst_WindowServers::badArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, cause);
    QTemporaryDir home;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PULSAR_PROGRAM_BINARY), args);
    QVERIFY(p.waitForFinished(15000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), StartOptions::badArgumentsExit);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("vkm58pulsar: ")) && err.contains(cause), qPrintable(err));
    QVERIFY(QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

QTEST_MAIN(tst_WindowServers)
#include "tst_windowservers.moc"
