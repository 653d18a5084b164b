#include "app/MainWindow.h"

#include "ui_MainWindow.h"

#include "app/ConfigDialog.h"
#include "app/WaitDialog.h"
#include "kvaro/log/Log.h"
#include "kvaro/log/LogPanel.h"
#include "kvaro/vkm/VKMModule.h"
#include "kvaro/vkm58/VKM58.h"
#include "kvaro/vkm58/VKM58Config.h"
#include "kvaro/vkm58/VKM58Info.h"
#include "kvaro/vkm58/VKM58TypeInfo.h"
#include "widgets/QtTranslationSwitch.h"
#include "widgets/VKMModuleSelectionUI.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QSettings>
#include <QTimer>

namespace {
const QSize defaultWindowSize(800, 600);
const QPoint defaultWindowPos(0, 0);
} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::MainWindow>())
    , readTimer(std::make_unique<QTimer>())
{
    Kvaro::Log &log = Kvaro::Log::instance();

    ui->setupUi(this);

    // The title is not translated: it names the program and its version.
    setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(" - ")
                   + QCoreApplication::applicationVersion());

    connect(ui->resetButton, &QPushButton::pressed, this, &MainWindow::reset);

    // Log view: the dock takes the panel over as its child.
    addDockWidget(Qt::BottomDockWidgetArea, new Kvaro::LogPanel());

    // Language: Qt's and the library's translation files from "translations" beside the program,
    // always Russian; then the log re-reads its level names in that language.
    QtTranslationSwitch *language = QtTranslationSwitch::instance();
    language->init(QStringLiteral("translations"));
    language->addTranslationFile(QStringLiteral("kvaro"), QString());
    language->setLanguage(QStringLiteral("ru"));
    log.retranslate();

    QSettings settings;
    log.report(Kvaro::LogLevel::Detail,
               tr("Файл настроек") + QLatin1Char(' ') + settings.fileName());

    restoreWindowGeometry(settings);

    settings.beginGroup(QStringLiteral("DeviceConfig"));
    settings.beginGroup(QStringLiteral("Afc"));
    afcConfig.load(settings);
    settings.endGroup();
    settings.beginGroup(QStringLiteral("InOut"));
    inOutConfig.load(settings);
    settings.endGroup();
    settings.endGroup();

    devConfig = std::make_unique<Kvaro::VKM58Config>();

    log.report(Kvaro::LogLevel::Info, tr("Приложение запущено"));

    // Channel rows: built by setManualUi() once the channel panel exists; it then fills
    // "dacFreqStd", "syncStartMode" and "slaveSyncSrc".

    // Signal settings: loadSignalSettings() restores the panel from the settings file.

    moduleSelection = new VKMModuleSelectionUI(
        QStringList{Kvaro::VKM58TypeInfo::defaultInfo()->deviceTypeName()}, ui->vkm58_crate,
        ui->vkm58_slot, this, QStringLiteral("lastModule"));
    connect(moduleSelection, &VKMModuleSelectionUI::beforeModuleChange, this,
            &MainWindow::onBeforeModuleChanged);
    connect(moduleSelection, &VKMModuleSelectionUI::moduleChanged, this,
            &MainWindow::onModuleChanged);

    // Panel updates: "dacFreqManualEn" stateChanged and "dacModeBox" currentIndexChanged go to
    // manualUpdateUi().

    connect(ui->cfgButton, &QPushButton::clicked, this, &MainWindow::showConfigDialog);

    // Return anywhere in the window sets the signal, like "setSigButton". Both are connected to
    // onSetSigButtonClicked() once signal set-up exists.
    addAction(ui->actionSetSignal);

    // Channel rows: manualConnectSignals(true) connects the rows' editors.

    // Enable states: "dacModeBox" and "syncStartMode" currentIndexChanged and "echoEn"
    // stateChanged go to uiEnStateUpdate().

    // Input monitor: "inputSigGroup" toggled goes to uiInputSigToggled(bool).

    // Enable states: uiEnStateUpdate() sets them once for the loaded settings.

    // Input monitor: readTimer timeout goes to readData().
}

MainWindow::~MainWindow() = default;

QSharedPointer<Kvaro::VKM58> MainWindow::curDev() const
{
    return qSharedPointerObjectCast<Kvaro::VKM58>(moduleSelection->currentModule());
}

void MainWindow::reset()
{
    Kvaro::Log::instance().report(Kvaro::LogLevel::Info, QStringLiteral("Сброс программы..."));
    closeCurModule();
    moduleSelection->reset(true);
}

void MainWindow::closeCurModule()
{
    if (const QSharedPointer<Kvaro::VKM58> dev = curDev()) {
        WaitDialog wait(this);
        wait.setModal(true);
        wait.show();
        readTimer->stop();
        // Stopping and closing go on whatever fails: the module is left in any case.
        if (dev->outSyncGenRunning()) {
            wait.setText(tr("Остановка генерации..."), false);
            Kvaro::Error err;
            dev->outSyncGenStopRequest(err);
            QCoreApplication::processEvents();
            dev->outSyncGenStop(err);
        }
        wait.setText(tr("Закрытие модуля..."), false);
        QCoreApplication::processEvents();
        moduleSelection->closeCurModule();
        wait.close();
    }
    ui->SignalLed->setChecked(false);
}

void MainWindow::onBeforeModuleChanged()
{
    closeCurModule();
}

void MainWindow::onModuleChanged()
{
    if (const QSharedPointer<Kvaro::VKM58> dev = curDev()) {
        const Kvaro::VKM58Info info = dev->devspecInfo();
        ui->vkm58_serial->setText(info.serial());
        ui->vkm58_modification->setText(
            dev->devTypeInfo() ? dev->devTypeInfo()->deviceModificationName() : QString());
        ui->vkm58_verPLD->setText(info.pldVerStr());
        ui->vkm58_verFPGA->setText(info.fpgaVerStr());
        devConfig->updateDevTypeInfo(dev->devTypeInfo());
        applyAfcParams();
        // The in/out settings reach the new module here.
    } else {
        ui->vkm58_serial->clear();
        ui->vkm58_modification->clear();
        ui->vkm58_verPLD->clear();
        ui->vkm58_verFPGA->clear();
    }
    // The panel's limits follow the module here.
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The signal settings and the "DeviceConfig" groups are written here, before the module
    // closes, so that nothing is lost when closing it takes long or fails.
    saveDeviceConfig();
    closeCurModule();
    event->accept();
}

void MainWindow::showConfigDialog()
{
    const QSharedPointer<Kvaro::VKM58> dev = curDev();
    ConfigDialog dialog(this, afcConfig, inOutConfig, dev.data());
    if (dialog.exec() != QDialog::Accepted)
        return;
    dialog.fillConfig(afcConfig, inOutConfig);
    // The module record's correction block is rewritten below while a stream worker may still
    // use the record; the set-up that follows stops generation first anyway, so stop it now.
    if (dev && dev->outSyncGenRunning()) {
        Kvaro::Error err;
        dev->outSyncGenStopRequest(err);
        dev->outSyncGenStop(err);
    }
    applyAfcParams();
    // The in/out settings reach the module configuration, and a signal that is set is set up
    // again with the new settings, here.
}

// The correction block of the module record goes to the module with the next configure; the
// on/off switch goes with the signal set-up.
void MainWindow::applyAfcParams()
{
    const QSharedPointer<Kvaro::VKM58> dev = curDev();
    if (!dev)
        return;
    TVKM58 *rec = dev->moduleRecord();
    if (afcConfig.isManual) {
        rec->correction.enable = 1;
        rec->correction.fd0 = afcConfig.fd0;
        rec->correction.f0 = afcConfig.f0;
        for (int i = 0; i < AfcFltConfig::channelCount; ++i)
            rec->correction.k[i] = afcConfig.k[i];
    } else {
        // Reloads the module's own values into the record (and clears the enable byte).
        Kvaro::Error err;
        dev->getError(VKM58_GetConfig(rec), err);
        if (!err.isSuccess())
            Kvaro::Log::instance().error(tr("Ошибка чтения настроек коррекции АЧХ модуля"), err,
                                         dev.data());
    }
}

void MainWindow::saveDeviceConfig()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("DeviceConfig"));
    settings.beginGroup(QStringLiteral("Afc"));
    afcConfig.save(settings);
    settings.endGroup();
    settings.beginGroup(QStringLiteral("InOut"));
    inOutConfig.save(settings);
    settings.endGroup();
    settings.endGroup();
}

// Group "MainWindow" is only read: the window opens where it was placed by hand in the file, or
// at the defaults. A value that cannot be used is reported and replaced by the default.
void MainWindow::restoreWindowGeometry(QSettings &settings)
{
    Kvaro::Log &log = Kvaro::Log::instance();
    const auto badValue = [&log](const QString &key) {
        log.warning(tr("Неверное значение \"%1\" в группе \"MainWindow\" файла настроек, "
                       "использовано значение по умолчанию")
                        .arg(key));
    };

    settings.beginGroup(QStringLiteral("MainWindow"));

    const QVariant state = settings.value(QStringLiteral("state"));
    if (state.isValid() && !restoreState(state.toByteArray()))
        badValue(QStringLiteral("state"));

    QSize size = defaultWindowSize;
    const QVariant sizeValue = settings.value(QStringLiteral("size"));
    if (sizeValue.isValid()) {
        if (sizeValue.canConvert<QSize>() && !sizeValue.toSize().isEmpty())
            size = sizeValue.toSize();
        else
            badValue(QStringLiteral("size"));
    }
    resize(size);

    QPoint pos = defaultWindowPos;
    const QVariant posValue = settings.value(QStringLiteral("pos"));
    if (posValue.isValid()) {
        if (posValue.canConvert<QPoint>())
            pos = posValue.toPoint();
        else
            badValue(QStringLiteral("pos"));
    }
    move(pos);

    settings.endGroup();
}
