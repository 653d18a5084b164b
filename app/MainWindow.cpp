#include "app/MainWindow.h"

#include "ui_MainWindow.h"

#include "app/ConfigDialog.h"
#include "app/PreviewDock.h"
#include "app/RunStatusLine.h"
#include "app/WaitDialog.h"
#include "app/monitor/InputMonitor.h"
#include "app/plan/SignalPlan.h"
#include "app/run/GenerationController.h"
#include "app/settings/WindowSettings.h"
#include "kvaro/core/StdErrors.h"
#include "kvaro/log/Log.h"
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

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {
const QSize defaultWindowSize(800, 600);
const QPoint defaultWindowPos(0, 0);
// Digital input base rate of the module, bits a second per input.
const double inBaseFreqHz = 9216000.0;
} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::MainWindow>())
{
    Kvaro::Log &log = Kvaro::Log::instance();

    ui->setupUi(this);

    // The title is not translated: it names the program and its version.
    setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(" - ")
                   + QCoreApplication::applicationVersion());

    connect(ui->resetButton, &QPushButton::pressed, this, &MainWindow::reset);

    // Log view: the dock takes the panel over as its child.
    addDockWidget(Qt::BottomDockWidgetArea, new Kvaro::LogPanel());
    preview = new PreviewDock(this);
    addDockWidget(Qt::RightDockWidgetArea, preview);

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
    log.report(Kvaro::LogLevel::Detail,
               tr("Файл настроек") + QLatin1Char(' ') + settings.fileName());

    restoreWindowGeometry(settings);
    preview->restoreShown();
    // The window has no menu bar: the dock is shown again from this button in the status bar.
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

    setManualUi();
    fillGeneralBoxes();

    loadSignalSettings();

    moduleSelection = new VKMModuleSelectionUI(
        QStringList{Kvaro::VKM58TypeInfo::defaultInfo()->deviceTypeName()}, ui->vkm58_crate,
        ui->vkm58_slot, this, QStringLiteral("lastModule"));
    connect(moduleSelection, &VKMModuleSelectionUI::beforeModuleChange, this,
            &MainWindow::onBeforeModuleChanged);
    connect(moduleSelection, &VKMModuleSelectionUI::moduleChanged, this,
            &MainWindow::onModuleChanged);

    connect(ui->dacFreqManualEn, &QCheckBox::stateChanged, this, &MainWindow::manualUpdateUi);
    connect(ui->dacModeBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::manualUpdateUi);

    connect(ui->cfgButton, &QPushButton::clicked, this, &MainWindow::showConfigDialog);

    // Return anywhere in the window sets the signal, like "setSigButton".
    addAction(ui->actionSetSignal);
    connect(ui->actionSetSignal, &QAction::triggered, this, &MainWindow::onSetSigButtonClicked);
    connect(ui->setSigButton, &QPushButton::clicked, this, &MainWindow::onSetSigButtonClicked);

    manualConnectSignals(true);

    // The preview follows every value that changes what would be played.
    connect(ui->dacModeBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::updatePreview);
    connect(ui->dacFreqStd, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::updatePreview);
    connect(ui->dacFreqManualEn, &QCheckBox::stateChanged, this, &MainWindow::updatePreview);
    connect(ui->digSigGroup, &QGroupBox::toggled, this, &MainWindow::updatePreview);
    connect(ui->digSinglePulseCheck, &QCheckBox::stateChanged, this, &MainWindow::updatePreview);
    for (QDoubleSpinBox *box : {ui->dacFreqManual, ui->digPeriod, ui->digPulseTime, ui->digDelay})
        connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                &MainWindow::updatePreview);
    for (QDoubleSpinBox *ChUi::*box :
         {&ChUi::amp, &ChUi::offs, &ChUi::freq, &ChUi::pha, &ChUi::duty})
        connect(allChUi.*box, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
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
        generation->setDevice(dev);
        applyAfcParams();
        applyInOutParams();
    } else {
        ui->vkm58_serial->clear();
        ui->vkm58_modification->clear();
        ui->vkm58_verPLD->clear();
        ui->vkm58_verFPGA->clear();
    }
    manualUpdateUiDev();
}

MainWindow::ChUi MainWindow::createChannelUi(QGridLayout *layout, const QString &label, int row,
                                             bool allChannels)
{
    QWidget *parent = layout->parentWidget();
    ChUi r;
    r.en = new QCheckBox(label, parent);
    r.en->setMaximumWidth(150);

    r.sigType = new QComboBox(parent);
    // The item data says what an item means; the text is only shown.
    for (const SignalPlan::SignalChoice &c : SignalPlan::SignalChoice::all())
        r.sigType->addItem(signalItemText(c), c.code());
    r.sigType->setCurrentIndex(0);

    r.range = new QComboBox(parent);
    r.range->addItem(QStringLiteral("1:1"));
    r.range->addItem(QStringLiteral("1:10"));
    r.range->setCurrentIndex(0);

    auto *ampBox = new QWidget(parent);
    auto *ampLayout = new QHBoxLayout(ampBox);
    ampLayout->setContentsMargins(0, 0, 0, 0);
    r.amp = new QDoubleSpinBox(ampBox);
    r.ampType = new QComboBox(ampBox);
    r.ampType->addItem(tr("Пик"), false);
    r.ampType->addItem(QStringLiteral("RMS"), true);
    r.ampType->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ampLayout->addWidget(r.amp);
    ampLayout->addWidget(r.ampType);

    r.offs = new QDoubleSpinBox(parent);
    r.freq = new QDoubleSpinBox(parent);
    r.pha = new QDoubleSpinBox(parent);
    r.duty = new QDoubleSpinBox(parent);

    const auto setUp = [allChannels](QDoubleSpinBox *box, const QString &suffix, int decimals,
                                     double minVal, double maxVal, double value, bool groups) {
        box->setSuffix(suffix);
        box->setDecimals(decimals);
        box->setRange(minVal, maxVal);
        box->setValue(value);
        box->setGroupSeparatorShown(groups);
        box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        box->setSpecialValueText(allChannels ? QStringLiteral("-") : QString());
    };
    setUp(r.amp, tr(" мВ"), 3, -10000, 20000, 0, true);
    setUp(r.offs, tr(" мВ"), 3, -10000, 20000, 0, true);
    setUp(r.freq, tr(" Гц"), 2, 0, 500000, 19200, true);
    r.freq->setMinimumWidth(150);
    setUp(r.pha, tr(" °"), 2, -360, 360, 0, false);
    r.pha->setMinimumWidth(100);
    setUp(r.duty, QString(), 3, 1, 10000, 2, false);

    layout->addWidget(r.en, row, 0);
    layout->addWidget(r.sigType, row, 1);
    layout->addWidget(ampBox, row, 2);
    layout->addWidget(r.offs, row, 3);
    layout->addWidget(r.freq, row, 4);
    layout->addWidget(r.pha, row, 5);
    layout->addWidget(r.duty, row, 6);
    layout->addWidget(r.range, row, 7);
    return r;
}

void MainWindow::setManualUi()
{
    for (int i = 1; i <= ChannelPanel::rowCount; ++i)
        chUi.append(createChannelUi(ui->ChannelSetLayout, tr("Канал %1").arg(i), i, false));
    ui->ChannelSetLayout->setRowMinimumHeight(ChannelPanel::rowCount + 1, 20);
    allChUi
        = createChannelUi(ui->ChannelSetLayout, tr("Все каналы"), ChannelPanel::rowCount + 2, true);

    connect(allChUi.en, &QCheckBox::stateChanged, this, &MainWindow::allChEnChanged);
    connect(allChUi.freq, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &MainWindow::allChFreqValChanged);
    connect(allChUi.pha, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &MainWindow::allChPhaValChanged);
    connect(allChUi.duty, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &MainWindow::allChDutyValChanged);
    connect(allChUi.amp, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &MainWindow::allChAmpValChanged);
    connect(allChUi.offs, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &MainWindow::allChOffsValChanged);
    connect(allChUi.sigType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::allChSigTypeChanged);
    connect(allChUi.range, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::allChRangeChanged);
    connect(allChUi.ampType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::allChAmpTypeChanged);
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
    return info ? std::clamp(info->outDacChannelsCnt(), 0, int(chUi.size())) : 0;
}

QString MainWindow::signalItemText(const SignalPlan::SignalChoice &c)
{
    switch (c.wave) {
    case ChannelPanel::Waveform::Constant:
        return Kvaro::AnalogSignalConst::instance()->displayName();
    case ChannelPanel::Waveform::Pulse:
        return Kvaro::AnalogSignalPulse::instance()->displayName();
    case ChannelPanel::Waveform::Sine:
        return Kvaro::AnalogSignalSin::instance()->displayName();
    case ChannelPanel::Waveform::HardGen:
        return tr("Ариф.")
               + QStringLiteral("%1_%2").arg(c.gen + 1).arg(c.cos ? QStringLiteral("COS")
                                                                  : QStringLiteral("SIN"));
    case ChannelPanel::Waveform::Other:
        break;
    }
    return QString();
}

SignalPlan::SignalChoice MainWindow::choiceOf(const ChUi &row)
{
    bool ok = false;
    const int code = row.sigType->currentData().toInt(&ok);
    return SignalPlan::SignalChoice::fromCode(ok ? code : -1);
}

ChannelPanel::Waveform MainWindow::waveformOf(const ChUi &row) const
{
    return choiceOf(row).wave;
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
    for (const ChUi &r : chUi) {
        SignalPlan::ChannelEntry e;
        e.enabled = r.en->checkState() != Qt::Unchecked;
        e.signal = choiceOf(r);
        e.ampMv = r.amp->value();
        e.rms = r.ampType->currentData().toBool();
        e.offsMv = r.offs->value();
        e.freqHz = r.freq->value();
        e.phaDeg = r.pha->value();
        e.duty = r.duty->value();
        e.range = r.range->currentIndex();
        v.channels.append(e);
    }
    v.dig.enabled = ui->digSigGroup->isChecked();
    v.dig.periodUs = ui->digPeriod->value();
    v.dig.pulseUs = ui->digPulseTime->value();
    v.dig.delayUs = ui->digDelay->value();
    v.dig.singlePulse = ui->digSinglePulseCheck->isChecked();
    return v;
}

void MainWindow::manualConnectSignals(bool connectRows)
{
    for (const ChUi &r : qAsConst(chUi)) {
        if (connectRows) {
            connect(r.en, &QCheckBox::stateChanged, this, &MainWindow::manualUpdateUi);
            for (QDoubleSpinBox *box : {r.amp, r.offs, r.freq, r.pha, r.duty})
                connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                        &MainWindow::manualUpdateUi);
            connect(r.sigType, qOverload<int>(&QComboBox::currentIndexChanged), this,
                    &MainWindow::manualUpdateUi);
            connect(r.ampType, qOverload<int>(&QComboBox::currentIndexChanged), this,
                    &MainWindow::manualUpdateUi);
            connect(r.range, qOverload<int>(&QComboBox::currentIndexChanged), this,
                    &MainWindow::rangeChanged);
        } else {
            disconnect(r.en, nullptr, this, nullptr);
            for (QDoubleSpinBox *box : {r.amp, r.offs, r.freq, r.pha, r.duty})
                disconnect(box, nullptr, this, nullptr);
            disconnect(r.sigType, nullptr, this, nullptr);
            disconnect(r.ampType, nullptr, this, nullptr);
            disconnect(r.range, nullptr, this, nullptr);
        }
    }
}

void MainWindow::manualUpdateUi()
{
    using namespace ChannelPanel;
    const QObject *src = sender();
    const bool manualRate = ui->dacFreqManualEn->isChecked();
    ui->dacFreqStd->setVisible(!manualRate);
    ui->dacFreqManual->setVisible(manualRate);

    const Kvaro::DevOutInfo *info = devConfig->out().outInfo();
    const SignalPlan::PanelValues panel = panelValues();
    QVector<RowValues> values;
    QVector<Limits> limits;
    for (int i = 0; i < chUi.size(); ++i) {
        const ChUi &r = chUi.at(i);
        const Waveform w = waveformOf(r);
        const bool rms = r.ampType->currentData().toBool();
        const Limits lim = SignalPlan::channelLimits(info, i, panel.channels.at(i)).values;
        double amp = r.amp->value();
        bool writeAmp = false;
        if (isSineLike(w)) {
            if (src == r.ampType && r.ampType->currentIndex() >= 0) {
                amp = convertAmplitude(amp, rms);
                writeAmp = true;
            }
            followGenerator(i, src);
        }
        // The limits and the converted value are the panel's own doing: no update of their own.
        {
            const QSignalBlocker blockAmp(r.amp);
            const QSignalBlocker blockOffs(r.offs);
            r.amp->setMaximum(lim.maxVal);
            r.amp->setMinimum(lim.minVal);
            if (writeAmp)
                r.amp->setValue(amp);
            r.offs->setMaximum(lim.maxVal);
            r.offs->setMinimum(lim.minVal);
        }
        values.append(rowValues(r));
        limits.append(lim);
    }

    // The "Все каналы" row shows the aggregate; writing it must not write the rows back.
    const Limits all = coveringLimits(limits);
    {
        const QSignalBlocker b1(allChUi.en), b2(allChUi.amp), b3(allChUi.offs), b4(allChUi.freq),
            b5(allChUi.pha), b6(allChUi.duty), b7(allChUi.sigType), b8(allChUi.range),
            b9(allChUi.ampType);
        allChUi.amp->setRange(all.minVal - 0.00001, all.maxVal);
        allChUi.offs->setRange(all.minVal - 0.00001, all.maxVal);
        RowValues dash;
        dash.amp = allChUi.amp->minimum();
        dash.offs = allChUi.offs->minimum();
        dash.freq = allChUi.freq->minimum();
        dash.pha = allChUi.pha->minimum();
        dash.duty = allChUi.duty->minimum();
        const RowValues agg = aggregate(values, dash);
        allChUi.en->setTristate(agg.enabled == Qt::PartiallyChecked);
        allChUi.en->setCheckState(agg.enabled);
        allChUi.freq->setValue(agg.freq);
        allChUi.pha->setValue(agg.pha);
        allChUi.duty->setValue(agg.duty);
        allChUi.amp->setValue(agg.amp);
        allChUi.offs->setValue(agg.offs);
        allChUi.sigType->setCurrentIndex(agg.type);
        allChUi.range->setCurrentIndex(agg.range);
        allChUi.ampType->setCurrentIndex(agg.ampType);
    }

    for (int i = 0; i < chUi.size(); ++i)
        manualUpdateChUi(i);
    manualUpdateChUi(-1);

    ui->digSinglePulseCheck->setEnabled(streamMode());
    updatePreview();
}

void MainWindow::updatePreview()
{
    if (!preview)
        return;
    const QSharedPointer<Kvaro::VKM58> dev = curDev();
    // The signals as set-up builds them.
    const SignalPlan::Plan plan = SignalPlan::make(panelValues(), devConfig->out().outInfo());
    SignalPreview::Request req = plan.previewRequest();
    req.hardGenFreq = &Kvaro::VKM58::hardGenRealFreq;
    // The longest cycle as the module will count it: its page, and the data format chosen.
    if (dev)
        req.pageWords = dev->moduleRecord()->info.pageWords;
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

// Channels of one hardware sine generator share its frequency and phase: a change of one row's
// frequency or phase goes to the other enabled rows of that generator, and a row that joins a
// generator takes them from the first such row.
void MainWindow::followGenerator(int row, const QObject *src)
{
    const ChUi &r = chUi.at(row);
    const SignalPlan::SignalChoice choice = choiceOf(r);
    if (choice.wave != ChannelPanel::Waveform::HardGen)
        return;
    const auto onSameGen = [&](int j) {
        const SignalPlan::SignalChoice other = choiceOf(chUi.at(j));
        return j != row && other.wave == ChannelPanel::Waveform::HardGen && other.gen == choice.gen
               && chUi.at(j).en->checkState() != Qt::Unchecked;
    };
    const auto copy = [](QDoubleSpinBox *to, double value) {
        const QSignalBlocker block(to);
        to->setValue(value);
    };
    if (src == r.freq || src == r.pha) {
        for (int j = 0; j < chUi.size(); ++j) {
            if (!onSameGen(j))
                continue;
            if (src == r.freq)
                copy(chUi.at(j).freq, r.freq->value());
            else
                copy(chUi.at(j).pha, r.pha->value());
        }
    } else if (src == r.sigType || src == r.en) {
        for (int j = 0; j < chUi.size(); ++j) {
            if (onSameGen(j)) {
                copy(r.freq, chUi.at(j).freq->value());
                copy(r.pha, chUi.at(j).pha->value());
                break;
            }
        }
    }
}

ChannelPanel::RowValues MainWindow::rowValues(const ChUi &r)
{
    ChannelPanel::RowValues v;
    v.enabled = r.en->checkState();
    v.amp = r.amp->value();
    v.offs = r.offs->value();
    v.freq = r.freq->value();
    v.pha = r.pha->value();
    v.duty = r.duty->value();
    v.type = r.sigType->currentIndex();
    v.range = r.range->currentIndex();
    v.ampType = r.ampType->currentIndex();
    return v;
}

void MainWindow::manualUpdateChUi(int row)
{
    if (row >= chUi.size())
        return;
    const ChUi &r = row < 0 ? allChUi : chUi.at(row);
    const ChannelPanel::RowEnables e = ChannelPanel::rowEnables(
        row >= dacChannelsCnt(), r.en->checkState() != Qt::Unchecked, waveformOf(r));
    r.en->setEnabled(e.enable);
    r.sigType->setEnabled(e.type);
    r.range->setEnabled(e.type);
    r.amp->setEnabled(e.amp);
    r.ampType->setEnabled(e.ampType);
    r.offs->setEnabled(e.offs);
    r.freq->setEnabled(e.freq);
    r.pha->setEnabled(e.pha);
    r.duty->setEnabled(e.duty);
}

void MainWindow::manualUpdateUiDev()
{
    const QSharedPointer<Kvaro::VKM58> dev = curDev();
    ui->setSigButton->setEnabled(dev && dev->isOpened());
    const double fmax = devConfig->out().outSyncGenFreq() * 0.5;
    for (const ChUi &r : qAsConst(chUi))
        r.freq->setRange(0, fmax);
    allChUi.freq->setRange(0, fmax);
    manualUpdateUi();
}

void MainWindow::rangeChanged(int index)
{
    const auto *box = qobject_cast<const QComboBox *>(sender());
    if (box && index >= 0) {
        const int count = dacChannelsCnt();
        for (int ch = 0; ch < count; ++ch) {
            if (chUi.at(ch).range == box)
                devConfig->out().outDacSetChRangeNum(ch, index);
        }
    }
    manualUpdateUi();
}

void MainWindow::allChEnChanged(int state)
{
    if (state != Qt::PartiallyChecked) {
        manualConnectSignals(false);
        for (const ChUi &r : qAsConst(chUi))
            r.en->setCheckState(Qt::CheckState(state));
        manualConnectSignals(true);
    }
    manualUpdateUi();
}

void MainWindow::allChSigTypeChanged(int index)
{
    if (index >= 0) {
        manualConnectSignals(false);
        for (const ChUi &r : qAsConst(chUi))
            r.sigType->setCurrentIndex(index);
        manualConnectSignals(true);
    }
    manualUpdateUi();
}

void MainWindow::allChAmpTypeChanged(int index)
{
    if (index < 0)
        return;
    manualConnectSignals(false);
    for (const ChUi &r : qAsConst(chUi))
        r.ampType->setCurrentIndex(index);
    manualConnectSignals(true);
    manualUpdateUi();
}

void MainWindow::allChRangeChanged(int index)
{
    if (index >= 0) {
        manualConnectSignals(false);
        for (int ch = 0; ch < chUi.size(); ++ch) {
            chUi.at(ch).range->setCurrentIndex(index);
            devConfig->out().outDacSetChRangeNum(ch, index);
        }
        manualConnectSignals(true);
    }
    manualUpdateUi();
}

void MainWindow::setAllRows(QDoubleSpinBox *ChUi::*box, double value)
{
    // The "-" value (the box's minimum) only says that the rows differ.
    if (value == (allChUi.*box)->minimum())
        return;
    manualConnectSignals(false);
    for (const ChUi &r : qAsConst(chUi))
        (r.*box)->setValue(value);
    manualConnectSignals(true);
}

void MainWindow::allChAmpValChanged(double value)
{
    setAllRows(&ChUi::amp, value);
}

void MainWindow::allChOffsValChanged(double value)
{
    setAllRows(&ChUi::offs, value);
}

void MainWindow::allChFreqValChanged(double value)
{
    setAllRows(&ChUi::freq, value);
}

void MainWindow::allChPhaValChanged(double value)
{
    setAllRows(&ChUi::pha, value);
}

void MainWindow::allChDutyValChanged(double value)
{
    setAllRows(&ChUi::duty, value);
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
    const SignalPlan::Plan plan = SignalPlan::make(panel, devConfig->out().outInfo());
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
    for (int ch = 0; ch < chUi.size() && ch < dacChannelsCnt(); ++ch) {
        if (!out.outDacChSyncModeEnabled(ch) || !out.outSyncDacChEnabled(ch))
            continue;
        const QSharedPointer<Kvaro::SignalConfig> sig = dev.outSyncDacGenSignalMutable(ch);
        if (sig && sig->signalFreq() > 0) {
            const QSignalBlocker block(chUi.at(ch).freq);
            chUi.at(ch).freq->setValue(sig->realSignalFreq());
        }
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

void MainWindow::onGenerationError(const Kvaro::Error &err)
{
    monitor->stop();
    ui->SignalLed->setChecked(false);
    ui->cycleInfo->setText(QString());
    Kvaro::Log::instance().error(
        tr("Генерация остановлена из-за ошибки %1: %2").arg(err.code()).arg(err.msg()), err);
}

void MainWindow::saveSignalSettings()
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
    for (const ChUi &r : qAsConst(chUi)) {
        WindowSettings::Signal::Channel c;
        c.en = r.en->isChecked();
        c.amp = r.amp->value() / 1000;
        c.rms = r.ampType->currentData().toBool();
        c.offs = r.offs->value() / 1000;
        c.freq = r.freq->value();
        c.pha = r.pha->value();
        c.duty = r.duty->value();
        c.type = r.sigType->currentIndex();
        c.range = r.range->currentIndex();
        s.channels.append(c);
    }
    s.digEn = ui->digSigGroup->isChecked();
    s.digPeriod = ui->digPeriod->value();
    s.digDelay = ui->digDelay->value();
    s.digPulseTime = ui->digPulseTime->value();
    s.digSinglePulse = ui->digSinglePulseCheck->isChecked();
    s.inputEn = ui->inputSigGroup->isChecked();
    QSettings settings;
    WindowSettings::writeSignal(settings, s);
}

WindowSettings::SignalBounds MainWindow::signalBounds() const
{
    const auto range = [](const QDoubleSpinBox *box, double scale = 1) {
        return WindowSettings::SignalBounds::Range{box->minimum() / scale, box->maximum() / scale};
    };
    WindowSettings::SignalBounds b;
    b.rows = int(chUi.size());
    b.manualRate = range(ui->dacFreqManual);
    b.stdRates = ui->dacFreqStd->count();
    b.modes = ui->dacModeBox->count();
    b.startModes = ui->syncStartMode->count();
    b.slaveSources = ui->slaveSyncSrc->count();
    b.echoBufMs = {double(ui->echoBufSigTime->minimum()), double(ui->echoBufSigTime->maximum())};
    if (!chUi.isEmpty()) {
        const ChUi &r = chUi.first();
        b.ampV = range(r.amp, 1000);
        b.offsV = range(r.offs, 1000);
        b.freq = range(r.freq);
        b.pha = range(r.pha);
        b.duty = range(r.duty);
        b.types = r.sigType->count();
        b.ranges = r.range->count();
    }
    b.digPeriod = range(ui->digPeriod);
    b.digDelay = range(ui->digDelay);
    b.digPulseTime = range(ui->digPulseTime);
    return b;
}

// A hand-edited file loads to usable widgets: what cannot be used is reported and left alone.
void MainWindow::loadSignalSettings()
{
    QSettings settings;
    const WindowSettings::Signal s = WindowSettings::readSignal(settings, signalBounds());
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

    for (int i = 0; i < chUi.size() && i < s.channels.size(); ++i) {
        const ChUi &r = chUi.at(i);
        const WindowSettings::Signal::Channel &c = s.channels.at(i);
        r.en->setChecked(c.en);
        setValue(r.amp, c.amp, 1000);
        if (c.rms)
            r.ampType->setCurrentIndex(r.ampType->findData(*c.rms));
        setValue(r.offs, c.offs, 1000);
        setValue(r.freq, c.freq);
        setValue(r.pha, c.pha);
        setValue(r.duty, c.duty);
        setIndex(r.sigType, c.type);
        if (c.range) {
            r.range->setCurrentIndex(*c.range);
            devConfig->out().outDacSetChRangeNum(i, *c.range);
        }
    }

    ui->digSigGroup->setChecked(s.digEn);
    setValue(ui->digPeriod, s.digPeriod);
    setValue(ui->digDelay, s.digDelay);
    setValue(ui->digPulseTime, s.digPulseTime);
    ui->digSinglePulseCheck->setChecked(s.digSinglePulse);
    ui->inputSigGroup->setChecked(s.inputEn);
}

void MainWindow::applyInOutParams()
{
    using Mode = Kvaro::VKM58InConfig::InMode;
    Kvaro::VKM58InConfig &in = devConfig->in();
    const int divPow = inOutConfig.inDivPow();
    if (ui->inputSigGroup->isChecked()) {
        switch (inOutConfig.inMode) {
        case 0:
            in.inSetMode(Mode::Echo);
            break;
        case 1:
            in.inSetMode(Mode::DI1);
            in.inSetDivPow(divPow);
            break;
        case 2:
            in.inSetMode(Mode::DI2);
            in.inSetDivPow(divPow);
            break;
        case 3:
            // Both inputs need a divider of at least 2, as the configuration dialog offers them.
            in.inSetMode(Mode::DI2DI1);
            in.inSetDivPow(std::max(1, divPow));
            break;
        default:
            break;
        }
    } else {
        in.inSetMode(Mode::Disabled);
    }
    using Format = Kvaro::VKM58OutConfig::OutDataFormat;
    if (inOutConfig.outFormat == 0)
        devConfig->out().outDacSetDataFormat(Format::Fmt20);
    else if (inOutConfig.outFormat == 1)
        devConfig->out().outDacSetDataFormat(Format::Fmt24);
}

void MainWindow::uiInputSigToggled(bool on)
{
    if (!on)
        return;
    ui->echoEn->setChecked(false);
    uiEnStateUpdate();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Written before the module closes, so that nothing is lost when closing takes long or fails;
    // the preview's state before closing hides the docks.
    preview->stopSavingShown();
    saveSignalSettings();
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
    generation->stop();
    applyAfcParams();
    applyInOutParams();
    updatePreview(); // the data format sets the longest cycle
    // A running generation picks the new settings up.
    if (ui->SignalLed->isChecked())
        setSignals();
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
    WindowSettings::writeDeviceConfig(settings, afcConfig, inOutConfig);
}

// Group "MainWindow" is only read: the window opens where it was placed by hand in the file, or
// at the defaults. A value that cannot be used is reported and replaced by the default; a size or
// place the screen cannot hold is fitted to the screen's available area (a huge size would cost a
// window buffer as large).
void MainWindow::restoreWindowGeometry(QSettings &settings)
{
    Kvaro::Log &log = Kvaro::Log::instance();
    const WindowSettings::Placement placement = WindowSettings::readPlacement(settings);
    if (placement.state && !restoreState(*placement.state))
        log.warning(tr("Неверное значение \"%1\" в группе \"MainWindow\" файла настроек, "
                       "использовано значение по умолчанию")
                        .arg(QStringLiteral("state")));
    QSize size = placement.size.value_or(defaultWindowSize);
    QPoint pos = placement.pos.value_or(defaultWindowPos);

    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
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
