#pragma once

#include <cstdint>
#include <string>

namespace vkmd {

// What the server knows of a crate type: its name, slot count and whether its controller makes
// synchronization marks.
struct CrateType
{
    uint16_t code;
    const char *name;
    int slots;
    bool sync;
};

class CrateTypes
{
public:
    // The entry for a code; unknown codes get {code, "Unknown", 16, true}.
    static CrateType byCode(uint16_t code);
    // Accepts a name ("VKM-N16") or a decimal code 0..255; false for anything else.
    static bool parse(const std::string &text, uint16_t &code);
};

} // namespace vkmd
