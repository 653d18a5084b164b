#pragma once

// What the window benchmarks share: the program's start-up (offscreen unless QT_QPA_PLATFORM
// names another platform, such as xcb on Xvfb), and one benchmark's
// window on a vkmd of its own with its settings in a temporary folder.

#include "app/MainWindow.h"
#include "app/ModuleDrivers.h"
#include "app/ProgramIdentity.h"
#include "bench/support/BenchVkmd.h"

#include "kvaro/vkm58/VKM58.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

// Runs the benchmarks the command line names in the state the program starts in.
inline int runWindowBenchmarks(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QApplication app(argc, argv);
    setProgramIdentity();
    Q_INIT_RESOURCE(vkm58pulsar);
    registerModuleDrivers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

// The window, shown and reset, with the VKM58 of a vkmd started for it open; the window goes
// first, then the server.
class BenchWindow
{
public:
    // Empty when the window has its module, otherwise why not.
    QString start(const VkmdConfig &config = VkmdConfig::oneVkm58())
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
        if (!m_vkmd.start(config))
            return QStringLiteral("vkmd did not start");
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        m_window->reset();
        return m_window->curDev() ? QString() : QStringLiteral("no module");
    }

    MainWindow &window() { return *m_window; }

private:
    QTemporaryDir m_settingsDir;
    BenchVkmd m_vkmd;
    std::unique_ptr<MainWindow> m_window;
};
