/*
 * Maps crate type codes to a name, slot count and sync flag from a fixed table, and parses
 * operator text into a code.
 */
#include "platform/vkmd/CrateTypes.h"

#include "platform/vkmapi/vkmapi.h"

#include <cstdlib>

namespace vkmd {

namespace {
const CrateType kTypes[] = {
    {VKM_CRATE_TYPE_N16, "VKM-N16", 16, true},  {VKM_CRATE_TYPE_N2, "VKM-N2", 2, true},
    {VKM_CRATE_TYPE_PN1, "VKM-PN1", 1, true},   {VKM_CRATE_TYPE_P1, "VKM-P1", 1, true},
    {VKM_CRATE_TYPE_B16, "VKM-B16", 16, false}, {VKM_CRATE_TYPE_B1, "VKM-B1", 1, false},
    {VKM_CRATE_TYPE_K15, "VKM-K15", 16, true},
};
} // namespace

CrateType CrateTypes::byCode(uint16_t code)
{
    for (const CrateType &t : kTypes) {
        if (t.code == code)
            return t;
    }
    // An unknown code still gets a usable entry, assumed to have 16 slots and make marks.
    return CrateType{code, "Unknown", 16, true};
}

bool CrateTypes::parse(const std::string &text, uint16_t &code)
{
    for (const CrateType &t : kTypes) {
        if (text == t.name) {
            code = t.code;
            return true;
        }
    }
    // Names are tried first. A decimal code must have 1 to 3 characters and lie in 0..255, so
    // "256" fails the range and "0255" fails the length check.
    if (text.empty() || text.size() > 3)
        return false;
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < 0 || v > 255)
        return false;
    code = uint16_t(v);
    return true;
}

} // namespace vkmd
