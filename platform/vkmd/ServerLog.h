#pragma once

#include <string>

namespace vkmd {

enum class LogLevel { Error = 0, Warning = 1, Info = 2, Debug = 3 };

// The server's log: one line per message on stderr, "vkmd: <level>: <text>". Thread-safe.
class ServerLog
{
public:
    static void setLevel(LogLevel level);
    static LogLevel level();
    // Parses "error", "warning", "info", "debug"; false for anything else.
    static bool parseLevel(const std::string &text, LogLevel &level);
    static void write(LogLevel level, const std::string &text);
};

} // namespace vkmd
