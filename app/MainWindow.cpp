#include "app/MainWindow.h"

#include "ui_MainWindow.h"

#include "app/ConfigDialog.h"
#include "app/PreviewDock.h"
#include "app/RunStatusLine.h"
#include "app/SettingsReader.h"
#include "app/WaitDialog.h"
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
// The module API's code for a signal set-up it cannot play (pulse delay, generator use).
const int signalRefusedCode = -10208;
// Values a second the computer can stream to the module: rate times program-computed channels.
const double maxStreamValuesPerS = 500000;
const unsigned slaveStartPollMs = 50;
// The input monitor reads every monitorIntervalMs what has arrived, in blocks of
// monitorBlockWords, at most monitorMaxBlocks a tick: 20 ms of echo at 192 kHz are 3840 words.
const int monitorIntervalMs = 20;
const int monitorBlockWords = 16384;
const int monitorMaxBlocks = 64;
// Digital input base rate of the module, bits a second per input.
const double inBaseFreqHz = 9216000.0;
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
        runStatus->start([this] {
            RunStatus st;
            const QSharedPointer<Kvaro::VKM58> dev = curDev();
            Kvaro::DevOutSync *sync = dev ? dev->devOutSync() : nullptr;
            const Kvaro::DevOutSyncConfig *cfg = sync ? sync->outSyncConfig() : nullptr;
            if (!cfg)
                return st;
            st.running = sync->outSyncGenRunning();
            st.stream = cfg->outSyncRamMode() == Kvaro::DevOutSyncConfig::OutSyncRamMode::Stream;
            st.genFreqHz = cfg->outSyncGenFreq();
            st.cycleSize = st.stream ? 0 : sync->outSyncCycleSize();
            TVKM58_STATUS mod;
            if (st.stream && dev->lastModuleStatus(mod)) {
                st.moduleKnown = true;
                st.fifoFill = mod.fifoFill;
                st.underflows = mod.underflows;
            }
            return st;
        });
    });

    connect(ui->dacModeBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::uiEnStateUpdate);
    connect(ui->syncStartMode, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::uiEnStateUpdate);
    connect(ui->echoEn, &QCheckBox::stateChanged, this, &MainWindow::uiEnStateUpdate);

    connect(ui->inputSigGroup, &QGroupBox::toggled, this, &MainWindow::uiInputSigToggled);

    uiEnStateUpdate();

    connect(readTimer.get(), &QTimer::timeout, this, &MainWindow::readData);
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
        ++m_runSerial;
        disconnect(m_statusConn);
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
        trackGenerationErrors(dev.data());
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

void MainWindow::trackGenerationErrors(Kvaro::VKM58 *dev)
{
    disconnect(m_statusConn);
    // The tracker may report inside a device call (a stop that returns the worker's error): the
    // report is only queued here, tagged with its run, and handled from the event loop.
    m_statusConn = connect(
        dev->outSyncStatusTracker(), &Kvaro::DevOutSyncStatusTracker::errorOccured, this,
        [this](const Kvaro::Error &err) {
            const quint64 run = m_runSerial;
            QMetaObject::invokeMethod(
                this, [this, run, err] { onGenerationError(run, err); }, Qt::QueuedConnection);
        });
}

MainWindow::ChUi MainWindow::createChannelUi(QGridLayout *layout, const QString &label, int row,
                                             bool allChannels)
{
    QWidget *parent = layout->parentWidget();
    ChUi r;
    r.en = new QCheckBox(label, parent);
    r.en->setMaximumWidth(150);

    r.sigType = new QComboBox(parent);
    r.sigType->addItem(Kvaro::AnalogSignalConst::instance()->displayName());
    r.sigType->addItem(Kvaro::AnalogSignalPulse::instance()->displayName());
    r.sigType->addItem(Kvaro::AnalogSignalSin::instance()->displayName());
    r.sigType->addItems(ChannelPanel::hardGenItems(tr("Ариф.")));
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

ChannelPanel::Waveform MainWindow::waveformOf(const ChUi &row) const
{
    return ChannelPanel::waveformOf(row.sigType->currentText(),
                                    Kvaro::AnalogSignalConst::instance()->displayName(),
                                    Kvaro::AnalogSignalPulse::instance()->displayName(),
                                    Kvaro::AnalogSignalSin::instance()->displayName());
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

    const Kvaro::VKM58OutConfig &out = devConfig->out();
    QVector<RowValues> values;
    QVector<Limits> limits;
    for (int i = 0; i < chUi.size(); ++i) {
        const ChUi &r = chUi.at(i);
        const Waveform w = waveformOf(r);
        const bool rms = r.ampType->currentData().toBool();
        const Limits lim
            = rowLimits(out.outDacChRangeMinVal(i), out.outDacChRangeMaxVal(i), isSineLike(w), rms);
        double amp = r.amp->value();
        bool writeAmp = false;
        if (isSineLike(w)) {
            if (src == r.ampType) {
                if (r.ampType->currentText() == tr("Пик")) {
                    amp = convertAmplitude(amp, false);
                    writeAmp = true;
                } else if (r.ampType->currentText() == QLatin1String("RMS")) {
                    amp = convertAmplitude(amp, true);
                    writeAmp = true;
                }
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

    ui->digSinglePulseCheck->setEnabled(ui->dacModeBox->currentIndex() == 0);
    updatePreview();
}

void MainWindow::updatePreview()
{
    using namespace ChannelPanel;
    if (!preview)
        return;
    SignalPreview::Request req;
    const bool stream = ui->dacModeBox->currentIndex() == 0;
    req.cycleMode = !stream;
    req.genFreqHz
        = ui->dacFreqManualEn->isChecked()
              ? ui->dacFreqManual->value()
              : Kvaro::VKM58OutConfig::typeStdGenFreqVal(
                  Kvaro::VKM58OutConfig::OutStdGenFreq(ui->dacFreqStd->currentData().toInt()));
    req.hardGenFreq = &Kvaro::VKM58::hardGenRealFreq;
    const QSharedPointer<Kvaro::VKM58> dev = curDev();
    const Kvaro::DevOutDacConverter *convs = dev ? dev->devOutDacConverter() : nullptr;
    // The longest cycle as the module will count it: its page, and the data format chosen.
    if (dev)
        req.pageWords = dev->moduleRecord()->info.pageWords;
    if (devConfig->out().outDacDataFormat() == Kvaro::VKM58OutConfig::OutDataFormat::Fmt20)
        req.wordsPerValue = 1;
    // The signals as set-up builds them.
    const int dacCnt = dacChannelsCnt();
    for (int i = 0; i < chUi.size() && i < dacCnt; ++i) {
        const ChUi &r = chUi.at(i);
        if (r.en->checkState() == Qt::Unchecked)
            continue;
        const double a = r.amp->value() / 1000;
        const double o = r.offs->value() / 1000;
        const double f = r.freq->value();
        const double p = r.pha->value();
        const double peak = r.ampType->currentData().toBool() ? a * sqrt2 : a;
        SignalPreview::ChannelInput in;
        in.channel = i;
        switch (waveformOf(r)) {
        case Waveform::Constant:
            in.signal.reset(new Kvaro::AnalogSignalConstConfig(o));
            break;
        case Waveform::Pulse:
            in.signal.reset(
                new Kvaro::AnalogSignalPulseConfig(o + a, o - a, f, 1 / r.duty->value(), p / 360));
            break;
        default:
            in.hardGen = waveformOf(r) != Waveform::Sine;
            in.signal.reset(new Kvaro::AnalogSignalSinConfig(peak, o, f, p * M_PI / 180));
            break;
        }
        // The program corrects the values it computes; a hardware generator converts its own.
        if (!in.hardGen && convs && convs->outDacHasConverter(i))
            in.converter.reset(convs->outDacConverter(i)->clone());
        req.dac.append(in);
    }
    const Kvaro::DevOutInfo *outInfo = devConfig->out().outInfo();
    req.digLines = outInfo ? outInfo->outDigChannelsCnt() : 0;
    if (ui->digSigGroup->isChecked()) {
        const double periodS = ui->digPeriod->value() / 1e6;
        const double pulseS = ui->digPulseTime->value() / 1e6;
        const double delayS = ui->digDelay->value() / 1e6;
        if (stream && ui->digSinglePulseCheck->isChecked())
            req.digSignal.reset(new Kvaro::DiscreteSignalSinglePulseBurstConfig(
                1 / periodS, pulseS / periodS, 2 * M_PI * delayS / periodS, 1));
        else
            req.digSignal.reset(new Kvaro::DiscreteSignalPulseConfig(1 / periodS, pulseS / periodS,
                                                                     2 * M_PI * delayS / periodS));
    }
    preview->setRequest(req);
}

// Channels of one hardware sine generator share its frequency and phase: a change of one row's
// frequency or phase goes to the other enabled rows of that generator, and a row that joins a
// generator takes them from the first such row.
void MainWindow::followGenerator(int row, const QObject *src)
{
    const ChUi &r = chUi.at(row);
    const int gen = ChannelPanel::hardGenDigit(r.sigType->currentText());
    if (gen < 0)
        return;
    const QRegularExpression sameGen(QStringLiteral("^Ариф.%1_(COS|SIN)$").arg(gen));
    const auto onSameGen = [&](int j) {
        return j != row && sameGen.match(chUi.at(j).sigType->currentText()).hasMatch()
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
    const bool stream = ui->dacModeBox->currentIndex() == 0;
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
    using namespace ChannelPanel;
    const int mode = ui->dacModeBox->currentIndex();
    const bool stream = mode == 0;
    const bool singlePulse = stream && ui->digSinglePulseCheck->isChecked();
    const QSharedPointer<Kvaro::VKM58> dev = curDev();
    if (!dev)
        return;

    Kvaro::Error err;
    QString limitText;
    readTimer->stop();
    WaitDialog wait(this);
    wait.setModal(true);
    wait.show();

    if (dev->outSyncGenRunning()) {
        Kvaro::Error e;
        wait.setText(tr("Остановка генерации..."), false);
        QCoreApplication::processEvents();
        dev->outSyncGenStopRequest(Kvaro::DevOutSync::defaultStopToutMs, e);
        dev->outSyncGenStop(e);
    }
    // Reports of the stopped run that are still queued are not this run's.
    ++m_runSerial;

    wait.setText(tr("Установка сигналов..."), false);
    ui->SignalLed->setChecked(false);
    QCoreApplication::processEvents();

    Kvaro::VKM58OutConfig &out = devConfig->out();
    out.outSyncSetManualGenFreqEnabled(ui->dacFreqManualEn->isChecked());
    out.outSyncSetManualGenFreq(ui->dacFreqManual->value());
    out.outSyncSetStdGenFreq(
        Kvaro::VKM58OutConfig::OutStdGenFreq(ui->dacFreqStd->currentData().toInt()));
    out.outSetSyncGenModeEnabled(true);
    out.outDacSetAfcCorEnabled(afcConfig.enabled);

    using StartMode = Kvaro::VKM58SyncConfig::SyncStartMode;
    devConfig->sync().setSyncStartMode(stream ? StartMode(ui->syncStartMode->currentData().toInt())
                                              : StartMode::Int);
    bool srcOk = false;
    const int src = ui->slaveSyncSrc->currentData().toInt(&srcOk);
    devConfig->sync().setSyncSlaveSource(Kvaro::VKM58SyncConfig::SyncSlaveSrc(srcOk ? src : 0));

    out.outSyncSetEchoEnabled(stream && ui->echoEn->isChecked());
    out.outSyncSetPreloadSignalTimeMs(ui->echoBufSigTime->value());

    int echoChannel = -1;
    int enabledCnt = 0;
    int memorySignalCnt = 0;
    struct HardGen
    {
        double freq;
        double pha;
        int gen;
    };
    QVector<HardGen> generators;
    const auto refuse = [&dev](Kvaro::Error &e) {
        if (e.isSuccess())
            dev->getError(signalRefusedCode, e);
    };

    const int dacCnt = dacChannelsCnt();
    for (int i = 0; i < chUi.size() && i < dacCnt; ++i) {
        const ChUi &r = chUi.at(i);
        const bool en = r.en->checkState() != Qt::Unchecked;
        out.outSyncDacSetChEnabled(i, en);
        if (!en)
            continue;
        if (echoChannel < 0)
            echoChannel = i;
        ++enabledCnt;
        const double a = r.amp->value() / 1000;
        const double o = r.offs->value() / 1000;
        const double f = r.freq->value();
        const double p = r.pha->value();
        const bool rms = r.ampType->currentData().toBool();
        const double peak = rms ? a * sqrt2 : a;
        std::unique_ptr<Kvaro::SignalConfig> signal;
        switch (waveformOf(r)) {
        case Waveform::Sine:
            out.outSyncDacSetChGenMode(i, Kvaro::DevOutSyncConfig::OutSyncChGenMode::Ram);
            signal = std::make_unique<Kvaro::AnalogSignalSinConfig>(peak, o, f, p * M_PI / 180);
            ++memorySignalCnt;
            break;
        case Waveform::Constant:
            out.outSyncDacSetChGenMode(i, Kvaro::DevOutSyncConfig::OutSyncChGenMode::Ram);
            signal = std::make_unique<Kvaro::AnalogSignalConstConfig>(o);
            ++memorySignalCnt;
            break;
        case Waveform::Pulse: {
            out.outSyncDacSetChGenMode(i, Kvaro::DevOutSyncConfig::OutSyncChGenMode::Ram);
            const double d = 1 / r.duty->value();
            const double s = p / 360;
            if (s < 0 || s > 1 - d)
                refuse(err);
            signal = std::make_unique<Kvaro::AnalogSignalPulseConfig>(o + a, o - a, f, d, s);
            ++memorySignalCnt;
            break;
        }
        default: {
            out.outSyncDacSetChGenMode(i, Kvaro::DevOutSyncConfig::OutSyncChGenMode::Hard);
            signal = std::make_unique<Kvaro::AnalogSignalSinConfig>(peak, o, f, p * M_PI / 180);
            const unsigned g = unsigned(hardGenDigit(r.sigType->currentText())) - 1u;
            if (g > 3) {
                refuse(err);
            } else {
                const auto known = std::find_if(generators.cbegin(), generators.cend(),
                                                [g](const HardGen &h) { return h.gen == int(g); });
                if (known == generators.cend())
                    generators.append({f, p, int(g)});
                else if (known->freq != f || known->pha != p)
                    refuse(err);
            }
            if (err.isSuccess()) {
                out.outDacChSetHardSourceNumber(i, int(g));
                // The item says which output of the generator the channel plays.
                out.outDacChSetHardSourceOutput(i, isHardGenCos(r.sigType->currentText())
                                                       ? Kvaro::VKM58OutConfig::HardSrcOutput::Cos
                                                       : Kvaro::VKM58OutConfig::HardSrcOutput::Sin);
            }
            break;
        }
        }
        dev->outSyncDacSetGenSignal(i, *signal, err);
    }
    out.outSyncSetEchoChannel(echoChannel);

    if (err.isSuccess()) {
        const double periodS = ui->digPeriod->value() / 1e6;
        const double pulseS = ui->digPulseTime->value() / 1e6;
        const double delayS = ui->digDelay->value() / 1e6;
        const Kvaro::DevOutInfo *outInfo = out.outInfo();
        const int digCnt = outInfo ? outInfo->outDigChannelsCnt() : 0;
        const bool digOn = ui->digSigGroup->isChecked();
        if (digOn) {
            ++enabledCnt;
            ++memorySignalCnt;
            std::unique_ptr<Kvaro::SignalConfig> signal;
            if (singlePulse)
                signal = std::make_unique<Kvaro::DiscreteSignalSinglePulseBurstConfig>(
                    1 / periodS, pulseS / periodS, 2 * M_PI * delayS / periodS, 1);
            else
                signal = std::make_unique<Kvaro::DiscreteSignalPulseConfig>(
                    1 / periodS, pulseS / periodS, 2 * M_PI * delayS / periodS);
            for (int j = 0; j < digCnt && err.isSuccess(); ++j)
                dev->outSyncDigSetGenSignal(j, *signal, err);
        }
        for (int j = 0; j < digCnt && err.isSuccess(); ++j)
            out.outSyncDigSetChEnabled(j, digOn);

        if (stream) {
            devConfig->update();
            out.outSyncSetRamMode(Kvaro::DevOutSyncConfig::OutSyncRamMode::Stream);
            if (out.outSyncGenFreq() * memorySignalCnt > maxStreamValuesPerS) {
                err = Kvaro::StdErrors::DeviceUnsupportedConfig();
                limitText = tr("Превышено максимальное количество каналов в потоковом режиме!");
            }
        } else {
            out.outSyncSetRamMode(Kvaro::DevOutSyncConfig::OutSyncRamMode::Cycle);
        }
        for (const HardGen &h : qAsConst(generators)) {
            if (!err.isSuccess())
                break;
            dev->setHardGenParams(h.gen, h.freq, h.pha, err);
        }
    }

    if (err.isSuccess())
        dev->configure(*devConfig, err);

    bool started = false;
    if (err.isSuccess()) {
        if (devConfig->sync().syncStartMode() == StartMode::Slave) {
            wait.setText(tr("Ожидание сигнала синхронного старта"), true);
            dev->outSyncGenStartRequest(err);
            bool done = false;
            while (err.isSuccess()) {
                if (done) {
                    started = true;
                    break;
                }
                if (wait.isCancelled())
                    break;
                QCoreApplication::processEvents();
                done = dev->outSyncGenStartWaitDone(slaveStartPollMs, err);
            }
            if (!started) {
                Kvaro::Error e;
                dev->outSyncGenStopRequest(Kvaro::DevOutSync::defaultStopToutMs, e);
                dev->outSyncGenStop(e);
            }
        } else {
            wait.setText(tr("Запуск генерации"), false);
            dev->outSyncGenStart(err);
            started = err.isSuccess();
        }
    }

    const QSharedPointer<const Kvaro::VKM58Config> applied = dev->devspecConfig();
    const double rate = applied ? applied->out().outSyncGenFreq() : 0;
    // The figures of this run, which the configuration dialog turns into data rates.
    inOutConfig.outFreq = rate;
    inOutConfig.outChCnt = enabledCnt;
    inOutConfig.inBaseFreq = inBaseFreqHz;
    wait.close();

    if (!err.isSuccess()) {
        QMessageBox::critical(this, tr("Ошибка установки сигнала"),
                              tr("Не удалось установить сигнал: ")
                                  + (limitText.isEmpty() ? err.msg() : limitText),
                              QMessageBox::Ok);
        return;
    }

    if (started) {
        showRealValues(*dev);
        Kvaro::Log::instance().report(Kvaro::LogLevel::Info, tr("Сигнал установлен успешно!"));
        if (ui->dacFreqManualEn->isChecked())
            ui->dacFreqManual->setValue(rate);
        const auto *cycle
            = dynamic_cast<const Kvaro::DevOutSyncModeImplCycle *>(dev->outSyncActiveMode());
        const QString info = cycleInfoText(memorySignalCnt, cycle ? cycle->cycleSize() : 0);
        if (!info.isEmpty())
            ui->cycleInfo->setText(info);
    }
    if (ui->inputSigGroup->isChecked()) {
        ui->inputSig->clear();
        readWordsCnt = 0;
        readTimer->start(monitorIntervalMs);
    }
    ui->SignalLed->setChecked(enabledCnt != 0 && started);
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

void MainWindow::onGenerationError(quint64 run, const Kvaro::Error &err)
{
    const QSharedPointer<Kvaro::VKM58> dev = curDev();
    if (run != m_runSerial || !dev)
        return;
    readTimer->stop();
    Kvaro::Error e;
    dev->outSyncGenStopRequest(Kvaro::DevOutSync::defaultStopToutMs, e);
    dev->outSyncGenStop(e);
    ui->SignalLed->setChecked(false);
    Kvaro::Log::instance().error(
        tr("Генерация остановлена из-за ошибки %1: %2").arg(err.code()).arg(err.msg()), err);
}

void MainWindow::saveSignalSettings()
{
    using Freq = Kvaro::VKM58OutConfig::OutStdGenFreq;
    QSettings settings;
    settings.beginGroup(QStringLiteral("Signal"));
    settings.setValue(QStringLiteral("dacFreqVal"), Kvaro::VKM58OutConfig::typeStdGenFreqVal(Freq(
                                                        ui->dacFreqStd->currentData().toInt())));
    settings.setValue(QStringLiteral("dacFreqIsManual"), ui->dacFreqManualEn->isChecked());
    settings.setValue(QStringLiteral("dacFreqManualVal"), ui->dacFreqManual->value());
    settings.setValue(QStringLiteral("dacMode"), ui->dacModeBox->currentIndex());
    settings.setValue(QStringLiteral("syncStartMode"), ui->syncStartMode->currentIndex());
    settings.setValue(QStringLiteral("syncSlaveSrc"), ui->slaveSyncSrc->currentIndex());
    settings.setValue(QStringLiteral("echoEn"), ui->echoEn->isChecked());
    settings.setValue(QStringLiteral("echoBufSigTime"), ui->echoBufSigTime->value());

    settings.beginWriteArray(QStringLiteral("Channels"), int(chUi.size()));
    for (int i = 0; i < chUi.size(); ++i) {
        const ChUi &r = chUi.at(i);
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("En"), r.en->isChecked());
        settings.setValue(QStringLiteral("Amp"), r.amp->value() / 1000);
        settings.setValue(QStringLiteral("AmpType"), r.ampType->currentData().toBool()
                                                         ? QStringLiteral("RMS")
                                                         : QStringLiteral("Peak"));
        settings.setValue(QStringLiteral("Offs"), r.offs->value() / 1000);
        settings.setValue(QStringLiteral("Freq"), r.freq->value());
        settings.setValue(QStringLiteral("Pha"), r.pha->value());
        settings.setValue(QStringLiteral("DutyRatio"), r.duty->value());
        settings.setValue(QStringLiteral("Type"), r.sigType->currentIndex());
        settings.setValue(QStringLiteral("Range"), r.range->currentIndex());
    }
    settings.endArray();

    settings.beginGroup(QStringLiteral("DigSigs"));
    settings.setValue(QStringLiteral("En"), ui->digSigGroup->isChecked());
    settings.setValue(QStringLiteral("Period"), ui->digPeriod->value());
    settings.setValue(QStringLiteral("Delay"), ui->digDelay->value());
    settings.setValue(QStringLiteral("PulseTime"), ui->digPulseTime->value());
    settings.setValue(QStringLiteral("SinglePulse"), ui->digSinglePulseCheck->isChecked());
    settings.endGroup();

    settings.beginGroup(QStringLiteral("InputSigs"));
    settings.setValue(QStringLiteral("En"), ui->inputSigGroup->isChecked());
    settings.endGroup();
    settings.endGroup();
}

namespace {

// A value for a spin box, in the box's unit after scaling the stored one (V to mV: 1000).
void loadValue(const SettingsReader &reader, const QString &key, QDoubleSpinBox *box,
               double scale = 1)
{
    if (const auto v = reader.number(key, box->minimum() / scale, box->maximum() / scale))
        box->setValue(*v * scale);
}

void loadIndex(const SettingsReader &reader, const QString &key, QComboBox *box)
{
    if (const auto v = reader.integer(key, 0, box->count() - 1))
        box->setCurrentIndex(*v);
}

} // namespace

// A hand-edited file loads to usable widgets: what cannot be used is reported and left alone.
void MainWindow::loadSignalSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("Signal"));
    const SettingsReader reader(settings);

    const double stdRate = reader.number(QStringLiteral("dacFreqVal"), 0, 1e9).value_or(192000);
    int stdIndex = 0;
    for (int i = 0; i < ui->dacFreqStd->count(); ++i) {
        const auto freq = Kvaro::VKM58OutConfig::OutStdGenFreq(ui->dacFreqStd->itemData(i).toInt());
        if (std::abs(Kvaro::VKM58OutConfig::typeStdGenFreqVal(freq) - stdRate) <= 0.1)
            stdIndex = i;
    }
    ui->dacFreqStd->setCurrentIndex(stdIndex);
    ui->dacFreqManualEn->setChecked(reader.flag(QStringLiteral("dacFreqIsManual"), false));
    ui->dacFreqManual->setValue(reader
                                    .number(QStringLiteral("dacFreqManualVal"),
                                            ui->dacFreqManual->minimum(),
                                            ui->dacFreqManual->maximum())
                                    .value_or(192000));
    loadIndex(reader, QStringLiteral("dacMode"), ui->dacModeBox);
    loadIndex(reader, QStringLiteral("syncStartMode"), ui->syncStartMode);
    loadIndex(reader, QStringLiteral("syncSlaveSrc"), ui->slaveSyncSrc);
    ui->echoEn->setChecked(reader.flag(QStringLiteral("echoEn"), true));
    if (const auto v = reader.integer(QStringLiteral("echoBufSigTime"),
                                      ui->echoBufSigTime->minimum(), ui->echoBufSigTime->maximum()))
        ui->echoBufSigTime->setValue(*v);

    // Exactly the panel's rows, whatever size the file states.
    settings.beginReadArray(QStringLiteral("Channels"));
    for (int i = 0; i < chUi.size(); ++i) {
        const ChUi &r = chUi.at(i);
        settings.setArrayIndex(i);
        r.en->setChecked(reader.flag(QStringLiteral("En"), i == 0));
        loadValue(reader, QStringLiteral("Amp"), r.amp, 1000);
        if (const auto type = reader.text(QStringLiteral("AmpType")))
            r.ampType->setCurrentIndex(*type == QLatin1String("RMS") ? 1 : 0);
        loadValue(reader, QStringLiteral("Offs"), r.offs, 1000);
        loadValue(reader, QStringLiteral("Freq"), r.freq);
        loadValue(reader, QStringLiteral("Pha"), r.pha);
        loadValue(reader, QStringLiteral("DutyRatio"), r.duty);
        loadIndex(reader, QStringLiteral("Type"), r.sigType);
        if (const auto range = reader.integer(QStringLiteral("Range"), 0, r.range->count() - 1)) {
            r.range->setCurrentIndex(*range);
            devConfig->out().outDacSetChRangeNum(i, *range);
        }
    }
    settings.endArray();

    settings.beginGroup(QStringLiteral("DigSigs"));
    ui->digSigGroup->setChecked(reader.flag(QStringLiteral("En"), false));
    loadValue(reader, QStringLiteral("Period"), ui->digPeriod);
    loadValue(reader, QStringLiteral("Delay"), ui->digDelay);
    loadValue(reader, QStringLiteral("PulseTime"), ui->digPulseTime);
    ui->digSinglePulseCheck->setChecked(reader.flag(QStringLiteral("SinglePulse"), false));
    settings.endGroup();

    settings.beginGroup(QStringLiteral("InputSigs"));
    ui->inputSigGroup->setChecked(reader.flag(QStringLiteral("En"), false));
    settings.endGroup();
    settings.endGroup();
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

// Shows the first readWords input words after a set-up and drains the rest, so that the module's
// input buffer never overflows. Reads what has arrived in bulk, without waiting: the timer runs
// every few tens of milliseconds, not whenever the event loop is idle.
void MainWindow::readData()
{
    const QSharedPointer<Kvaro::VKM58> dev = curDev();
    if (!dev)
        return;
    m_monitorWords.resize(monitorBlockWords);
    QString shown;
    for (int block = 0; block < monitorMaxBlocks; ++block) {
        const int n = dev->rawWordsReceive(m_monitorWords.data(), monitorBlockWords, 0);
        if (n <= 0)
            break;
        for (int i = 0; i < n && readWordsCnt < inOutConfig.readWords; ++i, ++readWordsCnt)
            shown += QStringLiteral("0x")
                     + QStringLiteral("%1 ")
                           .arg(m_monitorWords[size_t(i)], 6, 16, QLatin1Char('0'))
                           .toUpper();
        if (n < monitorBlockWords)
            break;
    }
    if (!shown.isEmpty()) {
        ui->inputSig->moveCursor(QTextCursor::End);
        ui->inputSig->insertPlainText(shown);
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Written before the module closes, so that nothing is lost when closing takes long or fails.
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
    if (dev && dev->outSyncGenRunning()) {
        Kvaro::Error err;
        dev->outSyncGenStopRequest(err);
        dev->outSyncGenStop(err);
    }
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
// at the defaults. A value that cannot be used is reported and replaced by the default; a size or
// place the screen cannot hold is fitted to the screen's available area (a huge size would cost a
// window buffer as large).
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
    QPoint pos = defaultWindowPos;
    const QVariant posValue = settings.value(QStringLiteral("pos"));
    if (posValue.isValid()) {
        if (posValue.canConvert<QPoint>())
            pos = posValue.toPoint();
        else
            badValue(QStringLiteral("pos"));
    }
    settings.endGroup();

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
