#pragma once

#include "app/AfcFltConfig.h"
#include "app/ChannelPanel.h"
#include "app/InOutConfig.h"
#include "app/panel/ChannelRows.h"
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
class RunWatch;
class SettingsFile;
struct StartOptions;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QMenu;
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
    using ChUi = ChannelRows::Row;

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The open module of the module selection when it is a VKM58; null otherwise.
    QSharedPointer<Kvaro::VKM58> curDev() const;
    VKMModuleSelectionUI *moduleSelectionUi() const { return moduleSelection; }
    const Kvaro::VKM58Config &moduleConfig() const { return *devConfig; }
    const AfcFltConfig &afcFltConfig() const { return afcConfig; }
    const InOutConfig &inOutSettings() const { return inOutConfig; }
    const QList<ChUi> &channelRows() const { return rows->rows(); }
    const ChUi &allChannelsRow() const { return rows->allRow(); }
    const InputMonitor &inputMonitor() const { return *monitor; }
    GenerationController &generationController() { return *generation; }

    // Crate servers added in the window ("Серверы" menu), "ADDRESS:PORT" each.
    QStringList servers() const { return m_servers; }

public slots:
    // Called once right after the window is shown, and by the reset button.
    void reset();
    // Called once right after the window is shown instead of reset() when the program was
    // started with options: the server's crates listed, the module asked for opened (or the
    // saved one, or the first of that server), the set opened, its signal set.
    void start(const StartOptions &opt);
    // Adds a crate server ("HOST[:PORT]") to the servers discovery asks, remembered in the
    // settings file, and lists the crates again; false after a message box when the text
    // names no server. The "Серверы" menu's action calls it with the text entered.
    bool addServer(const QString &text);
    // Forgets a server added before ("ADDRESS:PORT"); its crates leave the lists.
    void removeServer(const QString &server);
    // Stops a running generation and the input monitor, then closes the module, behind a wait
    // dialog; turns the LED off.
    void closeCurModule();
    void onBeforeModuleChanged();
    void onModuleChanged();
    // Opens the configuration dialog; on Ok takes its settings and applies them to the module.
    void showConfigDialog();
    void manualUpdateUiDev();
    void manualUpdateUi();
    // The channels' frequency limit: half the rate the panel asks for, from the moment it is
    // chosen (a sine above it would play as another frequency).
    void followRate();
    // After the rows changed: the ranges into the configuration, the preview.
    void onRowsChanged();
    // Group "Signal" of the settings file: the panel and the general settings.
    void saveSignalSettings();
    void loadSignalSettings();
    // A signal set file: the panel as the set says, or nothing changed and a message box that
    // says why. Starts nothing and sends nothing to the module; values the open module limits
    // are shown limited and told in the log. The "Файл" menu's actions call these with the
    // path chosen in a file dialog.
    bool openSet(const QString &path);
    // Writes the panel into a set file; false after a message box when it cannot be written.
    bool saveSetAs(const QString &path);
    void onSetSigButtonClicked();
    // Writes the panel into the module and starts generation; reports through the LED, the
    // cycle report, the panel (the values really produced) and a message box on failure.
    void setSignals();
    void uiEnStateUpdate();
    void uiInputSigToggled(bool on);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillGeneralBoxes();
    void restoreWindowGeometry(QSettings &settings);
    // Gives the module the output correction for its next configure (hand-entered values, or the
    // module's own read back).
    void applyAfcParams();
    // Group "DeviceConfig": the output correction ("Afc") and the in/out settings ("InOut").
    void saveDeviceConfig();
    // Every group the window writes, at close; what the program does not use is dropped.
    void saveSettings();
    // Whether the window may write the settings file now; when not, the log says why.
    bool settingsWritable() const;
    // After writing: the log says when the settings library could not write the file.
    void checkSettingsWritten(QSettings &settings) const;
    // What the window's boxes accept of the group "Signal".
    WindowSettings::SignalBounds signalBounds() const;
    // The panel as the group "Signal" holds it, and the other way round.
    WindowSettings::Signal currentSignal() const;
    void applySignal(const WindowSettings::Signal &s);
    void createFileMenu();
    void createServerMenu();
    void updateServerMenu();
    // Discovery asks the local server, the servers of the list and the one of the command line.
    void useServers();
    // The set opened or saved last goes first in "SignalSets/Recent" and the menu.
    void rememberSet(const QString &path);
    void updateRecentSets();
    // The DAC channel count of devConfig's type, at most the number of rows.
    int dacChannelsCnt() const;
    bool streamMode() const;
    // What the panel holds, for the signal plan.
    SignalPlan::PanelValues panelValues() const;
    void showRealValues(Kvaro::VKM58 &dev);
    // A run that failed after it started (the stream worker's error) and was stopped: the
    // monitor stops, the LED goes off, the log says why (a lost connection is the run watch's).
    void onGenerationError(const Kvaro::Error &err);
    // "Стоп" and Esc: the module stops whatever it plays.
    void stopGeneration();
    // The in/out settings into the module configuration (input mode and divider, word format).
    void applyInOutParams();
    // Hands the panel's current values to the preview dock.
    void updatePreview();

    // Checked before anything reads the settings; whether the window may write them.
    std::unique_ptr<SettingsFile> settingsFile;
    std::unique_ptr<Ui::MainWindow> ui;
    PreviewDock *preview = nullptr;     // dock of the window
    RunStatusLine *runStatus = nullptr; // in the status bar, polled while the signal is set
    VKMModuleSelectionUI *moduleSelection = nullptr; // child of the window
    // The module configuration the panel edits and set-up applies; kept until exit.
    std::unique_ptr<Kvaro::VKM58Config> devConfig;
    ChannelRows *rows = nullptr; // the DAC channel rows and "Все каналы"
    // Output correction and in/out settings: group "DeviceConfig" of the settings file.
    AfcFltConfig afcConfig;
    InOutConfig inOutConfig;
    InputMonitor *monitor = nullptr; // child of the window
    bool m_painted = false;          // the window was painted once: the preview may be computed
    GenerationController *generation = nullptr; // child of the window
    RunWatch *runWatch = nullptr;               // child of the window
    QMenu *fileMenu = nullptr;                  // "Файл", in the menu bar
    QMenu *serverMenu = nullptr;
    // The servers the user added, and the one the command line named ("ADDRESS:PORT").
    QStringList m_servers;
    QString m_cmdLineServer;
    QList<QAction *> recentSetActions; // in fileMenu, one for each remembered set
};
