#pragma once

#include "app/AfcFltConfig.h"
#include "app/ChannelPanel.h"
#include "app/InOutConfig.h"
#include "app/plan/SignalPlan.h"
#include "app/settings/WindowSettings.h"
#include "kvaro/core/Error.h"

#include <QList>
#include <QMainWindow>
#include <QSharedPointer>

#include <memory>
#include <vector>

class GenerationController;
class InputMonitor;
class PreviewDock;
class RunStatusLine;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QSettings;
class QTimer;
class VKMModuleSelectionUI;

namespace Kvaro {
class VKM58;
class VKM58Config;
} // namespace Kvaro

namespace Ui {
class MainWindow;
}

// The program's one window: module choice, general settings, the DAC channel rows, the digital
// outputs, the input monitor and the "set signal" action. A conductor: it calls the module
// selection, the module and its dialogs in order; the panel's arithmetic is in ChannelPanel.
// Everything runs on the GUI thread.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The editors of one channel row (or of the "Все каналы" row).
    struct ChUi
    {
        QCheckBox *en = nullptr;
        QComboBox *sigType = nullptr;
        QComboBox *range = nullptr;
        QComboBox *ampType = nullptr;
        QDoubleSpinBox *amp = nullptr;  // mV
        QDoubleSpinBox *offs = nullptr; // mV
        QDoubleSpinBox *freq = nullptr; // Hz
        QDoubleSpinBox *pha = nullptr;  // degrees
        QDoubleSpinBox *duty = nullptr; // period / pulse
    };

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The open module of the module selection when it is a VKM58; null otherwise.
    QSharedPointer<Kvaro::VKM58> curDev() const;
    VKMModuleSelectionUI *moduleSelectionUi() const { return moduleSelection; }
    const Kvaro::VKM58Config &moduleConfig() const { return *devConfig; }
    const AfcFltConfig &afcFltConfig() const { return afcConfig; }
    const InOutConfig &inOutSettings() const { return inOutConfig; }
    const QList<ChUi> &channelRows() const { return chUi; }
    const ChUi &allChannelsRow() const { return allChUi; }

public slots:
    // Called once right after the window is shown, and by the reset button.
    void reset();
    // Stops a running generation and the input monitor, then closes the module, behind a wait
    // dialog; turns the LED off.
    void closeCurModule();
    void onBeforeModuleChanged();
    void onModuleChanged();
    // Opens the configuration dialog; on Ok takes its settings and applies them to the module.
    void showConfigDialog();
    void setManualUi();
    void manualUpdateUiDev();
    // row -1 is the "Все каналы" row.
    void manualUpdateChUi(int row);
    void manualUpdateUi();
    void manualConnectSignals(bool connectRows);
    // Group "Signal" of the settings file: the panel and the general settings.
    void saveSignalSettings();
    void loadSignalSettings();
    void allChEnChanged(int state);
    void allChPhaValChanged(double value);
    void allChFreqValChanged(double value);
    void allChAmpTypeChanged(int index);
    void allChAmpValChanged(double value);
    void allChOffsValChanged(double value);
    void allChDutyValChanged(double value);
    void allChSigTypeChanged(int index);
    void allChRangeChanged(int index);
    void rangeChanged(int index);
    void onSetSigButtonClicked();
    // Writes the panel into the module and starts generation; reports through the LED, the
    // cycle report, the panel (the values really produced) and a message box on failure.
    void setSignals();
    void uiEnStateUpdate();
    void uiInputSigToggled(bool on);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ChUi createChannelUi(QGridLayout *layout, const QString &label, int row, bool allChannels);
    void fillGeneralBoxes();
    void restoreWindowGeometry(QSettings &settings);
    // Puts the output correction parameters into the module record (hand-entered ones, or the
    // module's own reloaded).
    void applyAfcParams();
    // Group "DeviceConfig": the output correction ("Afc") and the in/out settings ("InOut").
    void saveDeviceConfig();
    // What the window's boxes accept of the group "Signal".
    WindowSettings::SignalBounds signalBounds() const;
    // The DAC channel count of devConfig's type, at most the number of rows.
    int dacChannelsCnt() const;
    static QString signalItemText(const SignalPlan::SignalChoice &c);
    static SignalPlan::SignalChoice choiceOf(const ChUi &row);
    ChannelPanel::Waveform waveformOf(const ChUi &row) const;
    bool streamMode() const;
    // What the panel holds, for the signal plan.
    SignalPlan::PanelValues panelValues() const;
    static ChannelPanel::RowValues rowValues(const ChUi &row);
    void followGenerator(int row, const QObject *src);
    // A value of the "Все каналы" row into every channel row, unless it is the "-" value.
    void setAllRows(QDoubleSpinBox *ChUi::*box, double value);
    void showRealValues(Kvaro::VKM58 &dev);
    // A run that failed after it started (the stream worker's error, the server gone) and was
    // stopped: the monitor stops, the LED goes off, the log says why.
    void onGenerationError(const Kvaro::Error &err);
    // The in/out settings into the module configuration (input mode and divider, word format).
    void applyInOutParams();
    // Hands the panel's current values to the preview dock.
    void updatePreview();

    std::unique_ptr<Ui::MainWindow> ui;
    PreviewDock *preview = nullptr;     // dock of the window
    RunStatusLine *runStatus = nullptr; // in the status bar, polled while the signal is set
    VKMModuleSelectionUI *moduleSelection = nullptr; // child of the window
    // The module configuration the panel edits and set-up applies; kept until exit.
    std::unique_ptr<Kvaro::VKM58Config> devConfig;
    QList<ChUi> chUi; // rows 1 to 8
    ChUi allChUi;
    // Output correction and in/out settings: group "DeviceConfig" of the settings file.
    AfcFltConfig afcConfig;
    InOutConfig inOutConfig;
    InputMonitor *monitor = nullptr;            // child of the window
    GenerationController *generation = nullptr; // child of the window
};
