/*
 * Runs Xvfb as a child process with fork and exec, and learns which display it chose through a
 * pipe passed with -displayfd. stop() sends SIGTERM and reaps the process. start() stops any
 * server this object already runs, so one object holds at most one server.
 */
#include "XvfbScreen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

XvfbScreen::~XvfbScreen()
{
    stop();
}

bool XvfbScreen::start(int width, int height, std::string &error)
{
    stop();
    int fds[2];
    // O_CLOEXEC keeps both ends out of programs that are exec'd; the child clears it on the write
    // end only.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = "pipe failed";
        return false;
    }
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // Xvfb writes the display number it took to the descriptor once it serves.
    std::vector<std::string> args{"Xvfb", "-displayfd", fd,          "-screen", "0",       screen,
                                  "-dpi", "96",         "-nolisten", "tcp",     "-noreset"};
    // argv points into the strings of args, which stay alive until execvp; it is built before fork
    // so the child only runs system calls.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    // The pid is taken before fork so the child can tell if the parent ended before
    // PR_SET_PDEATHSIG took effect.
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // A test that crashes takes its server with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent is already gone, the death signal would never come, so the child gives up.
        if (getppid() != parent)
            _exit(1);
        // Clearing FD_CLOEXEC lets Xvfb inherit the write end under the number given after
        // -displayfd.
        fcntl(fds[1], F_SETFD, 0);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // Once the parent closes its own write end, read() sees end-of-file when Xvfb exits or exec
    // fails, instead of waiting out the poll.
    close(fds[1]);
    if (m_pid < 0) {
        close(fds[0]);
        error = "fork failed";
        return false;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    // Each byte gets up to 10 s; end-of-file, a timeout or a newline ends the number, e.g. "99\n"
    // gives display ":99".
    while (poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        // stop() here ends and reaps a child that never reported a display.
        stop();
        error = "Xvfb did not start (is the xvfb package installed?)";
        return false;
    }
    m_display = ":" + number;
    return true;
}

void XvfbScreen::stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    int status = 0;
    // waitpid blocks until Xvfb has exited and reaps it, so no zombie is left.
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    m_display.clear();
}

void XvfbScreen::useForQt() const
{
    // Both variables are overwritten and affect only this process and the children it starts
    // later.
    setenv("DISPLAY", m_display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
}
