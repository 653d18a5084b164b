#pragma once

#include "platform/vkmapi/vkmapi.h"

#include <cstdint>

// The crate API's record of a crate as a server reports it: its type code and interface.
inline TVKM_CRATE_INFO crateInfoRec(uint8_t type, uint8_t iface)
{
    TVKM_CRATE_INFO ci{};
    ci.crate_type = type;
    ci.iface = iface;
    return ci;
}
