#pragma once

#include "platform/vkmd/ModuleSettings.h"
#include "platform/vkmd/PeerAllowList.h"
#include "platform/vkmd/ServerSettings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vkmd {

struct CrateConfig
{
    std::string serial; // 1..15 printable ASCII characters
    uint16_t type = 30;
    uint8_t iface = 2;  // 1 USB, 2 Ethernet
    uint16_t state = 2; // 2 = ready
    std::string firmware;
    std::string board;
    std::string bootloader;
    std::string fpga;
};

struct SlotConfig
{
    std::string crateSerial;
    int slot = 0;
    uint16_t moduleId = 0;
    ModuleSettings settings; // every key of the section except "id"
};

// Limits of the server's connections (the [server] keys max_connections, connections_per_peer,
// io_budget_mib, allow). Who makes room for a newcomer is Admission's rule.
struct ConnectionLimits
{
    size_t maxConnections = 512;
    size_t perPeer = 128; // connections from one IPv4 address; a quarter of the total unless set
    // Replies not yet read and requests not yet served, of all connections together (IoBudget).
    size_t ioBudgetBytes = size_t(64) << 20;
    PeerAllowList allow; // client networks served; empty: everyone
};

// The server configuration file: an INI-like text, described in docs/vkmd.md.
//   [server]             version, clock_scale, send_buf_words, recv_buf_words, capture_dir,
//                        buffer_budget_mib, max_connections, connections_per_peer,
//                        io_budget_mib, allow, link_rate, link_latency_ms
//   [crate SERIAL]       type, interface, state, firmware, board, bootloader, fpga
//   [slot SERIAL N]      id, then the module's own keys
// "#" and ";" start comments. Everything is checked; the first error stops the parse.
extern const char *const kLinkRateRule;
extern const char *const kLinkLatencyRule;

struct ServerConfig
{
    static constexpr size_t kMaxCrates = 64;
    // Largest configuration text; the file is checked before it is read.
    static constexpr size_t kMaxTextBytes = 4u << 20;
    // One-way latency of a simulated link at most: see kLinkLatencyRule's reason in the source.
    static constexpr uint32_t kMaxLinkLatencyMs = 400;

    uint32_t version = 0x02010000; // 2.1.0.0
    ServerSettings settings;
    ConnectionLimits limits;
    std::vector<CrateConfig> crates;
    std::vector<SlotConfig> slots;

    // origin names the text in messages ("FILE" or "built-in configuration").
    static bool parse(const std::string &text, const std::string &origin, ServerConfig &out,
                      std::string &error);
    // "2.1.0.0" or "2.1": up to four parts 0..255, missing parts 0.
    static bool parseVersion(const std::string &text, uint32_t &version);
    static std::string versionText(uint32_t version);
    // Link throttling: bytes per second, 0 (unlimited) or 1000..10^10; latency
    // 0..kMaxLinkLatencyMs.
    static bool parseLinkRate(const std::string &text, uint64_t &bytesPerSec);
    static bool parseLinkLatency(const std::string &text, uint32_t &ms);
};

} // namespace vkmd
