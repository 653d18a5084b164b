#pragma once

#include <QMainWindow>

#include <memory>

class QSettings;
class QTimer;

namespace Ui {
class MainWindow;
}

// The program's one window: module choice, general settings, the DAC channel rows, the digital
// outputs, the input monitor and the "set signal" action. Everything runs on the GUI thread.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

public slots:
    // Called once right after the window is shown, and by the reset button.
    void reset();

private:
    void restoreWindowGeometry(QSettings &settings);

    std::unique_ptr<Ui::MainWindow> ui;
    // Drives the digital-input monitor; owned here without a Qt parent.
    std::unique_ptr<QTimer> readTimer;
};
