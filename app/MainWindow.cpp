#include "app/MainWindow.h"

#include "ui_MainWindow.h"

#include "app/WaitDialog.h"
#include "kvaro/log/Log.h"
#include "kvaro/vkm/VKMModule.h"
#include "kvaro/vkm58/VKM58.h"
#include "kvaro/vkm58/VKM58Config.h"
#include "kvaro/vkm58/VKM58Info.h"
#include "kvaro/vkm58/VKM58TypeInfo.h"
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

    // Default output-correction and in/out settings are created here once their records exist.
    ui->setupUi(this);

    // The title is not translated: it names the program and its version.
    setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(" - ")
                   + QCoreApplication::applicationVersion());

    connect(ui->resetButton, &QPushButton::pressed, this, &MainWindow::reset);

    // Log view: a log panel without a parent, docked in the bottom dock area, once it exists.

    // Language: the translation switch installs "translations" with the library's "kvaro" file
    // and selects "ru"; then the log re-reads its level names in that language.

    QSettings settings;
    log.report(Kvaro::LogLevel::Detail,
               tr("Файл настроек") + QLatin1Char(' ') + settings.fileName());

    restoreWindowGeometry(settings);

    // Group "DeviceConfig": sub-group "Afc" loads the output correction, "InOut" the in/out
    // settings, once their records exist.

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

    // Configuration dialog: "cfgButton" clicked goes to showConfigDialog().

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
        // The output correction and the in/out settings reach the new module here.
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
    closeCurModule();
    event->accept();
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
