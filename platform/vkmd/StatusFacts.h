#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

namespace vkmd {

// The facts of "vkmd-ctl status --format=kv", for scripts and tests: one "key=value" line each,
// in the order added. A key is a dotted path of names that stays the same across versions
// (server.uptime_s, crate.N16S0001.slot.1.module.state); a crate serial in a key has
// every character other than letters, digits, '-' and '_' written as %XX, so that a key never
// holds a '=', a space or a dot of its own. A value is the rest of its line (control characters
// in it become spaces); yes/no for flags, plain decimal numbers, "" for none.
//
// A writer made by under() adds to the same text with a longer prefix.
// Thread rule: one thread at a time (the loop thread while it answers a status).
class StatusFacts
{
public:
    explicit StatusFacts(std::string &out, std::string prefix = std::string());

    StatusFacts under(const std::string &name) const;

    void add(const std::string &key, const std::string &value);
    void add(const std::string &key, const char *value) { add(key, std::string(value)); }
    template<typename T, typename = std::enable_if_t<std::is_integral<T>::value
                                                     && !std::is_same<T, bool>::value>>
    void add(const std::string &key, T value)
    {
        add(key, std::to_string(value));
    }
    // Ten significant digits, no trailing zeros: 48000, 100173.913, 0.5.
    void add(const std::string &key, double value);
    void flag(const std::string &key, bool on) { add(key, on ? "yes" : "no"); }
    // 0x and eight upper-case hexadecimal digits.
    void hex(const std::string &key, uint32_t value);

    // A name as it stands in a key (crate serials).
    static std::string keyName(const std::string &name);

private:
    std::string &m_out;
    std::string m_prefix;
};

} // namespace vkmd
