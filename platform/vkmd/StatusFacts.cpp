/*
 * Writes status facts as "prefix+key=value" lines that are appended to one shared string. Each
 * writer made by under() writes to the same string with a longer prefix.
 */
#include "platform/vkmd/StatusFacts.h"

#include <cstdio>

namespace vkmd {

StatusFacts::StatusFacts(std::string &out, std::string prefix)
    : m_out(out)
    , m_prefix(std::move(prefix))
{}

StatusFacts StatusFacts::under(const std::string &name) const
{
    // The trailing dot makes the name one dotted level, so "crate" followed by key "x" becomes
    // "crate.x".
    return StatusFacts(m_out, m_prefix + name + ".");
}

void StatusFacts::add(const std::string &key, const std::string &value)
{
    m_out += m_prefix;
    m_out += key;
    m_out += '=';
    // One fact a line, whatever a path or a peer's name holds.
    for (char c : value)
        m_out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
    // Control characters and DEL in the value were turned into spaces above, so this newline is
    // the only line break a fact writes.
    m_out += '\n';
}

void StatusFacts::add(const std::string &key, double value)
{
    // %.10g with a sign and an exponent stays well within 40 characters.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.10g", value);
    add(key, std::string(buf));
}

void StatusFacts::hex(const std::string &key, uint32_t value)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", value);
    add(key, std::string(buf));
}

std::string StatusFacts::keyName(const std::string &name)
{
    std::string out;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || c == '-'
            || c == '_') {
            out += c;
        } else {
            char buf[4];
            // Each byte is escaped on its own, so "A/B" becomes "A%2FB" and a multi-byte character
            // becomes several %XX groups.
            std::snprintf(buf, sizeof buf, "%%%02X", unsigned(u));
            out += buf;
        }
    }
    return out;
}

} // namespace vkmd
