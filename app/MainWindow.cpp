#include "app/MainWindow.h"

#include "ui_MainWindow.h"

#include "app/ConfigDialog.h"
#include "app/PreviewDock.h"
#include "app/RunStatusLine.h"
#include "app/ServerAddress.h"
#include "app/StartOptions.h"
#include "app/WaitDialog.h"
#include "app/monitor/InputMonitor.h"
#include "app/panel/ChannelRows.h"
#include "app/plan/PanelFromSet.h"
#include "app/plan/SignalPlan.h"
#include "app/run/DeviceSettings.h"
#include "app/run/GenerationController.h"
#include "app/run/RunWatch.h"
#include "app/settings/SettingsFile.h"
#include "app/settings/SettingsReader.h"
#include "app/settings/SignalSetFile.h"
#include "app/settings/WindowSettings.h"
#include "kvaro/core/StdErrors.h"
#include "kvaro/log/DeferredIcon.h"
#include "kvaro/log/Log.h"
#include "kvaro/log/LogModel.h"
#include "kvaro/log/LogPanel.h"
#include "kvaro/out/DevOutInfo.h"
#include "kvaro/out/DevOutSync.h"
#include "kvaro/out/DevOutSyncModeImplCycle.h"
#include "kvaro/out/DevOutSyncStatusTracker.h"
#include "kvaro/signals/AnalogSignalConst.h"
#include "kvaro/signals/AnalogSignalConstConfig.h"
#include "kvaro/signals/AnalogSignalPulse.h"
#include "kvaro/signals/AnalogSignalPulseConfig.h"
#include "kvaro/signals/AnalogSignalSin.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/signals/DevOutDacConverter.h"
#include "kvaro/signals/DiscreteSignalPulseConfig.h"
#include "kvaro/signals/DiscreteSignalSinglePulseBurstConfig.h"
#include "kvaro/signals/SignalConverter.h"
#include "kvaro/vkm/VKMModule.h"
#include "kvaro/vkm/VKMResolver.h"
#include "kvaro/vkm58/VKM58.h"
#include "kvaro/vkm58/VKM58Config.h"
#include "kvaro/vkm58/VKM58InConfig.h"
#include "kvaro/vkm58/VKM58Info.h"
#include "kvaro/vkm58/VKM58OutConfig.h"
#include "kvaro/vkm58/VKM58SyncConfig.h"
#include "kvaro/vkm58/VKM58TypeInfo.h"
#include "widgets/QLedIndicator.h"
#include "widgets/QtTranslationSwitch.h"
#include "widgets/VKMModuleSelectionUI.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {
// The window's size at the first start when no screen is known.
const QSize fallbackSize(800, 600);
// Digital input base rate of the module, bits a second per input.
const double inBaseFreqHz = 9216000.0;
} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::MainWindow>())
{
    Kvaro::Log &log = Kvaro::Log::instance();
    // Before anything reads the settings (the log view reads its level): a file the settings
    // library cannot use is set aside here.
    settingsFile = std::make_unique<SettingsFile>(SettingsFile::programPath());

    ui->setupUi(this);
    // Read when the frame or the task bar first shows it, after the window's start.
    setWindowIcon(Kvaro::DeferredIcon::fromFile(QStringLiteral(":/icons/vkm58.png")));
    // The form scrolls inside the window, so that a laptop screen holds the window and every
    // control stays reachable; the rows keep their size instead of collapsing.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("centralScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(takeCentralWidget());
    setCentralWidget(scroll);
    // Room for a good part of the panel, and wider than the docks below it need together.
    const QFontMetrics fm(font());
    scroll->setMinimumSize(fm.averageCharWidth() * 80, fm.height() * 10);

    // The title is not translated: it names the program and its version.
    setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(" - ")
                   + QCoreApplication::applicationVersion());

    connect(ui->resetButton, &QPushButton::pressed, this, &MainWindow::reset);

    // Log view: the dock takes the panel over as its child. The preview shares its place below
    // the form as a tab, so that neither dock widens the window and both together take little of
    // its height; the user may move them.
    auto *logPanel = new Kvaro::LogPanel();
    addDockWidget(Qt::BottomDockWidgetArea, logPanel);
    preview = new PreviewDock(this);
    addDockWidget(Qt::BottomDockWidgetArea, preview);
    tabifyDockWidget(logPanel, preview);

    // Language: Qt's and the library's translation files from "translations" beside the program,
    // always Russian; then the log re-reads its level names in that language.
    QtTranslationSwitch *language = QtTranslationSwitch::instance();
    language->init(QStringLiteral("translations"));
    language->addTranslationFile(QStringLiteral("kvaro"), QString());
    language->setLanguage(QStringLiteral("ru"));
    log.retranslate();

    QSettings settings;
    // Qt parses the sections of a settings file lazily and then misses the keys of a group's
    // section that a hand-written section of one of its subgroups follows ("[Signal]" ...
    // "[Signal/DigSigs]"). Reading every key once parses the whole file while the window loads.
    settings.allKeys();
    log.report(Kvaro::LogLevel::Detail, tr("Файл настроек") + QLatin1Char(' ')
                                            + QDir::toNativeSeparators(settingsFile->path()));
    // In the log, which shows them now, and once in a box that waits for nothing once the
    // window is up.
    for (const QString &problem : settingsFile->problems())
        log.warning(problem);
    // The groups that the log view and the module selection read themselves.
    QVector<int> levels;
    for (const Kvaro::LogLevel &l : log.logLevels())
        levels << int(l.number());
    WindowSettings::checkLogLevel(settings, levels, int(logPanel->model()->logLevel().number()));
    WindowSettings::checkModule(settings);
    if (!settingsFile->problems().isEmpty())
        QTimer::singleShot(0, this, [this] {
            auto *box = new QMessageBox(QMessageBox::Warning, tr("Файл настроек"),
                                        settingsFile->problems().join(QStringLiteral("\n\n")),
                                        QMessageBox::Ok, this);
            box->setObjectName(QStringLiteral("settingsFileBox"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        });

    restoreWindowGeometry(settings);
    // Unless the user arranged the docks, they take two sevenths of the height once the window is
    // laid out: the panel comes first, and the preview's charts keep their axis labels whole.
    if (!settings.contains(QStringLiteral("MainWindow/state")))
        QTimer::singleShot(0, this, [this, logPanel] {
            resizeDocks({logPanel, preview}, {height() * 2 / 7, height() * 2 / 7}, Qt::Vertical);
        });
    preview->restoreShown(settingsFile.get());
    // Each dock comes back from the "Вид" menu, the preview also from a button in the status bar.
    QMenu *view = menuBar()->addMenu(tr("Вид"));
    view->setObjectName(QStringLiteral("viewMenu"));
    view->addAction(logPanel->toggleViewAction());
    view->addAction(preview->toggleViewAction());
    auto *previewButton = new QToolButton(this);
    previewButton->setDefaultAction(preview->toggleViewAction());
    previewButton->setObjectName(QStringLiteral("previewButton"));
    statusBar()->addPermanentWidget(previewButton);

    WindowSettings::readDeviceConfig(settings, afcConfig, inOutConfig);

    devConfig = std::make_unique<Kvaro::VKM58Config>();
    generation = new GenerationController(this);
    monitor = new InputMonitor(ui->inputSig, this);
    connect(generation, &GenerationController::runFailed, this, &MainWindow::onGenerationError);

    log.report(Kvaro::LogLevel::Info, tr("Приложение запущено"));

    rows = new ChannelRows(ui->ChannelSetLayout, devConfig->out().outInfo(), this);
    fillGeneralBoxes();

    loadSignalSettings();
    createFileMenu();
    m_servers = WindowSettings::readServers(settings);
    useServers();
    createServerMenu();

    moduleSelection = new VKMModuleSelectionUI(
        QStringList{Kvaro::VKM58TypeInfo::defaultInfo()->deviceTypeName()}, ui->vkm58_crate,
        ui->vkm58_slot, this, QLatin1String(WindowSettings::moduleGroup));
    connect(moduleSelection, &VKMModuleSelectionUI::beforeModuleChange, this,
            &MainWindow::onBeforeModuleChanged);
    connect(moduleSelection, &VKMModuleSelectionUI::moduleChanged, this,
            &MainWindow::onModuleChanged);

    connect(ui->dacFreqManualEn, &QCheckBox::stateChanged, this, &MainWindow::manualUpdateUi);
    connect(ui->dacFreqStd, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::followRate);
    connect(ui->dacFreqManual, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &MainWindow::followRate);
    connect(ui->dacModeBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::manualUpdateUi);

    connect(ui->cfgButton, &QPushButton::clicked, this, &MainWindow::showConfigDialog);

    // Return anywhere in the window sets the signal, like "setSigButton".
    addAction(ui->actionSetSignal);
    connect(ui->actionSetSignal, &QAction::triggered, this, &MainWindow::onSetSigButtonClicked);
    // The Return that picks an item in an open list only picks it: the lists claim it before
    // the window's shortcut sees it. The application's filter sees a key before the list's own,
    // so the lists' popups need not be made before they are first opened.
    qApp->installEventFilter(this);
    connect(ui->setSigButton, &QPushButton::clicked, this, &MainWindow::onSetSigButtonClicked);

    rows->setConnected(true);
    connect(rows, &ChannelRows::changed, this, &MainWindow::onRowsChanged);

    // The preview follows every value that changes what would be played.
    connect(ui->dacModeBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::updatePreview);
    connect(ui->dacFreqStd, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::updatePreview);
    connect(ui->dacFreqManualEn, &QCheckBox::stateChanged, this, &MainWindow::updatePreview);
    connect(ui->digSigGroup, &QGroupBox::toggled, this, &MainWindow::onRowsChanged);
    connect(ui->digSinglePulseCheck, &QCheckBox::stateChanged, this, &MainWindow::updatePreview);
    for (QDoubleSpinBox *box : {ui->dacFreqManual, ui->digPeriod, ui->digPulseTime, ui->digDelay})
        connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                &MainWindow::updatePreview);
    updatePreview();

    // While the signal is set (the LED on) the status bar shows how the run goes.
    runStatus = new RunStatusLine(this);
    statusBar()->addWidget(runStatus, 1);
    connect(ui->SignalLed, &QAbstractButton::toggled, this, [this](bool on) {
        if (!on) {
            runStatus->stop();
            return;
        }
        runStatus->start([this] { return generation->status(); });
    });

    // What ends the output without a set-up: "Стоп" and Esc, and what the module's supervisor
    // learns (a lost connection, the module's own stop, the module back).
    runWatch = new RunWatch(generation, ui->SignalLed, runStatus, this);
    addAction(ui->actionStop);
    connect(ui->actionStop, &QAction::triggered, this, &MainWindow::stopGeneration);
    connect(ui->stopButton, &QPushButton::clicked, this, &MainWindow::stopGeneration);
    connect(runWatch, &RunWatch::outputEnded, this, [this] {
        monitor->stop();
        ui->cycleInfo->setText(QString());
    });
    connect(runWatch, &RunWatch::moduleLost, this, &MainWindow::manualUpdateUiDev);
    // While the search waits for a server that does not answer, the status line names it.
    connect(moduleSelection, &VKMModuleSelectionUI::searchStateChanged, this,
            [this](const QString &text) {
                if (!text.isEmpty() || !runStatus->isPolling())
                    runStatus->showMessage(text);
            });
    connect(runWatch, &RunWatch::moduleReopened, this, [this] {
        applyAfcParams();
        applyInOutParams();
        manualUpdateUiDev();
    });

    connect(ui->dacModeBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::uiEnStateUpdate);
    connect(ui->syncStartMode, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::uiEnStateUpdate);
    connect(ui->echoEn, &QCheckBox::stateChanged, this, &MainWindow::uiEnStateUpdate);

    connect(ui->inputSigGroup, &QGroupBox::toggled, this, &MainWindow::uiInputSigToggled);

    uiEnStateUpdate();
}

MainWindow::~MainWindow()
{
    preview->stopSavingShown();
}

QSharedPointer<Kvaro::VKM58> MainWindow::curDev() const
{
    // None while the window is being built (the settings load before the module selection).
    if (!moduleSelection)
        return {};
    return qSharedPointerObjectCast<Kvaro::VKM58>(moduleSelection->currentModule());
}

void MainWindow::reset()
{
    Kvaro::Log::instance().report(Kvaro::LogLevel::Info, QStringLiteral("Сброс программы..."));
    closeCurModule();
    moduleSelection->reset(true);
}

void MainWindow::start(const StartOptions &opt)
{
    Kvaro::Log &log = Kvaro::Log::instance();
    if (opt.server) {
        m_cmdLineServer = ServerAddress::text(*opt.server);
        useServers();
    }
    if (!opt.preset.isEmpty())
        openSet(opt.preset);
    if (opt.server || !opt.crateSerial.isEmpty() || opt.slot > 0) {
        log.report(Kvaro::LogLevel::Info, QStringLiteral("Сброс программы..."));
        closeCurModule();
        moduleSelection->reset(false);
        moduleSelection->refreshDevList(opt.crateSerial, opt.slot, m_cmdLineServer);
    } else {
        reset();
    }
    if (!opt.start)
        return;
    if (curDev())
        setSignals();
    else
        log.warning(tr("Сигнал не установлен: модуль не открыт"));
}

void MainWindow::useServers()
{
    Kvaro::VKMResolver *resolver = Kvaro::VKMResolver::resolver();
    QStringList all = m_servers;
    if (!m_cmdLineServer.isEmpty())
        all << m_cmdLineServer;
    for (const QString &text : qAsConst(all)) {
        QString why;
        if (const auto ref = ServerAddress::parse(text, why))
            resolver->addService(*ref);
        else
            Kvaro::Log::instance().warning(why);
    }
}

bool MainWindow::addServer(const QString &text)
{
    QString why;
    const auto ref = ServerAddress::parse(text, why);
    if (!ref) {
        Kvaro::Log::instance().warning(why);
        QMessageBox::warning(this, tr("Сервер не добавлен"), why, QMessageBox::Ok);
        return false;
    }
    const QString key = ServerAddress::text(*ref);
    if (!ref->isDefualt() && !m_servers.contains(key)) {
        m_servers << key;
        QSettings settings;
        if (settingsWritable())
            WindowSettings::writeServers(settings, m_servers);
        Kvaro::VKMResolver::resolver()->addService(*ref);
        updateServerMenu();
    }
    Kvaro::Log::instance().report(Kvaro::LogLevel::Info, tr("Сервер крейтов %1 добавлен").arg(key));
    reset();
    return true;
}

void MainWindow::removeServer(const QString &server)
{
    if (!m_servers.removeAll(server))
        return;
    QSettings settings;
    if (settingsWritable())
        WindowSettings::writeServers(settings, m_servers);
    // Discovery forgets every server but the local one; those still wanted come back.
    closeCurModule();
    Kvaro::VKMResolver::resolver()->clearServices();
    useServers();
    updateServerMenu();
    Kvaro::Log::instance().report(Kvaro::LogLevel::Info, tr("Сервер крейтов %1 убран").arg(server));
    reset();
}

void MainWindow::createServerMenu()
{
    // After "Файл", before "Вид".
    serverMenu = new QMenu(tr("Серверы"), this);
    serverMenu->setObjectName(QStringLiteral("serverMenu"));
    menuBar()->insertMenu(menuBar()->actions().value(1), serverMenu);
    updateServerMenu();
}

void MainWindow::updateServerMenu()
{
    serverMenu->clear();
    QAction *add = serverMenu->addAction(tr("Добавить сервер…"));
    add->setObjectName(QStringLiteral("actionAddServer"));
    connect(add, &QAction::triggered, this, [this] {
        bool ok = false;
        const QString text = QInputDialog::getText(
            this, tr("Добавить сервер"),
            tr("Сервер крейтов: адрес или имя узла и порт (ХОСТ[:ПОРТ], порт по умолчанию "
               "11111)"),
            QLineEdit::Normal, QString(), &ok);
        if (ok && !text.trimmed().isEmpty())
            addServer(text);
    });
    if (m_servers.isEmpty())
        return;
    serverMenu->addSeparator();
    for (const QString &server : qAsConst(m_servers)) {
        QAction *remove = serverMenu->addAction(tr("Убрать сервер %1").arg(server));
        remove->setObjectName(QStringLiteral("actionRemoveServer"));
        remove->setData(server);
        connect(remove, &QAction::triggered, this, [this, server] { removeServer(server); });
    }
}

void MainWindow::closeCurModule()
{
    runWatch->setDevice({});
    if (curDev()) {
        WaitDialog wait(this);
        wait.setModal(true);
        wait.show();
        monitor->stop();
        // Stopping and closing go on whatever fails: the module is left in any case.
        if (generation->isRunning()) {
            wait.setText(tr("Остановка генерации..."), false);
            QCoreApplication::processEvents();
        }
        generation->stop();
        generation->setDevice({});
        wait.setText(tr("Закрытие модуля..."), false);
        QCoreApplication::processEvents();
        moduleSelection->closeCurModule();
        wait.close();
    }
    ui->SignalLed->setChecked(false);
    ui->cycleInfo->setText(QString());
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
        rows->setModule(devConfig->out().outInfo());
        generation->setDevice(dev);
        applyAfcParams();
        applyInOutParams();
    } else {
        ui->vkm58_serial->clear();
        ui->vkm58_modification->clear();
        ui->vkm58_verPLD->clear();
        ui->vkm58_verFPGA->clear();
    }
    runWatch->setDevice(curDev());
    manualUpdateUiDev();
}

void MainWindow::fillGeneralBoxes()
{
    // The form names the output modes; their meaning goes with them as item data.
    using RamMode = Kvaro::DevOutSyncConfig::OutSyncRamMode;
    ui->dacModeBox->setItemData(0, int(RamMode::Stream));
    ui->dacModeBox->setItemData(1, int(RamMode::Cycle));
    using Freq = Kvaro::VKM58OutConfig::OutStdGenFreq;
    ui->dacFreqStd->addItem(tr("192 КГц"), QVariant::fromValue(int(Freq::Freq192K)));
    ui->dacFreqStd->addItem(tr("96 КГц"), QVariant::fromValue(int(Freq::Freq96K)));
    ui->dacFreqStd->addItem(tr("48 КГц"), QVariant::fromValue(int(Freq::Freq48K)));
    using Start = Kvaro::VKM58SyncConfig::SyncStartMode;
    ui->syncStartMode->addItem(tr("Внутренняя"), QVariant::fromValue(int(Start::Int)));
    ui->syncStartMode->addItem(tr("Ведущий"), QVariant::fromValue(int(Start::Master)));
    ui->syncStartMode->addItem(tr("Ведомый"), QVariant::fromValue(int(Start::Slave)));
    using Src = Kvaro::VKM58SyncConfig::SyncSlaveSrc;
    ui->slaveSyncSrc->addItem(tr("Фронт DI2"), QVariant::fromValue(int(Src::Di2Rise)));
    ui->slaveSyncSrc->addItem(tr("Спад DI2"), QVariant::fromValue(int(Src::Di2Fall)));
}

int MainWindow::dacChannelsCnt() const
{
    const Kvaro::DevOutInfo *info = devConfig->out().outInfo();
    return info ? std::clamp(info->outDacChannelsCnt(), 0, int(rows->rows().size())) : 0;
}

bool MainWindow::streamMode() const
{
    return ui->dacModeBox->currentData().toInt()
           == int(Kvaro::DevOutSyncConfig::OutSyncRamMode::Stream);
}

SignalPlan::PanelValues MainWindow::panelValues() const
{
    SignalPlan::PanelValues v;
    v.stream = streamMode();
    v.manualRate = ui->dacFreqManualEn->isChecked();
    v.manualRateHz = ui->dacFreqManual->value();
    v.stdRate = ui->dacFreqStd->currentData().toInt();
    v.startMode = ui->syncStartMode->currentData().toInt();
    bool srcOk = false;
    const int src = ui->slaveSyncSrc->currentData().toInt(&srcOk);
    v.slaveSrc = srcOk ? src : 0;
    v.echo = ui->echoEn->isChecked();
    v.echoBufMs = ui->echoBufSigTime->value();
    v.afcCorrection = afcConfig.enabled;
    v.channels = rows->entries();
    if (const QSharedPointer<Kvaro::VKM58> dev = curDev())
        v.pageWords = dev->moduleInfo().pageWords;
    if (devConfig->out().outDacDataFormat() == Kvaro::VKM58OutConfig::OutDataFormat::Fmt20)
        v.wordsPerValue = 1;
    v.dig.enabled = ui->digSigGroup->isChecked();
    v.dig.periodUs = ui->digPeriod->value();
    v.dig.pulseUs = ui->digPulseTime->value();
    v.dig.delayUs = ui->digDelay->value();
    v.dig.singlePulse = ui->digSinglePulseCheck->isChecked();
    return v;
}

void MainWindow::manualUpdateUi()
{
    const bool manualRate = ui->dacFreqManualEn->isChecked();
    ui->dacFreqStd->setVisible(!manualRate);
    ui->dacFreqManual->setVisible(manualRate);
    followRate();
    rows->update();
    onRowsChanged();
}

void MainWindow::onRowsChanged()
{
    // The range each channel plays goes into the configuration the set-up applies.
    const Kvaro::DevOutInfo *info = devConfig->out().outInfo();
    const QVector<SignalPlan::ChannelEntry> entries = rows->entries();
    for (int ch = 0; ch < dacChannelsCnt(); ++ch)
        devConfig->out().outDacSetChRangeNum(
            ch, SignalPlan::channelLimits(info, ch, entries.at(ch)).range);
    // A single pulse is a stream-mode signal; with the digital outputs off it is not asked for.
    ui->digSinglePulseCheck->setEnabled(streamMode() && ui->digSigGroup->isChecked());
    updatePreview();
}

void MainWindow::updatePreview()
{
    // Computed once the window has been painted: the start shows the window first.
    if (!preview || !m_painted)
        return;
    const QSharedPointer<Kvaro::VKM58> dev = curDev();
    // The signals as set-up builds them.
    const SignalPlan::Plan plan = SignalPlan::make(panelValues(), devConfig->out().outInfo());
    SignalPreview::Request req = plan.previewRequest();
    req.hardGenFreq = &Kvaro::VKM58::hardGenRealFreq;
    // The longest cycle as the module will count it: its page, and the data format chosen.
    if (dev)
        req.pageWords = dev->moduleInfo().pageWords;
    if (devConfig->out().outDacDataFormat() == Kvaro::VKM58OutConfig::OutDataFormat::Fmt20)
        req.wordsPerValue = 1;
    // The program corrects the values it computes; a hardware generator converts its own.
    const Kvaro::DevOutDacConverter *convs = dev ? dev->devOutDacConverter() : nullptr;
    for (SignalPreview::ChannelInput &in : req.dac) {
        if (!in.hardGen && convs && convs->outDacHasConverter(in.channel))
            in.converter.reset(convs->outDacConverter(in.channel)->clone());
    }
    preview->setRequest(req);
}

void MainWindow::manualUpdateUiDev()
{
    const QSharedPointer<Kvaro::VKM58> dev = curDev();
    ui->setSigButton->setEnabled(dev && dev->isOpened());
    ui->stopButton->setEnabled(dev && dev->isOpened());
    manualUpdateUi();
}

void MainWindow::followRate()
{
    SignalPlan::PanelValues rate;
    rate.manualRate = ui->dacFreqManualEn->isChecked();
    rate.manualRateHz = ui->dacFreqManual->value();
    rate.stdRate = ui->dacFreqStd->currentData().toInt();
    rows->setMaxFreq(rate.genFreqHz() * 0.5);
}

void MainWindow::uiEnStateUpdate()
{
    const bool stream = streamMode();
    ui->syncStartMode->setEnabled(stream);
    ui->slaveSyncSrc->setEnabled(stream
                                 && ui->syncStartMode->currentData().toInt()
                                        == int(Kvaro::VKM58SyncConfig::SyncStartMode::Slave));
    ui->echoEn->setEnabled(stream);
    ui->echoBufSigTime->setEnabled(stream && ui->echoEn->isChecked());
    // The monitor and the echo control are never on together.
    if (ui->echoEn->isChecked())
        ui->inputSigGroup->setChecked(false);
    ui->cycleInfo->setVisible(!stream);
    ui->echoEn->setVisible(stream);
    ui->echoBufSigTime->setVisible(stream);
    applyInOutParams();
}

void MainWindow::onSetSigButtonClicked()
{
    setSignals();
}

void MainWindow::setSignals()
{
    const QSharedPointer<Kvaro::VKM58> dev = curDev();
    if (!dev)
        return;
    monitor->stop();
    WaitDialog wait(this);
    wait.setModal(true);
    wait.show();
    const QMetaObject::Connection progress = connect(
        generation, &GenerationController::progress, &wait,
        [&wait](const QString &text, bool cancellable) { wait.setText(text, cancellable); });
    ui->SignalLed->setChecked(false);
    ui->cycleInfo->setText(QString());

    const SignalPlan::PanelValues panel = panelValues();
    SignalPlan::Plan plan = SignalPlan::make(panel, devConfig->out().outInfo());
    // A file plays as it was when chosen, or not at all.
    for (const SignalPlan::ChannelPlan &c : qAsConst(plan.dac)) {
        const SignalPlan::ChannelEntry &e = panel.channels.at(c.channel);
        QString why;
        if (plan.refusal == SignalPlan::Refusal::None
            && e.signal.wave == ChannelPanel::Waveform::File && e.samples
            && !SampleFile::unchanged(*e.samples, why)) {
            plan.refusal = SignalPlan::Refusal::File;
            plan.refusedChannel = c.channel;
            plan.refusalText = tr("Канал %1: %2").arg(c.channel + 1).arg(why);
        }
    }
    const GenerationController::Outcome run
        = generation->run(plan, panel, *devConfig, [&wait] { return wait.isCancelled(); });
    disconnect(progress);

    // The figures of this run, which the configuration dialog turns into data rates.
    inOutConfig.outFreq = run.rateHz;
    inOutConfig.outChCnt = plan.enabledCount;
    inOutConfig.inBaseFreq = inBaseFreqHz;
    wait.close();

    if (!run.err.isSuccess()) {
        QMessageBox::critical(this, tr("Ошибка установки сигнала"),
                              tr("Не удалось установить сигнал: ")
                                  + (run.limitText.isEmpty() ? run.err.msg() : run.limitText),
                              QMessageBox::Ok);
        return;
    }

    if (run.started) {
        showRealValues(*dev);
        Kvaro::Log::instance().report(Kvaro::LogLevel::Info, tr("Сигнал установлен успешно!"));
        if (ui->dacFreqManualEn->isChecked())
            ui->dacFreqManual->setValue(run.rateHz);
        ui->cycleInfo->setText(ChannelPanel::cycleInfoText(plan.memorySignalCount, run.cycleSize));
    }
    if (ui->inputSigGroup->isChecked())
        monitor->start(dev, inOutConfig.readWords);
    ui->SignalLed->setChecked(plan.enabledCount != 0 && run.started);
}

// The frequencies and digital times the module really produces go back into the panel.
void MainWindow::showRealValues(Kvaro::VKM58 &dev)
{
    const Kvaro::VKM58OutConfig &out = devConfig->out();
    for (int ch = 0; ch < dacChannelsCnt(); ++ch) {
        if (!out.outDacChSyncModeEnabled(ch) || !out.outSyncDacChEnabled(ch))
            continue;
        const QSharedPointer<Kvaro::SignalConfig> sig = dev.outSyncDacGenSignalMutable(ch);
        if (sig && sig->signalFreq() > 0)
            rows->showRealFreq(ch, sig->realSignalFreq());
    }
    if (out.outDigChSyncModeEnabled(0) && out.outSyncDigChEnabled(0)) {
        const auto train = qSharedPointerDynamicCast<Kvaro::DiscreteSignalPulseTrainConfig>(
            dev.outSyncDigGenSignalMutable(0));
        if (train && train->realSignalFreq() > 0) {
            const double periodUs = 1e6 / train->realSignalFreq();
            ui->digPeriod->setValue(periodUs);
            ui->digPulseTime->setValue(train->realDutyCycle() * periodUs);
            ui->digDelay->setValue(train->realDelayCycle() * periodUs);
        }
    }
    manualUpdateUi();
}

void MainWindow::stopGeneration()
{
    runWatch->stopOutput();
}

void MainWindow::onGenerationError(const Kvaro::Error &err)
{
    // A run ended by a lost connection is told once, by the run watch, with the reason.
    if (runWatch->takeRunFailure(err))
        return;
    monitor->stop();
    ui->SignalLed->setChecked(false);
    ui->cycleInfo->setText(QString());
    Kvaro::Log::instance().error(tr("Генерация остановлена из-за ошибки"), err);
}

WindowSettings::Signal MainWindow::currentSignal() const
{
    using Freq = Kvaro::VKM58OutConfig::OutStdGenFreq;
    WindowSettings::Signal s;
    s.dacFreqVal
        = Kvaro::VKM58OutConfig::typeStdGenFreqVal(Freq(ui->dacFreqStd->currentData().toInt()));
    s.dacFreqIsManual = ui->dacFreqManualEn->isChecked();
    s.dacFreqManualVal = ui->dacFreqManual->value();
    s.dacMode = ui->dacModeBox->currentIndex();
    s.syncStartMode = ui->syncStartMode->currentIndex();
    s.syncSlaveSrc = ui->slaveSyncSrc->currentIndex();
    s.echoEn = ui->echoEn->isChecked();
    s.echoBufSigTime = ui->echoBufSigTime->value();
    // What the user entered, also where the open module limits it.
    for (const SignalPlan::ChannelEntry &e : rows->entries()) {
        WindowSettings::Signal::Channel c;
        c.en = e.enabled;
        c.amp = e.ampMv / 1000;
        c.rms = e.rms;
        c.offs = e.offsMv / 1000;
        c.freq = e.freqHz;
        c.pha = e.phaDeg;
        c.duty = e.duty;
        c.type = e.signal.code();
        c.range = e.range;
        if (!e.file.isEmpty()) {
            c.file = e.file;
            c.fileChannel = e.fileChannel;
        }
        s.channels.append(c);
    }
    s.digEn = ui->digSigGroup->isChecked();
    s.digPeriod = ui->digPeriod->value();
    s.digDelay = ui->digDelay->value();
    s.digPulseTime = ui->digPulseTime->value();
    s.digSinglePulse = ui->digSinglePulseCheck->isChecked();
    s.inputEn = ui->inputSigGroup->isChecked();
    return s;
}

void MainWindow::saveSignalSettings()
{
    if (!settingsWritable())
        return;
    QSettings settings;
    WindowSettings::writeSignal(settings, currentSignal());
    checkSettingsWritten(settings);
}

bool MainWindow::settingsWritable() const
{
    QString why;
    if (settingsFile->mayWrite(why))
        return true;
    Kvaro::Log::instance().warning(why);
    return false;
}

void MainWindow::checkSettingsWritten(QSettings &settings) const
{
    settings.sync();
    if (settings.status() != QSettings::NoError)
        Kvaro::Log::instance().warning(tr("Настройки не сохранены: файл настроек %1 не удалось "
                                          "записать")
                                           .arg(QDir::toNativeSeparators(settings.fileName())));
}

WindowSettings::SignalBounds MainWindow::signalBounds() const
{
    const auto range = [](const QDoubleSpinBox *box, double scale = 1) {
        return WindowSettings::SignalBounds::Range{box->minimum() / scale, box->maximum() / scale};
    };
    WindowSettings::SignalBounds b;
    b.rows = int(rows->rows().size());
    b.manualRate = range(ui->dacFreqManual);
    b.stdRatesHz.clear();
    for (int i = 0; i < ui->dacFreqStd->count(); ++i)
        b.stdRatesHz << Kvaro::VKM58OutConfig::typeStdGenFreqVal(
            Kvaro::VKM58OutConfig::OutStdGenFreq(ui->dacFreqStd->itemData(i).toInt()));
    b.modes = ui->dacModeBox->count();
    b.startModes = ui->syncStartMode->count();
    b.slaveSources = ui->slaveSyncSrc->count();
    b.echoBufMs = {double(ui->echoBufSigTime->minimum()), double(ui->echoBufSigTime->maximum())};
    // Amplitude, offset and frequency keep the bounds of any module and rate: the rows show
    // them within the open module's limits and the rate's, and keep them as entered.
    if (!rows->rows().isEmpty()) {
        const ChUi &r = rows->rows().first();
        b.pha = range(r.pha);
        b.duty = range(r.duty);
        b.types = r.sigType->count();
    }
    b.digPeriod = range(ui->digPeriod);
    b.digDelay = range(ui->digDelay);
    b.digPulseTime = range(ui->digPulseTime);
    b.rowLimitsV
        = [info = devConfig->out().outInfo()](int row, const WindowSettings::Signal::Channel &c) {
              SignalPlan::ChannelEntry e;
              if (c.type)
                  e.signal = SignalPlan::SignalChoice::fromCode(*c.type);
              e.range = c.range.value_or(0);
              e.rms = c.rms.value_or(false);
              const ChannelPanel::Limits mv = SignalPlan::channelLimits(info, row, e).values;
              return WindowSettings::SignalBounds::Range{mv.minVal / 1000, mv.maxVal / 1000};
          };
    return b;
}

// A hand-edited file loads to usable widgets: what cannot be used is reported and left alone.
void MainWindow::loadSignalSettings()
{
    QSettings settings;
    applySignal(WindowSettings::readSignal(settings, signalBounds(), currentSignal()));
}

// Values absent from s leave the boxes as they are.
void MainWindow::applySignal(const WindowSettings::Signal &s)
{
    const auto setValue
        = [](QDoubleSpinBox *box, const std::optional<double> &v, double scale = 1) {
              if (v)
                  box->setValue(*v * scale);
          };
    const auto setIndex = [](QComboBox *box, const std::optional<int> &v) {
        if (v)
            box->setCurrentIndex(*v);
    };

    int stdIndex = 0;
    for (int i = 0; i < ui->dacFreqStd->count(); ++i) {
        const auto freq = Kvaro::VKM58OutConfig::OutStdGenFreq(ui->dacFreqStd->itemData(i).toInt());
        if (std::abs(Kvaro::VKM58OutConfig::typeStdGenFreqVal(freq) - s.dacFreqVal) <= 0.1)
            stdIndex = i;
    }
    ui->dacFreqStd->setCurrentIndex(stdIndex);
    ui->dacFreqManualEn->setChecked(s.dacFreqIsManual);
    ui->dacFreqManual->setValue(s.dacFreqManualVal);
    setIndex(ui->dacModeBox, s.dacMode);
    setIndex(ui->syncStartMode, s.syncStartMode);
    setIndex(ui->slaveSyncSrc, s.syncSlaveSrc);
    ui->echoEn->setChecked(s.echoEn);
    if (s.echoBufSigTime)
        ui->echoBufSigTime->setValue(*s.echoBufSigTime);

    QVector<SignalPlan::ChannelEntry> entries = rows->entries();
    for (int i = 0; i < entries.size() && i < s.channels.size(); ++i)
        PanelFromSet::takeChannel(entries[i], s.channels.at(i));
    rows->setEntries(entries);

    ui->digSigGroup->setChecked(s.digEn);
    setValue(ui->digPeriod, s.digPeriod);
    setValue(ui->digDelay, s.digDelay);
    setValue(ui->digPulseTime, s.digPulseTime);
    ui->digSinglePulseCheck->setChecked(s.digSinglePulse);
    ui->inputSigGroup->setChecked(s.inputEn);
    // The ranges into the configuration, the preview.
    onRowsChanged();
}

bool MainWindow::openSet(const QString &path)
{
    Kvaro::Log &log = Kvaro::Log::instance();
    QString why;
    const std::optional<WindowSettings::Signal> s = SignalSetFile::read(path, signalBounds(), why);
    if (!s) {
        log.warning(why);
        QMessageBox::warning(this, tr("Набор не открыт"), why, QMessageBox::Ok);
        return false;
    }
    // Only the panel changes: a running generation goes on until the signal is set again.
    applySignal(*s);
    manualUpdateUi();
    uiEnStateUpdate();
    log.report(Kvaro::LogLevel::Info,
               tr("Открыт набор \"%1\"").arg(QDir::toNativeSeparators(path)));
    // As after a module change: the entries stay as the set has them, shown within the open
    // module's limits, and the log tells which.
    const SignalPlan::Plan plan = SignalPlan::make(panelValues(), devConfig->out().outInfo());
    if (!plan.limited.isEmpty())
        log.warning(tr("Значения набора ограничены пределами модуля: %1")
                        .arg(plan.limited.join(QStringLiteral("; "))));
    rememberSet(path);
    return true;
}

bool MainWindow::saveSetAs(const QString &path)
{
    QString why;
    if (!SignalSetFile::write(path, currentSignal(), why)) {
        Kvaro::Log::instance().warning(why);
        QMessageBox::warning(this, tr("Набор не сохранён"), why, QMessageBox::Ok);
        return false;
    }
    Kvaro::Log::instance().report(
        Kvaro::LogLevel::Info, tr("Набор сохранён в \"%1\"").arg(QDir::toNativeSeparators(path)));
    rememberSet(path);
    return true;
}

void MainWindow::createFileMenu()
{
    // First in the menu bar, before "Вид".
    fileMenu = new QMenu(tr("Файл"), this);
    menuBar()->insertMenu(menuBar()->actions().value(0), fileMenu);
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    QAction *open = fileMenu->addAction(tr("Открыть набор…"));
    open->setObjectName(QStringLiteral("actionOpenSet"));
    connect(open, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, tr("Открыть набор"), QString(), tr("Наборы сигналов (*.ini);;Все файлы (*)"));
        if (!path.isEmpty())
            openSet(path);
    });
    QAction *save = fileMenu->addAction(tr("Сохранить набор как…"));
    save->setObjectName(QStringLiteral("actionSaveSetAs"));
    connect(save, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            this, tr("Сохранить набор"), QString(), tr("Наборы сигналов (*.ini);;Все файлы (*)"));
        if (!path.isEmpty())
            saveSetAs(path);
    });
    fileMenu->addSeparator();
    updateRecentSets();
}

void MainWindow::rememberSet(const QString &path)
{
    QString why;
    if (!settingsFile->mayWrite(why))
        return; // the box at start and the close say why
    QSettings settings;
    const QString abs = QFileInfo(path).absoluteFilePath();
    WindowSettings::writeRecentSets(
        settings, WindowSettings::withRecentSet(WindowSettings::readRecentSets(settings), abs));
    updateRecentSets();
}

void MainWindow::updateRecentSets()
{
    qDeleteAll(recentSetActions);
    recentSetActions.clear();
    QSettings settings;
    const QStringList paths = WindowSettings::readRecentSets(settings);
    for (int i = 0; i < paths.size(); ++i) {
        const QString path = paths.at(i);
        QAction *a = fileMenu->addAction(
            QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(path).fileName()));
        a->setObjectName(QStringLiteral("recentSet%1").arg(i));
        a->setToolTip(QDir::toNativeSeparators(path));
        a->setData(path);
        connect(a, &QAction::triggered, this, [this, path] { openSet(path); });
        recentSetActions.append(a);
    }
}

void MainWindow::applyInOutParams()
{
    DeviceSettings::applyInOut(*devConfig, inOutConfig, ui->inputSigGroup->isChecked());
}

void MainWindow::uiInputSigToggled(bool on)
{
    if (!on)
        return;
    ui->echoEn->setChecked(false);
    uiEnStateUpdate();
}

bool MainWindow::event(QEvent *event)
{
    const bool done = QMainWindow::event(event);
    // An update request paints the window; after the first one come the preview's charts and
    // the input monitor's fixed-width font (a font of its own to look up, for a view that is
    // empty until the monitor runs).
    if (event->type() == QEvent::UpdateRequest && !m_painted) {
        m_painted = true;
        QTimer::singleShot(0, this, [this] {
            QFont mono = ui->inputSig->font();
            mono.setFamily(QStringLiteral("Monospace"));
            mono.setStyleHint(QFont::Monospace);
            ui->inputSig->setFont(mono);
            preview->ensureCharts();
            updatePreview();
        });
    }
    return done;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Accepted, the key is the list's: the list still picks the item (it does so on this
        // very event), and the window's Return shortcut does not fire. An open list's popup is
        // a window of its own whose parent is the combo box.
        const auto *w = qobject_cast<const QWidget *>(watched);
        const auto *box
            = w ? qobject_cast<const QComboBox *>(w->window()->parentWidget()) : nullptr;
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && box && box->window() == this)
            event->accept();
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Written before the module closes, so that nothing is lost when closing takes long or fails;
    // the preview's state before closing hides the docks.
    preview->stopSavingShown();
    saveSettings();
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
    // The module's own correction values cannot be read back while generation runs; the set-up
    // that follows stops generation first anyway, so stop it now.
    generation->stop();
    applyAfcParams();
    applyInOutParams();
    updatePreview(); // the data format sets the longest cycle
    // A running generation picks the new settings up.
    if (ui->SignalLed->isChecked())
        setSignals();
}

// The correction block goes to the module with the next configure; the on/off switch goes with
// the signal set-up.
void MainWindow::applyAfcParams()
{
    const QSharedPointer<Kvaro::VKM58> dev = curDev();
    if (!dev)
        return;
    Kvaro::Error err;
    DeviceSettings::applyAfc(*dev, afcConfig, err);
    if (!err.isSuccess())
        Kvaro::Log::instance().error(afcConfig.isManual
                                         ? tr("Ошибка записи настроек коррекции АЧХ модуля")
                                         : tr("Ошибка чтения настроек коррекции АЧХ модуля"),
                                     err, dev.data());
}

void MainWindow::saveDeviceConfig()
{
    if (!settingsWritable())
        return;
    QSettings settings;
    WindowSettings::writeDeviceConfig(settings, afcConfig, inOutConfig);
    checkSettingsWritten(settings);
}

void MainWindow::saveSettings()
{
    if (!settingsWritable())
        return;
    QSettings settings;
    WindowSettings::writeSignal(settings, currentSignal());
    WindowSettings::writeDeviceConfig(settings, afcConfig, inOutConfig);
    WindowSettings::writeServers(settings, m_servers);
    // What the program does not use is not carried from start to start.
    WindowSettings::dropUnused(settings);
    checkSettingsWritten(settings);
}

// Group "MainWindow" is only read: the window opens where it was placed by hand in the file, or
// at the defaults. A value that cannot be used is reported and replaced by the default; a size or
// place the screen cannot hold is fitted to the screen's available area (a huge size would cost a
// window buffer as large).
void MainWindow::restoreWindowGeometry(QSettings &settings)
{
    Kvaro::Log &log = Kvaro::Log::instance();
    const WindowSettings::Placement placement = WindowSettings::readPlacement(settings);
    if (placement.state && !restoreState(*placement.state)) {
        settings.beginGroup(QStringLiteral("MainWindow"));
        SettingsReader(settings).replaced(QStringLiteral("state"),
                                          QString::fromLatin1(placement.state->toHex().left(40)),
                                          tr("расположение по умолчанию"));
        settings.endGroup();
    }
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), fallbackSize);
    // At the first start the window takes the screen's free area, less what a window manager
    // adds around it, so that its frame fits too.
    const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const QSize frame(2 * border, titleBar + 2 * border);
    QSize size = placement.size.value_or(area.size() - frame);
    QPoint pos = placement.pos.value_or(area.topLeft());

    if (screen) {
        const QSize fittedSize = size.boundedTo(area.size());
        QPoint fittedPos(std::clamp(pos.x(), area.left(),
                                    std::max(area.left(), area.right() + 1 - fittedSize.width())),
                         std::clamp(pos.y(), area.top(),
                                    std::max(area.top(), area.bottom() + 1 - fittedSize.height())));
        if (fittedSize != size || fittedPos != pos) {
            log.warning(tr("Окно %1 x %2 в точке (%3, %4) из файла настроек не помещается на "
                           "экране, оно уменьшено или сдвинуто")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(pos.x())
                            .arg(pos.y()));
            size = fittedSize;
            pos = fittedPos;
        }
    }
    resize(size);
    move(pos);
}
