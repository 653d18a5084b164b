// The program's start, process by process: from starting the program to the first paint of its
// window with the VKM58 of a vkmd open, against a minimal Qt Widgets program (a main window with a
// label, as large as the program's), started in turn and compared by medians; offscreen and on an
// X server (Xvfb, 1366 x 768) of its own.
// A preloaded probe reports the moment of the first paint and ends each program there.
//
// The program finds its crate server where a lab has it, on 127.0.0.1:11111, so the benchmark
// gives itself a network of its own (a network namespace, in a user namespace when it is not
// root) and starts vkmd there, with nothing else on the machine in the way.
// Printed per platform: both medians in ms (and the CPU time of each whole process), and the
// ratio of the medians (the goal is at most 1.5).

#include "tests/support/VkmdChild.h"
#include "tests/support/VkmdConfig.h"
#include "tests/support/XvfbScreen.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char **environ;

namespace {

bool writeFile(const char *path, const std::string &text)
{
    const int fd = open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
}

// A network of the process's own with its loopback up. Before any thread is started.
bool enterOwnNetwork(std::string &error)
{
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNET) != 0) {
            error = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
            return false;
        }
    } else {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            error = std::string("unshare(CLONE_NEWUSER | CLONE_NEWNET): ") + std::strerror(errno);
            return false;
        }
        writeFile("/proc/self/setgroups", "deny");
        if (!writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
            || !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            error = "cannot map the user into its namespace";
            return false;
        }
    }
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0
                    && (ifr.ifr_flags |= IFF_UP, ioctl(s, SIOCSIFFLAGS, &ifr) == 0);
    if (s >= 0)
        close(s);
    if (!up)
        error = "cannot bring the loopback up";
    return up;
}

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// One start of a program: wall time to its first paint and the CPU time it used until then.
struct Start
{
    double ms = -1;
    double cpuMs = 0;
    std::string error;
};

Start startOnce(const std::string &binary, const std::vector<std::string> &env)
{
    Start res;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        res.error = "pipe failed";
        return res;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> envCopy = env;
    std::vector<char *> envp;
    for (std::string &e : envCopy)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::string arg0 = binary;
    char *argv[] = {&arg0[0], nullptr};
    pid_t pid = -1;
    const long long t0 = monotonicNs();
    const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        res.error = "cannot start " + binary;
        return res;
    }
    std::string text;
    char buf[256];
    pollfd p{out[0], POLLIN, 0};
    ssize_t n = 0;
    while (poll(&p, 1, 20000) == 1 && (n = read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, size_t(n));
    close(out[0]);
    kill(pid, SIGKILL); // when it is still there after a timeout
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto at = text.find("first-paint-ns ");
    if (at == std::string::npos) {
        res.error = binary + ": no first paint (" + text + ")";
        return res;
    }
    const long long t1 = std::atoll(text.c_str() + at + 15);
    res.ms = (t1 - t0) / 1e6;
    res.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
                + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return res;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

VkmdChild *g_server = nullptr;
XvfbScreen *g_screen = nullptr;

// The environment of the started programs: the benchmark's, with the platform, the display, a
// settings folder of their own and the probe.
std::vector<std::string> childEnv(bool xcb, const QString &configHome)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string s = *e;
        if (s.rfind("QT_QPA_PLATFORM=", 0) == 0 || s.rfind("DISPLAY=", 0) == 0
            || s.rfind("XDG_CONFIG_HOME=", 0) == 0 || s.rfind("LD_PRELOAD=", 0) == 0)
            continue;
        env.push_back(s);
    }
    env.push_back(std::string("QT_QPA_PLATFORM=") + (xcb ? "xcb" : "offscreen"));
    if (xcb)
        env.push_back("DISPLAY=" + g_screen->display());
    env.push_back("XDG_CONFIG_HOME=" + configHome.toStdString());
    env.push_back(std::string("LD_PRELOAD=") + PROBE_LIBRARY);
    return env;
}

} // namespace

// range(0): 0 offscreen, 1 on the X server.
static void BM_ProcessStartToFirstPaint(benchmark::State &state)
{
    const bool xcb = state.range(0) == 1;
    state.SetLabel(xcb ? "xcb (Xvfb 1366x768)" : "offscreen");
    if (!g_server || (xcb && !g_screen)) {
        state.SkipWithError("no crate server or no X server (see the message above)");
        return;
    }
    QTemporaryDir configHome;
    const std::vector<std::string> env = childEnv(xcb, configHome.path());
    // One of each first: the file system caches and the settings file of a program that ran.
    for (const char *bin : {MINIMAL_WINDOW, PROGRAM}) {
        const Start s = startOnce(bin, env);
        if (s.ms < 0) {
            state.SkipWithError(s.error.c_str());
            return;
        }
    }
    std::vector<double> minimal, program, minimalCpu, programCpu;
    for (auto _ : state) {
        const Start a = startOnce(MINIMAL_WINDOW, env);
        const Start b = startOnce(PROGRAM, env);
        if (a.ms < 0 || b.ms < 0) {
            state.SkipWithError((a.error + b.error).c_str());
            return;
        }
        minimal.push_back(a.ms);
        program.push_back(b.ms);
        minimalCpu.push_back(a.cpuMs);
        programCpu.push_back(b.cpuMs);
    }
    state.counters["minimal_ms"] = median(minimal);
    state.counters["program_ms"] = median(program);
    state.counters["minimal_cpu_ms"] = median(minimalCpu);
    state.counters["program_cpu_ms"] = median(programCpu);
    state.counters["ratio"] = median(program) / std::max(median(minimal), 1e-9);
}
BENCHMARK(BM_ProcessStartToFirstPaint)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    std::string error;
    if (!enterOwnNetwork(error)) {
        std::fprintf(stderr, "bench_startup: %s\n", error.c_str());
        return 1;
    }
    // The crate server of the benchmark, on the address the program looks at.
    VkmdChild server;
    if (server.startOn(11111, VkmdConfig::oneVkm58().text(), {}, error))
        g_server = &server;
    else
        std::fprintf(stderr, "bench_startup: %s\n", error.c_str());
    XvfbScreen screen;
    if (screen.start(1366, 768, error))
        g_screen = &screen;
    else
        std::fprintf(stderr, "bench_startup: %s\n", error.c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
