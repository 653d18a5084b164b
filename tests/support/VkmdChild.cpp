/*
 * Runs the vkmd server as a child process for tests and keeps its output for inspection.
 * startOnPort writes any configuration text to a temporary .ini file and spawns the binary with
 * stdout and stderr sent to unlinked temporary files. It then waits up to ten seconds for the
 * server to print its port or log that it serves. start and startOn record the configuration and
 * extra arguments; restart reuses them with the last port. stop escalates from SIGTERM to SIGKILL,
 * reap remembers that the child was collected, and log reads stderr live or, once the files are
 * closed, returns the saved copy.
 */
#include "tests/support/VkmdChild.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

// The child is spawned with this process's environment.
extern char **environ;

namespace {

std::string tempDir()
{
    const char *dir = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    return dir && *dir ? dir : "/tmp";
}

// An unlinked temporary file, open for reading and writing, closed on exec.
int anonymousFile()
{
    std::string path = tempDir() + "/vkmd-out-XXXXXX";
    // Unlinking right after creation leaves the file reachable only through the descriptor, so it
    // vanishes when closed; O_CLOEXEC keeps it out of the child except where it is duplicated onto
    // stdout or stderr.
    const int fd = mkostemp(&path[0], O_CLOEXEC);
    if (fd >= 0)
        unlink(path.c_str());
    return fd;
}

std::string readAll(int fd)
{
    std::string text;
    if (fd < 0)
        return text;
    char buf[4096];
    off_t at = 0;
    for (;;) {
        // pread reads from offset 0 without moving the file offset that the child's writes share,
        // so the whole output can be read again and again while the server keeps writing.
        const ssize_t n = pread(fd, buf, sizeof buf, at);
        if (n <= 0)
            break;
        text.append(buf, size_t(n));
        at += n;
    }
    return text;
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

VkmdChild::~VkmdChild()
{
    stop();
}

std::string VkmdChild::binary()
{
    const char *env = std::getenv("VKMD_BINARY");
    // An unset or empty VKMD_BINARY falls back to the path built in at compile time.
    return env && *env ? env : PULSAR_BUILT_VKMD;
}

std::string VkmdChild::ctlBinary()
{
    const std::string bin = binary();
    const size_t slash = bin.rfind('/');
    // The control program is looked for beside the server binary; a bare name with no slash gives
    // the bare name "vkmd-ctl".
    return (slash == std::string::npos ? std::string() : bin.substr(0, slash + 1)) + "vkmd-ctl";
}

bool VkmdChild::start(const std::string &configText, const std::vector<std::string> &extraArgs,
                      std::string &error)
{
    // Port 0 makes the server pick its own port and print it.
    return startOn(0, configText, extraArgs, error);
}

bool VkmdChild::startOn(uint16_t port, const std::string &configText,
                        const std::vector<std::string> &extraArgs, std::string &error)
{
    m_configText = configText;
    m_extraArgs = extraArgs;
    return startOnPort(port, error);
}

bool VkmdChild::restart(const std::string &configText, std::string &error)
{
    // m_port stays 0 only when no start has recorded a port; a failed start on a given port still
    // records it.
    if (m_port == 0) {
        error = "the server was never started";
        return false;
    }
    m_configText = configText;
    return startOnPort(m_port, error);
}

bool VkmdChild::startOnPort(uint16_t listenPort, std::string &error)
{
    // Any earlier child is stopped and its files closed before a new one starts.
    stop();
    m_port = 0;
    m_lastLog.clear();
    const std::string bin = binary();
    if (access(bin.c_str(), X_OK) != 0) {
        error = "VKMD_BINARY does not name the vkmd program: \"" + bin + "\"";
        return false;
    }
    // A test that crashes or times out must not leave its server running (and recording).
    std::vector<std::string> args{bin, "--listen", "127.0.0.1:" + std::to_string(listenPort),
                                  "--exit-with-parent"};
    if (!m_configText.empty()) {
        std::string path = tempDir() + "/vkmd-test-XXXXXX.ini";
        // The suffix length of 4 keeps ".ini" after the random part of the name.
        const int fd = mkostemps(&path[0], 4, O_CLOEXEC);
        if (fd < 0) {
            error = "cannot write the configuration file";
            return false;
        }
        m_configPath = path;
        const bool written
            = write(fd, m_configText.data(), m_configText.size()) == ssize_t(m_configText.size());
        close(fd);
        if (!written) {
            error = "cannot write the configuration file";
            closeFiles();
            return false;
        }
        args.insert(args.end(), {"--config", m_configPath});
    }
    args.insert(args.end(), m_extraArgs.begin(), m_extraArgs.end());

    m_outFd = anonymousFile();
    m_errFd = anonymousFile();
    if (m_outFd < 0 || m_errFd < 0) {
        error = "cannot create the server's output files";
        closeFiles();
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, m_outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, m_errFd, 2);
    std::vector<char *> argv;
    // argv points into the strings held by args, so args must stay alive until posix_spawn
    // returns.
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const int rc = posix_spawn(&m_pid, bin.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        m_pid = -1;
        error = "vkmd did not start: " + std::string(std::strerror(rc));
        closeFiles();
        return false;
    }
    // The new child has not been collected, so reap must call waitpid for it again.
    m_reaped = false;

    // The server prints the port it got as its first line; a port given to it is not printed,
    // it serves once its log says so.
    const std::string serving = "serving on 127.0.0.1:" + std::to_string(listenPort);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        if (listenPort != 0) {
            if (log().find(serving) != std::string::npos) {
                m_port = listenPort;
                return true;
            }
        } else {
            const std::string out = readAll(m_outFd);
            const size_t eol = out.find('\n');
            if (eol != std::string::npos) {
                // strtol takes the leading digits of the first line; a line that gives no port in
                // 1..65535 counts as failure right away, without waiting.
                const long port = std::strtol(out.c_str(), nullptr, 10);
                if (port > 0 && port <= 65535) {
                    m_port = uint16_t(port);
                    return true;
                }
                break;
            }
        }
        if (!isRunning() || std::chrono::steady_clock::now() > deadline)
            break;
        sleepMs(10);
    }
    // Waiting up to a second for a child that is exiting lets its stderr be complete before it
    // goes into the error text.
    reap(1000);
    error = (listenPort != 0 ? "vkmd does not serve on port " + std::to_string(listenPort)
                             : std::string("vkmd printed no port"))
            + "; its log:\n" + log();
    m_port = listenPort; // a later restart still means this port
    kill();
    closeFiles();
    return false;
}

bool VkmdChild::reap(int timeoutMs) const
{
    if (m_reaped)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // WNOHANG polls without blocking. A failure other than EINTR, such as no child to wait
        // for, also counts as collected so the loop ends; m_status then keeps its previous value.
        const pid_t r = waitpid(m_pid, &m_status, WNOHANG);
        if (r == m_pid || (r < 0 && errno != EINTR)) {
            m_reaped = true;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        sleepMs(5);
    }
}

bool VkmdChild::isRunning() const
{
    return m_pid > 0 && !reap(0);
}

void VkmdChild::pause()
{
    if (isRunning())
        ::kill(m_pid, SIGSTOP);
}

void VkmdChild::resume()
{
    if (isRunning())
        ::kill(m_pid, SIGCONT);
}

int VkmdChild::stop()
{
    if (m_pid <= 0)
        return -1;
    if (isRunning()) {
        resume(); // a paused server would not act on SIGTERM
        ::kill(m_pid, SIGTERM);
        // A server that ignores SIGTERM for five seconds is killed outright.
        if (!reap(5000)) {
            ::kill(m_pid, SIGKILL);
            reap(2000);
        }
    }
    // An exit code is returned only for a normal exit; death by a signal or a child that was never
    // collected gives -1.
    const int code = m_reaped && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    m_pid = -1;
    closeFiles();
    return code;
}

void VkmdChild::kill()
{
    if (!isRunning())
        return;
    ::kill(m_pid, SIGKILL);
    reap(5000);
}

std::string VkmdChild::log() const
{
    // While stderr is open it is read live; afterwards the copy saved by closeFiles is returned.
    return m_errFd >= 0 ? readAll(m_errFd) : m_lastLog;
}

void VkmdChild::closeFiles()
{
    // The log is saved before the descriptors close so that log() still works after the child is
    // gone.
    m_lastLog = log();
    if (m_outFd >= 0)
        close(m_outFd);
    if (m_errFd >= 0)
        close(m_errFd);
    m_outFd = m_errFd = -1;
    if (!m_configPath.empty())
        unlink(m_configPath.c_str());
    m_configPath.clear();
}
