/*
 * Keeps one process-wide verbosity threshold and writes each accepted message as a single flushed
 * line on stderr. write reads the threshold without locking and takes the mutex only around the
 * print.
 */
#include "platform/vkmd/ServerLog.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace vkmd {

namespace {
std::atomic<int> g_level{static_cast<int>(LogLevel::Info)};
std::mutex g_writeMutex; // keeps lines of concurrent writers whole

const char *levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Error:
        return "error";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Info:
        return "info";
    case LogLevel::Debug:
        return "debug";
    }
    // Reached only for a value outside the four enumerators, such as an integer cast to LogLevel.
    return "info";
}
} // namespace

void ServerLog::setLevel(LogLevel level)
{
    g_level = static_cast<int>(level);
}

LogLevel ServerLog::level()
{
    return static_cast<LogLevel>(g_level.load());
}

bool ServerLog::parseLevel(const std::string &text, LogLevel &level)
{
    for (LogLevel l : {LogLevel::Error, LogLevel::Warning, LogLevel::Info, LogLevel::Debug}) {
        if (text == levelName(l)) {
            level = l;
            return true;
        }
    }
    return false;
}

void ServerLog::write(LogLevel level, const std::string &text)
{
    // Larger values are more verbose: with the threshold at Info (2), Debug (3) is dropped and
    // Warning (1) is printed.
    if (static_cast<int>(level) > g_level.load())
        return;
    std::lock_guard<std::mutex> lock(g_writeMutex);
    std::fprintf(stderr, "vkmd: %s: %s\n", levelName(level), text.c_str());
    std::fflush(stderr);
}

} // namespace vkmd
