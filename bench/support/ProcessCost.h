#pragma once

// What a process costs the user, read from /proc: CPU time and wake-ups of all its threads, for
// benchmarks that compare two samples taken a known wall time apart. Linux only.

#include <dirent.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

struct ProcessCost
{
    double cpuNs = -1;  // on-CPU time of every thread, ns; -1 when unreadable
    double wakeups = 0; // voluntary context switches (sleeps that ended in a wake-up)

    // pid 0: this process. Its own figures come from getrusage, which also counts threads that
    // have ended; another process's are the sum over its threads' schedstat (ns) and status.
    static ProcessCost sample(pid_t pid = 0)
    {
        ProcessCost c;
        if (pid == 0) {
            rusage ru{};
            if (getrusage(RUSAGE_SELF, &ru) != 0)
                return c;
            c.cpuNs = (double(ru.ru_utime.tv_sec) + double(ru.ru_stime.tv_sec)) * 1e9
                      + (double(ru.ru_utime.tv_usec) + double(ru.ru_stime.tv_usec)) * 1e3;
            c.wakeups = double(ru.ru_nvcsw);
            return c;
        }
        const std::string dir = "/proc/" + std::to_string(pid) + "/task";
        DIR *d = opendir(dir.c_str());
        if (!d)
            return c;
        c.cpuNs = 0;
        while (const dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            const std::string task = dir + "/" + e->d_name;
            std::ifstream sched(task + "/schedstat");
            double ns = 0;
            if (sched >> ns)
                c.cpuNs += ns;
            std::ifstream status(task + "/status");
            std::string line;
            while (std::getline(status, line)) {
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                    c.wakeups += std::strtod(line.c_str() + 24, nullptr);
            }
        }
        closedir(d);
        return c;
    }

    // Share of one core in percent and wake-ups per second between two samples wallNs apart.
    static double corePct(const ProcessCost &a, const ProcessCost &b, double wallNs)
    {
        return 100.0 * (b.cpuNs - a.cpuNs) / wallNs;
    }
    static double wakeupsPerS(const ProcessCost &a, const ProcessCost &b, double wallNs)
    {
        return (b.wakeups - a.wakeups) * 1e9 / wallNs;
    }
};

// CPU time of the calling thread, ns.
inline double threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e9 + double(ts.tv_nsec);
}

// The median of samples taken alternately or in windows: a jump of this CPU's speed moves it less
// than a mean.
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}
