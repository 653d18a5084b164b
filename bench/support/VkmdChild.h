#pragma once

// vkmd as a child process on a free loopback port, for benchmarks that need no Qt: started
// with posix_spawn, its port read from the line it prints, stopped with SIGTERM when the object
// goes. The binary is VKMD_BINARY when set, else the one given (the one built here).

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

class VkmdChild
{
public:
    ~VkmdChild() { stop(); }

    // extraArgs after "--listen 127.0.0.1:0 --log-level warning" (a config file, a capture
    // directory).
    bool start(const std::string &builtBinary, const std::vector<std::string> &extraArgs,
               std::string &error)
    {
        const char *env = std::getenv("VKMD_BINARY");
        const std::string bin = env && *env ? env : builtBinary;
        int out[2];
        if (pipe(out) != 0) {
            error = "pipe failed";
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> args{bin, "--listen", "127.0.0.1:0", "--log-level", "warning"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, bin.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            m_pid = -1;
            error = "cannot start " + bin;
            return false;
        }
        std::string line;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        m_port = uint16_t(std::atoi(line.c_str()));
        if (m_port == 0)
            error = "vkmd printed no port";
        return m_port != 0;
    }
    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    uint16_t port() const { return m_port; }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    uint16_t m_port = 0;
};
