#pragma once

#include <QMainWindow>
#include <QSharedPointer>

#include <memory>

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
// selection, the module and its dialogs in order. Everything runs on the GUI thread.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The open module of the module selection when it is a VKM58; null otherwise.
    QSharedPointer<Kvaro::VKM58> curDev() const;
    VKMModuleSelectionUI *moduleSelectionUi() const { return moduleSelection; }
    const Kvaro::VKM58Config &moduleConfig() const { return *devConfig; }

public slots:
    // Called once right after the window is shown, and by the reset button.
    void reset();
    // Stops a running generation and the input monitor, then closes the module, behind a wait
    // dialog; turns the LED off.
    void closeCurModule();
    void onBeforeModuleChanged();
    void onModuleChanged();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void restoreWindowGeometry(QSettings &settings);

    std::unique_ptr<Ui::MainWindow> ui;
    VKMModuleSelectionUI *moduleSelection = nullptr; // child of the window
    // The module configuration the panel edits and set-up applies; kept until exit.
    std::unique_ptr<Kvaro::VKM58Config> devConfig;
    // Drives the digital-input monitor; owned here without a Qt parent.
    std::unique_ptr<QTimer> readTimer;
};
