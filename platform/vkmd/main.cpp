// vkmd: the crate server, serving simulated crates and modules over TCP.

#include "platform/vkmd/DefaultConfig.h"
#include "platform/vkmd/Server.h"
#include "platform/vkmd/ServerConfig.h"
#include "platform/vkmd/ServerLog.h"
#include "platform/vkmd/Simulation.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <new>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vkmd;

namespace {

// Follows "usage: NAME", the name the server was started by (vkmd in the build tree, vkmd-sim
// where the package installs it).
const char *kUsage
    = " [options]\n"
      "Crate server simulating VKM crates and their modules.\n"
      "\n"
      "  --listen ADDR:PORT     IPv4 address and TCP port (default 127.0.0.1:11111);\n"
      "                         port 0 picks a free port and prints it on stdout\n"
      "  --config FILE          crates and modules (default: the built-in configuration)\n"
      "  --print-default-config print the built-in configuration and exit\n"
      "  --server-version V     reported server version, e.g. 1.5.0.0 (overrides the file)\n"
      "  --clock-scale X        simulated seconds per real second (overrides the file)\n"
      "  --capture-dir DIR      directory for recordings of the simulations\n"
      "  --link-rate BYTES      each connection a link of BYTES per second (0: unlimited)\n"
      "  --link-latency MS      and of MS milliseconds one-way latency\n"
      "  --log-level LEVEL      error, warning, info (default) or debug\n"
      "  --exit-with-parent     stop when the process that started the server ends\n"
      "  --help                 this text\n";

// Strips any directory from argv[0]: "/usr/bin/vkmd-sim" gives "vkmd-sim", and a name without a
// slash is returned as it is.
const char *programName(const char *argv0)
{
    const char *slash = std::strrchr(argv0, '/');
    return slash ? slash + 1 : argv0;
}

bool splitHostPort(const std::string &text, std::string &host, uint16_t &port)
{
    // The last colon splits host from port, so only the text after it must be a number; a colon at
    // index 0 means an empty host and fails.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    host = text.substr(0, colon);
    const std::string p = text.substr(colon + 1);
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(p.c_str(), &end, 10);
    if (p.empty() || *end != '\0' || errno != 0 || v < 0 || v > 65535)
        return false;
    port = uint16_t(v);
    return true;
}

// Reads a configuration file: a regular file of at most ServerConfig::kMaxTextBytes, checked
// before anything is read (a device or a FIFO could be endless, a directory reads as empty).
bool readFile(const std::string &path, std::string &text, std::string &error)
{
    // O_NONBLOCK keeps open() from waiting on a FIFO that has no writer; the type check that
    // follows rejects such a file anyway.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok)
        error = "cannot read " + path + ": " + std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        error = path + " is not a regular file";
    else if (uint64_t(st.st_size) > ServerConfig::kMaxTextBytes)
        error = path + " is larger than " + std::to_string(ServerConfig::kMaxTextBytes >> 20)
                + " MiB";
    // Any of the three errors leaves buf empty, so the read loop is skipped and only the
    // descriptor is closed.
    ok = ok && error.empty();
    // One byte more than the limit tells a file that grew meanwhile.
    std::string buf(ok ? ServerConfig::kMaxTextBytes + 1 : 0, '\0');
    size_t got = 0;
    // Reads until end of file, an error, or one byte past the limit.
    while (ok && got < buf.size()) {
        const ssize_t n = ::read(fd, &buf[got], buf.size() - got);
        // A read interrupted by a signal is retried rather than taken as an error.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            got += size_t(n);
        }
    }
    ::close(fd);
    // Reaching kMaxTextBytes + 1 bytes gives the same error as the size check before reading.
    if (ok && got > ServerConfig::kMaxTextBytes) {
        error = path + " is larger than " + std::to_string(ServerConfig::kMaxTextBytes >> 20)
                + " MiB";
        ok = false;
    }
    if (ok) {
        // text is replaced only on success; on failure the caller's text stays as it was.
        buf.resize(got);
        text.swap(buf);
    }
    return ok;
}

// Logs the message as an error and gives exit status 2, the status of every failure before the
// server runs.
int fail(const std::string &message)
{
    ServerLog::write(LogLevel::Error, message);
    return 2;
}

} // namespace

// Parses the options, reads and checks the configuration, applies the overrides, then listens,
// builds the simulation and serves until run() returns.
int main(int argc, char **argv)
{
    std::string listenHost = "127.0.0.1";
    uint16_t listenPort = 11111;
    std::string configPath;
    std::string versionOverride;
    std::string clockScaleOverride;
    std::string captureDir;
    bool captureDirSet = false;
    std::string linkRate;
    std::string linkLatency;
    bool exitWithParent = false;

    // Options are read in order: the first invalid one ends the program, and a repeated option
    // takes its last value.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value and advances i past it; it returns false
        // when the option is the last argument.
        auto value = [&](std::string &out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            std::cout << "usage: " << programName(argv[0]) << kUsage;
            return 0;
        } else if (arg == "--print-default-config") {
            std::cout << kDefaultConfig;
            return 0;
        } else if (arg == "--listen") {
            if (!value(v) || !splitHostPort(v, listenHost, listenPort))
                return fail("--listen needs ADDR:PORT, e.g. 127.0.0.1:11111");
        } else if (arg == "--config") {
            if (!value(configPath))
                return fail("--config needs a file name");
        } else if (arg == "--server-version") {
            if (!value(versionOverride))
                return fail("--server-version needs a version such as 1.5.0.0");
        } else if (arg == "--clock-scale") {
            if (!value(clockScaleOverride))
                return fail("--clock-scale needs a number");
        } else if (arg == "--capture-dir") {
            if (!value(captureDir))
                return fail("--capture-dir needs a directory");
            captureDirSet = true;
        } else if (arg == "--link-rate") {
            if (!value(linkRate))
                return fail("--link-rate needs bytes per second");
        } else if (arg == "--link-latency") {
            if (!value(linkLatency))
                return fail("--link-latency needs milliseconds");
        } else if (arg == "--log-level") {
            LogLevel level{};
            if (!value(v) || !ServerLog::parseLevel(v, level))
                return fail("--log-level needs error, warning, info or debug");
            // The level takes effect at once, so the messages from the rest of startup already use
            // it.
            ServerLog::setLevel(level);
        } else if (arg == "--exit-with-parent") {
            exitWithParent = true;
        } else {
            // An unknown option prints the usage on stderr and then fails with status 2.
            std::cerr << "usage: " << programName(argv[0]) << kUsage;
            return fail("unknown option \"" + arg + "\"");
        }
    }

    // Signals go to the loop's signalfd: block them before any thread (module simulations may
    // start some) exists, so that every thread inherits the mask.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    // With SIGPIPE ignored, a write to a socket whose peer has closed returns an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // A test or script that is killed cannot stop the server it started; left running, a server
    // with a capture directory records until the disk is full. SIGTERM reaches the loop's
    // signalfd like any other request to stop.
    if (exitWithParent && (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() == 1))
        return fail("the process that started the server has already ended");

    // Without --config, the built-in text goes through the same parser as a file.
    std::string text = kDefaultConfig;
    std::string origin = "built-in configuration";
    std::string error;
    if (!configPath.empty()) {
        if (!readFile(configPath, text, error))
            return fail(error);
        origin = configPath;
    }
    ServerConfig cfg;
    if (!ServerConfig::parse(text, origin, cfg, error))
        return fail(error);
    // The command-line overrides are applied after the file is parsed, so they win over the file's
    // settings.
    if (!versionOverride.empty() && !ServerConfig::parseVersion(versionOverride, cfg.version))
        return fail("--server-version needs a version such as 1.5.0.0");
    if (!clockScaleOverride.empty()) {
        char *end = nullptr;
        const double scale = std::strtod(clockScaleOverride.c_str(), &end);
        // The negated range test also rejects NaN, which fails every comparison; "abc" fails
        // earlier because strtod leaves end at the start.
        if (*end != '\0' || !(scale >= 0.01 && scale <= 1000))
            return fail("--clock-scale needs a number from 0.01 to 1000");
        cfg.settings.clockScale = scale;
    }
    // The separate flag lets an explicitly given empty directory replace the file's setting.
    if (captureDirSet)
        cfg.settings.captureDir = captureDir;
    if (!linkRate.empty() && !ServerConfig::parseLinkRate(linkRate, cfg.settings.linkBytesPerSec))
        return fail(std::string("--link-rate: ") + kLinkRateRule);
    if (!linkLatency.empty()
        && !ServerConfig::parseLinkLatency(linkLatency, cfg.settings.linkLatencyMs))
        return fail(std::string("--link-latency: ") + kLinkLatencyRule);
    // Logged only when a link rate or latency is set; a rate of 0 is reported as unlimited speed.
    if (cfg.settings.linkBytesPerSec > 0 || cfg.settings.linkLatencyMs > 0)
        ServerLog::write(LogLevel::Info,
                         "each connection is a link of "
                             + (cfg.settings.linkBytesPerSec > 0
                                    ? std::to_string(cfg.settings.linkBytesPerSec) + " bytes/s"
                                    : std::string("unlimited speed"))
                             + " and " + std::to_string(cfg.settings.linkLatencyMs)
                             + " ms latency");

    Simulation sim;
    Server server(sim, cfg.limits);
    // The port is bound before the simulation is built, so a port already in use fails before any
    // crate is built.
    if (!server.listen(listenHost, listenPort, error))
        return fail(error);
    try {
        // Only build() is guarded against bad_alloc, which is reported as a startup failure that
        // names the configuration's origin.
        if (!sim.build(cfg, error))
            return fail(error);
    } catch (const std::bad_alloc &) {
        return fail("out of memory building the simulation of " + origin);
    }
    ServerLog::write(LogLevel::Info, "configuration: " + origin + ", server version "
                                         + ServerConfig::versionText(cfg.version) + ", "
                                         + std::to_string(cfg.crates.size()) + " crate(s)");
    // With port 0 the system picks the port; it is printed and flushed so that a script reading
    // stdout gets it before run() starts serving.
    if (listenPort == 0) {
        std::printf("%u\n", unsigned(server.port()));
        std::fflush(stdout);
    }
    // run()'s result becomes the exit status.
    return server.run();
}
