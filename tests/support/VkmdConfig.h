#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A crate server configuration (docs/vkmd.md) built in code, so that a test or a benchmark says
// which crates and modules it needs instead of typing the file. Without Qt, like the launcher.
//
//     VkmdConfig cfg;
//     cfg.version("2.1.0.0").crate("N16A").slot(3, VkmdConfig::kLoopback);
//     cfg.crate("B16U", "VKM-B16", "usb");
//     vkmd.start(cfg);
//
// Every call adds to the file as written; set() and lines() go into the section made last
// (crate or slot; [server] before the first crate), server() always into [server].
class VkmdConfig
{
public:
    static constexpr uint16_t kVkm58 = 0x2323;
    static constexpr uint16_t kLoopback = 0x1001;

    // One VKM-N16 crate "N16S0001" with the version texts of a real one, holding a VKM58 of
    // modification 1 with 8 channels in slot 1: what most tests of the module need.
    static VkmdConfig oneVkm58(const std::string &serial = "N16S0001");

    // A key of [server].
    VkmdConfig &server(const std::string &key, const std::string &value);
    VkmdConfig &version(const std::string &version) { return server("version", version); }
    // A crate section: type (name or code) and interface as the file writes them.
    VkmdConfig &crate(const std::string &serial, const std::string &type = "VKM-N16",
                      const std::string &iface = "ethernet");
    // The version texts of the last crate: firmware 2.3.1, board B, bootloader, fpga 4.7.
    VkmdConfig &versionTexts(const std::string &bootloader = "1.2.0");
    // A slot section of the last crate.
    VkmdConfig &slot(int slot, uint16_t moduleId);
    // A VKM58 slot of the last crate (modification and channels as keys; 0 leaves a key out).
    VkmdConfig &vkm58(int slot, int modification = 1, int channels = 8);
    // A key of the section made last.
    VkmdConfig &set(const std::string &key, const std::string &value);
    VkmdConfig &set(const std::string &key, long long value);
    // "key = value" lines as they stand (newline-separated), into the section made last.
    VkmdConfig &lines(const std::string &text);

    std::string text() const;

private:
    struct Section
    {
        std::string header;
        std::string body;
    };

    std::string m_server;            // the lines of [server]
    std::vector<Section> m_sections; // crates and slots, in the order made
    std::string m_crate;             // serial of the crate made last
};
