#pragma once

#include <string>

#include <sys/types.h>

// An X server of its own (Xvfb) with one screen of a given size, for a test or benchmark that
// needs a real screen: Qt's offscreen platform has a fixed 800 x 600 screen. Xvfb picks a free
// display number itself; it is stopped when the object goes, and by the kernel when the process
// that started it ends in any way. Uses no Qt, so that it can run before the application exists:
//
//     XvfbScreen screen;
//     if (!screen.start(1366, 768, error)) ...
//     screen.useForQt(); // DISPLAY and QT_QPA_PLATFORM=xcb, before QApplication is made
//
// Thread rule: one thread.
class XvfbScreen
{
public:
    XvfbScreen() = default;
    XvfbScreen(const XvfbScreen &) = delete;
    XvfbScreen &operator=(const XvfbScreen &) = delete;
    ~XvfbScreen();

    // Starts Xvfb (from PATH) and waits until it serves; false with error when it cannot.
    bool start(int width, int height, std::string &error);
    void stop();
    // ":N" while it runs.
    const std::string &display() const { return m_display; }
    // Points this process's later X clients and Qt at the server.
    void useForQt() const;

private:
    pid_t m_pid = -1;
    std::string m_display;
};
