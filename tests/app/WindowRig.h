#pragma once

#include "ModalBoxCloser.h"

#include "app/MainWindow.h"
#include "tests/vkm58/Vkm58Rig.h"

#include <QString>

#include <memory>

class WavRecording;

// The main window with the VKM58 of slot 1 of a real vkmd open, as the window tests drive it:
// every message box is closed and recorded, and the panel starts with every row and the echo
// off, so that each test sets what it plays.
//
//     WindowRig::prepareProgram(m_settingsDir.path());   // initTestCase
//     m_rig = std::make_unique<WindowRig>();             // init
//     QVERIFY2(m_rig->start(), qPrintable(m_rig->errorString()));
class WindowRig
{
public:
    // Once per test program: settings in settingsDir, the program's identity, its resources and
    // module drivers, as the program's start-up makes them.
    static void prepareProgram(const QString &settingsDir);
    // Removes the settings file a previous test left in settingsDir.
    static void removeSettingsFile(const QString &settingsDir);

    WindowRig();
    ~WindowRig();

    // Starts vkmd and the window; false with errorString() when the window has no module.
    // slotKeys: the modules of slots 1, 2, ... as Vkm58Rig::start takes them (default: slot 1
    // an 8-channel modification 1).
    bool start(const QStringList &slotKeys = QStringList());
    // The two halves of start(), for a test that prepares the server before the window starts.
    bool startServer(const QStringList &slotKeys = QStringList());
    bool openWindow();
    // Opens the module of the slot through the window's slot box; false when it has none.
    bool selectSlot(int slot);
    QString errorString() const { return m_error; }

    MainWindow &window() { return *m_window; }
    Vkm58Rig &rig() { return m_rig; }
    const ModalBoxCloser &boxes() const { return m_boxes; }
    template<typename T>
    T *child(const char *name) const
    {
        return m_window->findChild<T *>(QString::fromLatin1(name));
    }

    bool led() const;
    void press();
    // Stops the run by closing the module and loads what the module of the slot played.
    bool finishRun(WavRecording &rec, int slot = 1);

private:
    // Declared in the order they are made; the window goes first.
    ModalBoxCloser m_boxes;
    Vkm58Rig m_rig;
    std::unique_ptr<MainWindow> m_window;
    QString m_error;
};
