#include "app/MainWindow.h"

#include "ui_MainWindow.h"

#include "kvaro/log/Log.h"
#include "kvaro/log/LogPanel.h"
#include "widgets/QtTranslationSwitch.h"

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

    // Group "DeviceConfig": sub-group "Afc" loads the output correction, "InOut" the in/out
    // settings, once their records exist.

    // Module configuration: the document the panel edits and set-up applies, created with its
    // defaults once the module driver exists.

    log.report(Kvaro::LogLevel::Info, tr("Приложение запущено"));

    // Channel rows: built by setManualUi() once the channel panel exists; it then fills
    // "dacFreqStd", "syncStartMode" and "slaveSyncSrc".

    // Signal settings: loadSignalSettings() restores the panel from the settings file.

    // Module selection: the selection widget over "vkm58_crate" and "vkm58_slot", with its
    // beforeModuleChange() and moduleChanged() connected to this window.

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

void MainWindow::reset()
{
    // Module handling: stops generation, makes the module selection enumerate crates and modules
    // again and reopens the remembered module.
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
