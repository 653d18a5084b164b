// The main window and its module selection against a real vkmd: start and reset open the module,
// the remembered choice comes back, open failures move on (or not) as they should, a server
// without modules gives the warning and one that does not answer is named in the status line
// (also on "Сброс" after the server went away), a server that comes up later is found by
// itself and one that comes back by "Сброс", and a module change or the window's closing stops a
// running generation first, behind the wait dialog.

#include "WindowRig.h"

#include "app/MainWindow.h"
#include "app/RunStatusLine.h"
#include "app/WaitDialog.h"
#include "tests/support/VkmdProcess.h"
#include "widgets/QLedIndicator.h"
#include "widgets/VKMModuleSelectionUI.h"

#include "kvaro/core/DeviceInfo.h"
#include "kvaro/core/DeviceTypeInfo.h"
#include "kvaro/log/Log.h"
#include "kvaro/log/LogMessage.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/vkm/VKMCrateRef.h"
#include "kvaro/vkm/VKMResolver.h"
#include "kvaro/vkm/VKMServiceRef.h"
#include "kvaro/vkm58/VKM58.h"
#include "kvaro/vkm58/VKM58Config.h"
#include "kvaro/vkm58/VKM58OutConfig.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Two crates: N16S0001 with modifications 1 and 2 in slots 1 and 2, N16S0002 with one module.
const char *serverConfig = "[server]\nversion = 2.1.0.0\n\n"
                           "[crate N16S0001]\ntype = VKM-N16\ninterface = ethernet\nstate = 2\n"
                           "firmware = 2.3.1\nboard = B\nbootloader = 1.2.0\nfpga = 4.7\n\n"
                           "[slot N16S0001 1]\nid = 0x2323\nmodification = 1\nchannels = 8\n\n"
                           "[slot N16S0001 2]\nid = 0x2323\nmodification = 2\nchannels = 8\n\n"
                           "[crate N16S0002]\ntype = VKM-N16\ninterface = ethernet\nstate = 2\n"
                           "firmware = 2.3.1\nboard = B\nbootloader = 1.2.0\nfpga = 4.7\n\n"
                           "[slot N16S0002 3]\nid = 0x2323\nmodification = 1\nchannels = 8\n";

// A crate without modules.
const char *emptyCrateConfig = "[server]\nversion = 2.1.0.0\n\n"
                               "[crate N16S0001]\ntype = VKM-N16\ninterface = ethernet\nstate = 2\n"
                               "firmware = 2.3.1\nboard = B\nbootloader = 1.2.0\nfpga = 4.7\n";

// Records the texts every wait dialog shows while it lives.
class WaitDialogWatcher : public QObject
{
public:
    WaitDialogWatcher() { qApp->installEventFilter(this); }
    ~WaitDialogWatcher() override { qApp->removeEventFilter(this); }
    QStringList texts;
    int shown = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<WaitDialog *>(watched);
        if (!dialog)
            dialog = watched->parent() ? qobject_cast<WaitDialog *>(watched->parent()) : nullptr;
        if (dialog) {
            if (event->type() == QEvent::Show && watched == dialog)
                ++shown;
            if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("label"))) {
                if (texts.isEmpty() || texts.last() != label->text())
                    texts << label->text();
            }
        }
        return false;
    }
};

} // namespace

class tst_ModuleHandling : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startAndResetOpenSlot1();
    void chosenModuleOpenedOnce();
    void savedChoiceRestored_data();
    void savedChoiceRestored();
    void handChosenCrateNeverMovesOn();
    void refusedModulesEachTriedOnce();
    void noModuleFound_data();
    void noModuleFound();
    void serverUpLaterFoundWithoutReset();
    void serverComesBackOnReset();
    void moduleChangeStopsGeneration();
    void closingStopsGenerationAfterSaving();

private:
    QString settingsFile() const;
    std::unique_ptr<MainWindow> makeWindow();
    QComboBox *crateBox(MainWindow &w) { return w.findChild<QComboBox *>("vkm58_crate"); }
    QComboBox *slotBox(MainWindow &w) { return w.findChild<QComboBox *>("vkm58_slot"); }
    QString field(MainWindow &w, const char *name)
    {
        return w.findChild<QLineEdit *>(name)->text();
    }
    QString statusLine(MainWindow &w)
    {
        return w.findChild<RunStatusLine *>("runStatusLine")->text();
    }
    void startSine(Kvaro::VKM58 &dev);
    QString ctlStatusRunning(int slot, const QString &crate = QStringLiteral("N16S0001"));

    QTemporaryDir m_settingsDir;
    std::unique_ptr<VkmdProcess> m_vkmd;
    std::unique_ptr<ModalBoxCloser> m_boxes;
};

void tst_ModuleHandling::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    // As the program does at start-up: nothing here registers a driver by hand.
    WindowRig::prepareProgram(m_settingsDir.path());
}

void tst_ModuleHandling::init()
{
    QFile::remove(settingsFile());
    m_boxes = std::make_unique<ModalBoxCloser>();
    m_vkmd = std::make_unique<VkmdProcess>();
    QVERIFY2(m_vkmd->start(QString::fromLatin1(serverConfig)), qPrintable(m_vkmd->errorString()));
    Kvaro::VKMServiceRef ref;
    ref.setCustomTcpPort(m_vkmd->port());
    ref.setUseCustomTcpPort(true);
    Kvaro::VKMResolver::resolver()->addService(ref);
}

void tst_ModuleHandling::cleanup()
{
    Kvaro::VKMResolver::resolver()->clearServices();
    m_vkmd.reset();
    m_boxes.reset();
}

QString tst_ModuleHandling::settingsFile() const
{
    return m_settingsDir.path() + QStringLiteral("/Velmar/VKM58Pulsar.ini");
}

std::unique_ptr<MainWindow> tst_ModuleHandling::makeWindow()
{
    auto w = std::make_unique<MainWindow>();
    w->show();
    w->reset();
    return w;
}

void tst_ModuleHandling::startSine(Kvaro::VKM58 &dev)
{
    Kvaro::VKM58Config cfg;
    cfg.updateDevTypeInfo(dev.devTypeInfo());
    cfg.out().outSetSyncGenModeEnabled(true);
    cfg.out().outSyncDacSetChEnabled(0, true);
    cfg.update();
    Kvaro::Error err;
    dev.configure(cfg, err);
    dev.outSyncDacSetGenSignal(0, Kvaro::AnalogSignalSinConfig(1, 0, 1000, 0), err);
    dev.outSyncGenStart(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QVERIFY(dev.outSyncGenRunning());
}

// The module's run state as the server's status says ("running_cycle", "stopped", ...).
QString tst_ModuleHandling::ctlStatusRunning(int slot, const QString &crate)
{
    return m_vkmd->status().module(crate, slot, QStringLiteral("state"));
}

void tst_ModuleHandling::startAndResetOpenSlot1()
{
    auto w = makeWindow();
    QCOMPARE(crateBox(*w)->count(), 2);
    // The test's server is not the local default one: the crate is shown with it.
    QCOMPARE(crateBox(*w)->currentText(),
             QStringLiteral("VKM-N16 (N16S0001), сервер 127.0.0.1:%1").arg(m_vkmd->port()));
    QVERIFY2(slotBox(*w)->currentText().startsWith(QStringLiteral("Slot 1: ")),
             qPrintable(slotBox(*w)->currentText()));
    QCOMPARE(slotBox(*w)->count(), 2);

    for (int pass = 0; pass < 2; ++pass) {
        const QSharedPointer<Kvaro::VKM58> dev = w->curDev();
        QVERIFY(dev);
        QVERIFY(dev->isOpened());
        QCOMPARE(dev->slot(), 1);
        QVERIFY(!field(*w, "vkm58_serial").isEmpty());
        QCOMPARE(field(*w, "vkm58_serial"), dev->serial());
        QCOMPARE(field(*w, "vkm58_modification"), dev->devTypeInfo()->deviceModificationName());
        QVERIFY(!field(*w, "vkm58_verPLD").isEmpty());
        QVERIFY(!field(*w, "vkm58_verFPGA").isEmpty());
        // "Сброс" closes the module and finds it again.
        w->findChild<QPushButton *>("resetButton")->click();
    }
    QVERIFY(m_boxes->boxes().isEmpty());
}

// The search opens every module to list it; the one it chooses stays open instead of being closed
// and opened again, and the others are closed once the choice is made.
void tst_ModuleHandling::chosenModuleOpenedOnce()
{
    QStringList texts;
    const QMetaObject::Connection logged
        = connect(&Kvaro::Log::instance(), &Kvaro::Log::message, this,
                  [&texts](const QSharedPointer<Kvaro::LogMessage> &msg) { texts << msg->text(); });
    auto w = makeWindow();
    disconnect(logged);
    const QSharedPointer<Kvaro::VKM58> dev = w->curDev();
    QVERIFY(dev && dev->isOpened());
    const QString opened = Kvaro::Device::tr("Device opened successfully");
    const QString closed = Kvaro::Device::tr("Device closed successfully");
    const QString chosen = dev->devStr() + QStringLiteral(": ");
    QCOMPARE(texts.filter(chosen + opened).size(), 1);
    QCOMPARE(texts.filter(chosen + closed).size(), 0);
    // Three modules listed (their records name their crates): the two not chosen were opened
    // and closed once each.
    const QStringList modules = texts.filter(QStringLiteral("N16S000"));
    QCOMPARE(modules.filter(opened).size(), 3);
    QCOMPARE(modules.filter(closed).size(), 2);
    const VkmdStatus status = m_vkmd->status();
    QVERIFY(!status.slot(QStringLiteral("N16S0001"), 1, QStringLiteral("holder")).isEmpty());
    QVERIFY(status.slot(QStringLiteral("N16S0001"), 2, QStringLiteral("holder")).isEmpty());
    QVERIFY(status.slot(QStringLiteral("N16S0002"), 3, QStringLiteral("holder")).isEmpty());
}

void tst_ModuleHandling::savedChoiceRestored_data()
{
    QTest::addColumn<QString>("savedCrate");
    QTest::addColumn<int>("savedSlot");
    QTest::addColumn<QString>("crate");
    QTest::addColumn<int>("slot");
    QTest::newRow("second slot") << "N16S0001" << 2 << "N16S0001" << 2;
    QTest::newRow("second crate") << "N16S0002" << 3 << "N16S0002" << 3;
    QTest::newRow("gone crate: first crate, first module") << "GONE0001" << 2 << "N16S0001" << 1;
    QTest::newRow("gone slot: first module") << "N16S0002" << 7 << "N16S0002" << 3;
}

void tst_ModuleHandling::savedChoiceRestored()
{
    QFETCH(QString, savedCrate);
    QFETCH(int, savedSlot);
    QFETCH(QString, crate);
    QFETCH(int, slot);
    {
        QSettings settings;
        settings.setValue(QStringLiteral("lastModule/crateSerial"), savedCrate);
        settings.setValue(QStringLiteral("lastModule/slot"), savedSlot);
    }
    auto w = makeWindow();
    const QSharedPointer<Kvaro::VKM58> dev = w->curDev();
    QVERIFY(dev);
    QCOMPARE(dev->crateRef().devInfo().serial(), crate);
    QCOMPARE(dev->slot(), slot);
    QCOMPARE(crateBox(*w)->currentData().toString(), crate);
    QCOMPARE(slotBox(*w)->currentData().toInt(), slot);
    QVERIFY(m_boxes->boxes().isEmpty());

    // The choice is remembered when the module closes.
    w->close();
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("lastModule/crateSerial")).toString(), crate);
    QCOMPARE(settings.value(QStringLiteral("lastModule/slot")).toInt(), slot);
}

void tst_ModuleHandling::handChosenCrateNeverMovesOn()
{
    auto w = makeWindow();
    QVERIFY(w->curDev());
    m_vkmd->ctl({QStringLiteral("refuse"), QStringLiteral("on")});
    QSignalSpy tries(w->moduleSelectionUi(), &VKMModuleSelectionUI::beforeModuleChange);

    crateBox(*w)->setCurrentIndex(1);
    QCOMPARE(tries.count(), 1);
    QVERIFY(!w->curDev());
    QCOMPARE(crateBox(*w)->currentData().toString(), QStringLiteral("N16S0002"));
    QCOMPARE(slotBox(*w)->currentData().toInt(), 3);
    QCOMPARE(m_boxes->boxes().size(), 1);
    QCOMPARE(m_boxes->boxes().at(0).icon, QMessageBox::Critical);
    QCOMPARE(m_boxes->boxes().at(0).title, QStringLiteral("Ошибка открытия модуля"));
    QVERIFY(m_boxes->boxes().at(0).text.contains(QStringLiteral("'Сброс'")));
    QVERIFY(field(*w, "vkm58_serial").isEmpty());
}

void tst_ModuleHandling::refusedModulesEachTriedOnce()
{
    auto w = std::make_unique<MainWindow>();
    w->show();
    QStringList tried;
    connect(w->moduleSelectionUi(), &VKMModuleSelectionUI::beforeModuleChange, this, [&] {
        tried << crateBox(*w)->currentData().toString() + QLatin1Char('/')
                     + slotBox(*w)->currentData().toString();
    });
    m_vkmd->ctl({QStringLiteral("refuse"), QStringLiteral("on")});
    w->reset();

    QVERIFY(!w->curDev());
    tried.sort();
    QCOMPARE(tried, QStringList({"N16S0001/1", "N16S0001/2", "N16S0002/3"}));
    QCOMPARE(m_boxes->boxes().size(), 1);
    QCOMPARE(m_boxes->boxes().at(0).icon, QMessageBox::Critical);

    // Once the server accepts again, "Сброс" opens the module.
    m_vkmd->ctl({QStringLiteral("refuse"), QStringLiteral("off")});
    w->findChild<QPushButton *>("resetButton")->click();
    QVERIFY(w->curDev());
    QCOMPARE(m_boxes->boxes().size(), 1);
}

void tst_ModuleHandling::noModuleFound_data()
{
    QTest::addColumn<bool>("serverUp"); // up with a crate that holds no module, or not at all
    QTest::newRow("no server answers") << false;
    QTest::newRow("a server without modules") << true;
}

// Nothing to open: a server that answers without modules gives the warning box; when no server
// answers at all, the status line names them instead, and the search repeats by itself. Either
// way the window stays usable and "Сброс" searches again.
void tst_ModuleHandling::noModuleFound()
{
    QFETCH(bool, serverUp);
    m_vkmd->stop();
    if (serverUp)
        QVERIFY2(m_vkmd->restart(QString::fromLatin1(emptyCrateConfig)),
                 qPrintable(m_vkmd->errorString()));
    auto w = makeWindow();
    QVERIFY(!w->curDev());
    QCOMPARE(crateBox(*w)->count(), 0); // a crate is listed for its modules
    QCOMPARE(slotBox(*w)->count(), 0);
    QVERIFY(field(*w, "vkm58_serial").isEmpty());
    QVERIFY(!w->findChild<QLedIndicator *>("SignalLed")->isChecked());
    const QString testServer = QStringLiteral("127.0.0.1:%1").arg(m_vkmd->port());
    if (serverUp) {
        QCOMPARE(m_boxes->boxes().size(), 1);
        QCOMPARE(m_boxes->boxes().at(0).icon, QMessageBox::Warning);
        QCOMPARE(m_boxes->boxes().at(0).title, QStringLiteral("Не найден модуль"));
        QCOMPARE(m_boxes->boxes().at(0).text,
                 QStringLiteral("Не было найдено ни одного модуля!\nПроверьте подключение крейта "
                                "с модулями и нажмите 'Сброс'"));
        QVERIFY2(!statusLine(*w).contains(testServer), qPrintable(statusLine(*w)));
    } else {
        QCOMPARE(m_boxes->boxes().size(), 0);
        QCOMPARE(statusLine(*w),
                 QStringLiteral("Серверы крейтов 127.0.0.1:11111, %1 не отвечают; модули будут "
                                "найдены, как только один из них ответит")
                     .arg(testServer));
    }

    // Still usable: another reset asks again.
    w->findChild<QPushButton *>("resetButton")->click();
    QCOMPARE(m_boxes->count(QMessageBox::Warning), serverUp ? 2 : 0);
    QCOMPARE(crateBox(*w)->count(), 0);
    w->close();
}

// The window started before its server: once the server listens, the crates appear and the
// module chosen last is opened again, without a key press.
void tst_ModuleHandling::serverUpLaterFoundWithoutReset()
{
    {
        QSettings settings;
        settings.setValue(QStringLiteral("lastModule/crateSerial"), QStringLiteral("N16S0001"));
        settings.setValue(QStringLiteral("lastModule/slot"), 2);
    }
    m_vkmd->stop();
    QSignalSpy log(&Kvaro::Log::instance(), &Kvaro::Log::message);
    auto w = makeWindow();
    QVERIFY(!w->curDev());
    QVERIFY2(statusLine(*w).contains(QStringLiteral("127.0.0.1:%1").arg(m_vkmd->port())),
             qPrintable(statusLine(*w)));

    QVERIFY2(m_vkmd->restart(), qPrintable(m_vkmd->errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(w->curDev(), 10000);
    const QSharedPointer<Kvaro::VKM58> dev = w->curDev();
    QVERIFY(dev->isOpened());
    QCOMPARE(dev->slot(), 2);
    QCOMPARE(crateBox(*w)->count(), 2);
    QCOMPARE(crateBox(*w)->currentData().toString(), QStringLiteral("N16S0001"));
    QVERIFY(!field(*w, "vkm58_serial").isEmpty());
    QVERIFY(w->findChild<QPushButton *>("setSigButton")->isEnabled());
    QVERIFY2(statusLine(*w).isEmpty(), qPrintable(statusLine(*w)));
    QCOMPARE(m_boxes->boxes().size(), 0);
    // The wait was told once, however many probes it took.
    int told = 0;
    for (const QList<QVariant> &args : qAsConst(log))
        told += args.at(0).value<QSharedPointer<Kvaro::LogMessage>>()->text().contains(
                    QStringLiteral("не отвечают"))
                    ? 1
                    : 0;
    QCOMPARE(told, 1);
}

void tst_ModuleHandling::serverComesBackOnReset()
{
    auto w = makeWindow();
    QVERIFY(w->curDev());
    m_vkmd->kill();

    // Without the server nothing is listed (not its crates as last seen), and the status line
    // names the server that does not answer.
    w->findChild<QPushButton *>("resetButton")->click();
    QVERIFY(!w->curDev());
    QCOMPARE(m_boxes->boxes().size(), 0);
    QVERIFY2(statusLine(*w).contains(QStringLiteral("127.0.0.1:%1").arg(m_vkmd->port())),
             qPrintable(statusLine(*w)));
    QCOMPARE(crateBox(*w)->count(), 0);
    QCOMPARE(slotBox(*w)->count(), 0);
    QVERIFY(field(*w, "vkm58_serial").isEmpty());

    QVERIFY2(m_vkmd->restart(), qPrintable(m_vkmd->errorString()));
    w->findChild<QPushButton *>("resetButton")->click();
    const QSharedPointer<Kvaro::VKM58> dev = w->curDev();
    QVERIFY(dev);
    QVERIFY(dev->isOpened());
    QCOMPARE(dev->slot(), 1);
    QVERIFY(!field(*w, "vkm58_serial").isEmpty());
    QCOMPARE(m_boxes->boxes().size(), 0);
}

void tst_ModuleHandling::moduleChangeStopsGeneration()
{
    auto w = makeWindow();
    const QSharedPointer<Kvaro::VKM58> first = w->curDev();
    QVERIFY(first);
    startSine(*first);
    QVERIFY(ctlStatusRunning(1).startsWith(QStringLiteral("running")));

    WaitDialogWatcher watcher;
    slotBox(*w)->setCurrentIndex(1);
    QVERIFY(!first->outSyncGenRunning());
    QVERIFY(!first->isOpened());
    QVERIFY(!ctlStatusRunning(1).startsWith(QStringLiteral("running")));
    QCOMPARE(watcher.shown, 1);
    QVERIFY2(watcher.texts.contains(QStringLiteral("Остановка генерации...")),
             qPrintable(watcher.texts.join(" | ")));
    QVERIFY(watcher.texts.contains(QStringLiteral("Закрытие модуля...")));
    QVERIFY(w->findChildren<WaitDialog *>().isEmpty());

    const QSharedPointer<Kvaro::VKM58> second = w->curDev();
    QVERIFY(second);
    QCOMPARE(second->slot(), 2);
    QVERIFY(!w->findChild<QLedIndicator *>("SignalLed")->isChecked());
}

void tst_ModuleHandling::closingStopsGenerationAfterSaving()
{
    auto w = makeWindow();
    slotBox(*w)->setCurrentIndex(1);
    const QSharedPointer<Kvaro::VKM58> dev = w->curDev();
    QVERIFY(dev);
    QCOMPARE(dev->slot(), 2);
    startSine(*dev);
    QFile::remove(settingsFile());

    WaitDialogWatcher watcher;
    QVERIFY(w->close());
    QVERIFY(!dev->outSyncGenRunning());
    QVERIFY(!dev->isOpened());
    QVERIFY(!ctlStatusRunning(2).startsWith(QStringLiteral("running")));
    QVERIFY(watcher.texts.contains(QStringLiteral("Остановка генерации...")));
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("lastModule/crateSerial")).toString(),
             QStringLiteral("N16S0001"));
    QCOMPARE(settings.value(QStringLiteral("lastModule/slot")).toInt(), 2);
}

QTEST_MAIN(tst_ModuleHandling)
#include "tst_modulehandling.moc"
