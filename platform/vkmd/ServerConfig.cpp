/*
 * Parses the server's configuration text into a ServerConfig. Each line has its comment stripped
 * and is trimmed, section headers switch among [server], [crate SERIAL] and [slot SERIAL N], and
 * key = value lines are checked against their section's ranges. The first bad line ends the parse
 * with origin:line: message. Slot-to-crate checks run only after the whole text, and out is
 * assigned only when everything passes, so a failed parse leaves it untouched. Helpers parse and
 * print dotted four-part versions and check the link rate and latency values.
 */
#include "platform/vkmd/ServerConfig.h"

#include "platform/vkmapi/vkmapi.h"
#include "platform/vkmd/CrateTypes.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

namespace vkmd {

namespace {

// Strips spaces, tabs and carriage returns, so files with CRLF line ends parse the same. A blank
// line comes back empty.
std::string trim(const std::string &s)
{
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// A comment starts at "#" or ";" at the line start or after white space, so that values may
// contain those characters elsewhere.
std::string stripComment(const std::string &line)
{
    // For example, "a = x#1" keeps x#1 in the value, while "a = x #1" becomes "a = x ".
    for (size_t i = 0; i < line.size(); ++i) {
        if ((line[i] == '#' || line[i] == ';')
            && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
            return line.substr(0, i);
    }
    return line;
}

std::vector<std::string> splitWords(const std::string &s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// Any byte above 0x7E fails whichever way char is signed: signed, it compares below ' '; unsigned,
// it is above '~'.
bool printableAscii(const std::string &s)
{
    for (char c : s) {
        if (c < ' ' || c > '~')
            return false;
    }
    return true;
}

// Shorter than VKM_SERIAL_SIZE, with no spaces or control bytes and no ']'.
bool validSerial(const std::string &s)
{
    if (s.empty() || s.size() >= VKM_SERIAL_SIZE)
        return false;
    for (char c : s) {
        if (c <= ' ' || c > '~' || c == ']')
            return false;
    }
    return true;
}

// Base 0 accepts decimal, 0x hex and leading-zero octal, so "0x10" gives 16 and "010" gives 8. A
// leading '-' is refused because strtoull would wrap it into a huge value. Trailing text, overflow
// reported through errno, or a value above max all fail.
bool parseUnsigned(const std::string &text, uint64_t max, uint64_t &out)
{
    if (text.empty() || text[0] == '-')
        return false;
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > max)
        return false;
    out = v;
    return true;
}

} // namespace

// Splits on dots into one to four parts of 0..255 and packs them with the first part in the top
// byte, filling missing parts with zero; "2.1" gives 0x02010000. The digits-only check refuses hex
// such as 0x10. An empty part, as in "2..1" or a trailing dot, fails in parseUnsigned.
bool ServerConfig::parseVersion(const std::string &text, uint32_t &version)
{
    std::vector<uint32_t> parts;
    std::string item;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            uint64_t v = 0;
            if (!parseUnsigned(item, 255, v)
                || item.find_first_not_of("0123456789") != std::string::npos)
                return false;
            parts.push_back(uint32_t(v));
            item.clear();
        } else {
            item += text[i];
        }
    }
    if (parts.empty() || parts.size() > 4)
        return false;
    version = 0;
    for (size_t i = 0; i < 4; ++i)
        version = version << 8 | (i < parts.size() ? parts[i] : 0);
    return true;
}

const char *const kLinkRateRule
    = "link_rate must be 0 (unlimited) or 1000 to 10000000000 bytes per second";
const char *const kLinkLatencyRule = "link_latency_ms must be 0 to 400";

// A request the server answers only when its timeout is over (a receive that waits) reaches the
// client two latencies after that timeout, and the client libraries wait VKM_REPLY_GRACE_MS
// beyond it before they declare the server lost: both latencies and some scheduling must fit.
static_assert(2 * ServerConfig::kMaxLinkLatencyMs + 200 <= VKM_REPLY_GRACE_MS,
              "link latency beyond what the client libraries wait for");

bool ServerConfig::parseLinkRate(const std::string &text, uint64_t &bytesPerSec)
{
    uint64_t v = 0;
    // 0 means unlimited. Otherwise the rate must be 1000 up to 10^10 bytes per second, so 500
    // fails.
    if (!parseUnsigned(text, 10000000000ull, v) || (v != 0 && v < 1000))
        return false;
    bytesPerSec = v;
    return true;
}

bool ServerConfig::parseLinkLatency(const std::string &text, uint32_t &ms)
{
    uint64_t v = 0;
    // The bound is kMaxLinkLatencyMs, which the static_assert above ties to how long the client
    // libraries wait for a reply.
    if (!parseUnsigned(text, kMaxLinkLatencyMs, v))
        return false;
    ms = uint32_t(v);
    return true;
}

// Reverses parseVersion's packing: 0x02010000 prints as 2.1.0.0.
std::string ServerConfig::versionText(uint32_t version)
{
    return std::to_string(version >> 24) + "." + std::to_string((version >> 16) & 0xFF) + "."
           + std::to_string((version >> 8) & 0xFF) + "." + std::to_string(version & 0xFF);
}

bool ServerConfig::parse(const std::string &text, const std::string &origin, ServerConfig &out,
                         std::string &error)
{
    ServerConfig cfg;
    enum class Section { None, Server, Crate, Slot } section = Section::None;
    // Both point into vectors that grow. Each is set right after its push_back and reset at every
    // header, so no pointer outlives the element it was taken from.
    CrateConfig *crate = nullptr;
    SlotConfig *slot = nullptr;
    // One flag per entry in cfg.slots, kept in step with it, and checked once the text is done.
    std::vector<bool> slotHasId;
    std::set<std::string> slotsSeen; // "SERIAL N": duplicates found in logarithmic time
    bool perPeerSet = false;

    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    // Prefixes the origin and the current line number, as in origin:12: empty key, and returns
    // false for the caller to pass on.
    auto fail = [&](const std::string &msg) {
        error = origin + ":" + std::to_string(lineNo) + ": " + msg;
        return false;
    };
    auto findCrate = [&](const std::string &serial) -> CrateConfig * {
        for (CrateConfig &c : cfg.crates) {
            if (c.serial == serial)
                return &c;
        }
        return nullptr;
    };

    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string line = trim(stripComment(raw));
        if (line.empty())
            continue;
        if (!printableAscii(line))
            return fail("only printable ASCII text is allowed");
        if (line.front() == '[') {
            if (line.back() != ']')
                return fail("section header must end with ']'");
            // Header words are split on white space, so "[ crate  A1 ]" is read like "[crate A1]".
            const std::vector<std::string> words = splitWords(line.substr(1, line.size() - 2));
            crate = nullptr;
            slot = nullptr;
            if (words.size() == 1 && words[0] == "server") {
                section = Section::Server;
            } else if (words.size() == 2 && words[0] == "crate") {
                if (!validSerial(words[1]))
                    return fail("crate serial must be 1 to 15 printable characters without spaces");
                if (findCrate(words[1]))
                    return fail("crate " + words[1] + " is defined twice");
                if (cfg.crates.size() >= kMaxCrates)
                    return fail("more than " + std::to_string(kMaxCrates) + " crates");
                cfg.crates.push_back(CrateConfig{});
                crate = &cfg.crates.back();
                crate->serial = words[1];
                section = Section::Crate;
            } else if (words.size() == 3 && words[0] == "slot") {
                uint64_t n = 0;
                // Here the slot number only has to be 1..VKM_SLOT_COUNT. The crate type's own slot
                // count is checked at the end, because the crate's section may come later.
                if (!parseUnsigned(words[2], VKM_SLOT_COUNT, n) || n < 1)
                    return fail("slot number must be 1 to 16");
                // The key joins the serial with the parsed number, so "03" and "3" count as the
                // same slot.
                if (!slotsSeen.insert(words[1] + " " + std::to_string(n)).second)
                    return fail("slot " + words[2] + " of crate " + words[1] + " is defined twice");
                if (cfg.slots.size() >= kMaxCrates * VKM_SLOT_COUNT)
                    return fail("more than " + std::to_string(kMaxCrates * VKM_SLOT_COUNT)
                                + " slots");
                cfg.slots.push_back(SlotConfig{});
                slotHasId.push_back(false);
                slot = &cfg.slots.back();
                slot->crateSerial = words[1];
                slot->slot = int(n);
                // The slot's settings start with module id 0 until an id line calls setModuleId.
                slot->settings = ModuleSettings(words[1], int(n), 0, origin);
                section = Section::Slot;
            } else {
                return fail("unknown section \"" + line
                            + "\" (expected [server], [crate SERIAL] or [slot SERIAL N])");
            }
            continue;
        }
        // Split at the first '=', so a value may itself contain '='.
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            return fail("expected \"key = value\"");
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        if (key.empty())
            return fail("empty key");
        uint64_t u = 0;
        switch (section) {
        case Section::None:
            return fail("key \"" + key + "\" outside of a section");
        case Section::Server:
            if (key == "version") {
                if (!parseVersion(value, cfg.version))
                    return fail("version must look like 2.1.0.0");
            } else if (key == "clock_scale") {
                char *end = nullptr;
                const double d = std::strtod(value.c_str(), &end);
                // strtod must consume the whole text. isfinite is needed because NaN compares
                // false against both bounds and would otherwise pass.
                if (value.empty() || *end != '\0' || !std::isfinite(d) || d < 0.01 || d > 1000)
                    return fail("clock_scale must be a number from 0.01 to 1000");
                cfg.settings.clockScale = d;
            } else if (key == "send_buf_words" || key == "recv_buf_words") {
                // Both buffer sizes share one range check and write whichever field the key names.
                if (!parseUnsigned(value, VKM_BUF_SIZE_MAX, u) || u < VKM_BUF_SIZE_MIN)
                    return fail(key + " must be " + std::to_string(VKM_BUF_SIZE_MIN) + " to "
                                + std::to_string(VKM_BUF_SIZE_MAX));
                (key == "send_buf_words" ? cfg.settings.sendBufWords : cfg.settings.recvBufWords)
                    = uint32_t(u);
            } else if (key == "capture_dir") {
                cfg.settings.captureDir = value;
            } else if (key == "buffer_budget_mib") {
                if (!parseUnsigned(value, 1u << 20, u) || u < 16)
                    return fail("buffer_budget_mib must be 16 to 1048576");
                // MiB converted to bytes: 16 becomes 16 << 20 = 16777216.
                cfg.settings.bufferBudgetBytes = u << 20;
            } else if (key == "max_connections") {
                if (!parseUnsigned(value, 65536, u) || u < 4)
                    return fail("max_connections must be 4 to 65536");
                cfg.limits.maxConnections = size_t(u);
            } else if (key == "connections_per_peer") {
                if (!parseUnsigned(value, 65536, u) || u < 1)
                    return fail("connections_per_peer must be 1 to 65536");
                cfg.limits.perPeer = size_t(u);
                perPeerSet = true;
            } else if (key == "idle_limit_s") {
                // Older files name the idle time after which connections were closed; making room
                // for newcomers replaced it, and a file that still has it must go on working.
                if (!parseUnsigned(value, 86400, u) || u < 1)
                    return fail("idle_limit_s must be 1 to 86400");
            } else if (key == "io_budget_mib") {
                if (!parseUnsigned(value, 65536, u) || u < 4)
                    return fail("io_budget_mib must be 4 to 65536");
                cfg.limits.ioBudgetBytes = size_t(u) << 20;
            } else if (key == "allow") {
                std::string why;
                if (!PeerAllowList::parse(value, cfg.limits.allow, why))
                    return fail("allow: " + why);
            } else if (key == "link_rate") {
                if (!parseLinkRate(value, cfg.settings.linkBytesPerSec))
                    return fail(kLinkRateRule);
            } else if (key == "link_latency_ms") {
                if (!parseLinkLatency(value, cfg.settings.linkLatencyMs))
                    return fail(kLinkLatencyRule);
            } else {
                return fail("unknown server key \"" + key + "\"");
            }
            break;
        case Section::Crate:
            if (key == "type") {
                if (!CrateTypes::parse(value, crate->type))
                    return fail("type must be a crate type name (VKM-N16, ...) or a code 0..255");
            } else if (key == "interface") {
                // Accepts either the name or the wire code: usb or 1, ethernet or 2.
                if (value == "usb" || value == "1")
                    crate->iface = VKM_IFACE_USB;
                else if (value == "ethernet" || value == "2")
                    crate->iface = VKM_IFACE_ETHERNET;
                else
                    return fail("interface must be usb or ethernet");
            } else if (key == "state") {
                if (!parseUnsigned(value, 0xFFFF, u))
                    return fail("state must be 0 to 65535");
                crate->state = uint16_t(u);
            } else if (key == "firmware" || key == "board" || key == "bootloader"
                       || key == "fpga") {
                const size_t limit = key == "board" ? 31 : 63;
                if (value.size() > limit)
                    return fail(key + " text is longer than " + std::to_string(limit)
                                + " characters");
                (key == "firmware"     ? crate->firmware
                 : key == "board"      ? crate->board
                 : key == "bootloader" ? crate->bootloader
                                       : crate->fpga)
                    = value;
            } else {
                return fail("unknown crate key \"" + key + "\"");
            }
            break;
        case Section::Slot:
            if (key == "id") {
                if (!parseUnsigned(value, 0xFFFE, u) || u == 0)
                    return fail("module id must be 1 to 0xFFFE (0 and 0xFFFF mean an empty "
                                "slot: leave the section out)");
                slot->moduleId = uint16_t(u);
                slot->settings.setModuleId(uint16_t(u));
                slotHasId.back() = true;
            } else {
                // Any other key goes to the module's settings together with its line number, for
                // them to judge.
                slot->settings.set(key, value, lineNo);
            }
            break;
        }
    }

    // The default share per peer is a quarter of the connection limit, at least 1; max_connections
    // 10 gives 2. Because this runs after all lines, the order of keys in the file does not
    // matter.
    if (!perPeerSet)
        cfg.limits.perPeer = std::max<size_t>(cfg.limits.maxConnections / 4, 1);

    // Cross-checks after the whole text: slots may come before their crate.
    for (size_t i = 0; i < cfg.slots.size(); ++i) {
        const SlotConfig &s = cfg.slots[i];
        // Every slot must name a defined crate, carry an id and fit within its crate type's slot
        // count. Errors found here carry no line number.
        const CrateConfig *c = findCrate(s.crateSerial);
        if (!c) {
            error = origin + ": slot " + std::to_string(s.slot) + " names crate " + s.crateSerial
                    + ", which has no [crate " + s.crateSerial + "] section";
            return false;
        }
        if (!slotHasId[i]) {
            error = origin + ": slot " + std::to_string(s.slot) + " of crate " + s.crateSerial
                    + " has no module id (id = ...)";
            return false;
        }
        const int slots = CrateTypes::byCode(c->type).slots;
        if (s.slot > slots) {
            error = origin + ": crate " + c->serial + " (" + CrateTypes::byCode(c->type).name
                    + ") has " + std::to_string(slots) + " slots, not slot "
                    + std::to_string(s.slot);
            return false;
        }
    }
    out = std::move(cfg);
    return true;
}

} // namespace vkmd
