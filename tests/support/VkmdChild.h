#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// The one launcher of a real crate server for tests and benchmarks, without Qt: runs vkmd on a
// free loopback port (or a given one) with an optional configuration text, restarts it on the
// same port, pauses and resumes it, and stops it (SIGTERM, then SIGKILL) when the object goes.
// The server's standard output and error go to unlinked temporary files, so a server that logs a
// lot never blocks on a pipe nobody reads, and nothing is left in the temporary folder.
//
// The binary is $VKMD_BINARY when set, else the vkmd built with this tree; vkmd-ctl is taken from
// the same directory.
//
//     VkmdChild vkmd;
//     std::string error;
//     if (!vkmd.start("", {}, error)) ...
//     VKM_OpenSvcControl(&rec, 0x7F000001u, vkmd.port());
//
// Thread rule: one thread at a time; the server gets SIGTERM when the thread that started it
// ends (--exit-with-parent), so start it from a thread that outlives it.
class VkmdChild
{
public:
    VkmdChild() = default;
    ~VkmdChild();
    VkmdChild(const VkmdChild &) = delete;
    VkmdChild &operator=(const VkmdChild &) = delete;

    // Starts the server with configText (empty: its built-in configuration) and extraArgs, and
    // waits up to 10 s for the port it prints. False with error set on failure.
    bool start(const std::string &configText, const std::vector<std::string> &extraArgs,
               std::string &error);
    // As start(), on the given port (0: a free one), e.g. the default port a program looks at
    // inside a network namespace of its own. A given port is known to serve from the server's
    // log, so extraArgs must leave its log level at "info" or above.
    bool startOn(uint16_t port, const std::string &configText,
                 const std::vector<std::string> &extraArgs, std::string &error);
    // Starts it again after stop() or kill(), with configText and the same options, on the same
    // port: a server that comes back (with the same or other crates).
    bool restart(const std::string &configText, std::string &error);
    // SIGSTOP / SIGCONT: a server that is there but answers nothing, and answers again.
    void pause();
    void resume();
    // SIGTERM and wait up to 5 s (then SIGKILL); the exit code, -1 when it did not exit by
    // itself or was not running.
    int stop();
    // SIGKILL at once: a server that dies mid-transfer.
    void kill();
    bool isRunning() const;

    pid_t pid() const { return m_pid; }
    uint16_t port() const { return m_port; }
    const std::string &configText() const { return m_configText; }
    // Everything the server wrote on its standard error in its last run, so far.
    std::string log() const;

    static std::string binary();
    static std::string ctlBinary();

private:
    bool startOnPort(uint16_t listenPort, std::string &error);
    // Waits for the child to end up to timeoutMs; true when it has (its status kept).
    bool reap(int timeoutMs) const;
    void closeFiles();

    pid_t m_pid = -1;
    // What waitpid said, kept by the const checks.
    mutable int m_status = 0;
    mutable bool m_reaped = true;
    uint16_t m_port = 0;
    int m_outFd = -1;
    int m_errFd = -1;
    std::string m_configText;
    std::vector<std::string> m_extraArgs;
    std::string m_configPath;
    std::string m_lastLog; // of a run that has ended
};
