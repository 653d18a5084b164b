/*
 * Builds a vkmd configuration text from chained calls. Keys given to server() collect in one
 * string, while crate() and slot() each open a new section that later set() and lines() calls
 * extend. text() then joins everything with [server] first and the sections in the order they were
 * made.
 */
#include "tests/support/VkmdConfig.h"

#include <cstdio>

VkmdConfig VkmdConfig::oneVkm58(const std::string &serial)
{
    VkmdConfig cfg;
    // The order matters: state and the version texts land in the crate section because they come
    // before vkm58() opens the slot section.
    cfg.version("2.1.0.0").crate(serial).set("state", 2).versionTexts().vkm58(1);
    return cfg;
}

VkmdConfig &VkmdConfig::server(const std::string &key, const std::string &value)
{
    m_server += key + " = " + value + "\n";
    return *this;
}

VkmdConfig &VkmdConfig::crate(const std::string &serial, const std::string &type,
                              const std::string &iface)
{
    // The serial is kept for the headers of later slot sections, e.g. crate("N16A") then slot(3,
    // ...) gives "[slot N16A 3]".
    m_crate = serial;
    m_sections.push_back(Section{"[crate " + serial + "]", std::string()});
    set("type", type);
    return set("interface", iface);
}

VkmdConfig &VkmdConfig::versionTexts(const std::string &bootloader)
{
    return set("firmware", "2.3.1")
        .set("board", "B")
        .set("bootloader", bootloader)
        .set("fpga", "4.7");
}

VkmdConfig &VkmdConfig::slot(int slot, uint16_t moduleId)
{
    char id[16];
    // The id is always written as four lowercase hex digits, e.g. kLoopback gives "0x1001", which
    // fits the 16-byte buffer.
    std::snprintf(id, sizeof id, "0x%04x", unsigned(moduleId));
    m_sections.push_back(
        Section{"[slot " + m_crate + " " + std::to_string(slot) + "]", std::string()});
    return set("id", id);
}

VkmdConfig &VkmdConfig::vkm58(int slotNo, int modification, int channels)
{
    slot(slotNo, kVkm58);
    // A value of 0 or less leaves the key out, so vkm58's built-in value applies.
    if (modification > 0)
        set("modification", modification);
    if (channels > 0)
        set("channels", channels);
    return *this;
}

VkmdConfig &VkmdConfig::set(const std::string &key, const std::string &value)
{
    return lines(key + " = " + value);
}

VkmdConfig &VkmdConfig::set(const std::string &key, long long value)
{
    return set(key, std::to_string(value));
}

VkmdConfig &VkmdConfig::lines(const std::string &text)
{
    // Empty text adds nothing, not even a newline.
    if (text.empty())
        return *this;
    // Lines before any crate belong to the server.
    std::string &body = m_sections.empty() ? m_server : m_sections.back().body;
    body += text;
    // Text that already ends in a newline gets no second one; any other text gets one, so the next
    // key starts on its own line.
    if (body.back() != '\n')
        body += '\n';
    return *this;
}

std::string VkmdConfig::text() const
{
    std::string out;
    if (!m_server.empty())
        out += "[server]\n" + m_server;
    for (const Section &s : m_sections)
        out += (out.empty() ? "" : "\n") + s.header + "\n" + s.body;
    return out;
}
