/*
 * Maps a module id to a simulation's name and factory through a fixed list built once on first
 * use. contains, name and create each look the id up by a linear search; create hands the slot's
 * context to the matching factory, or reports the id in hex when none matches.
 */
#include "platform/vkmd/SimModuleRegistry.h"

#include "platform/vkmd/LoopbackModule.h"
#include "platform/vkmd/SimModule.h"
#include "platform/vkmd/Vkm58Sim.h"

#include <sstream>
#include <vector>

namespace vkmd {

namespace {
struct Entry
{
    uint16_t moduleId;
    const char *name;
    SimModuleFactory factory;
};

// Every module simulation of the server, one line each.
const std::vector<Entry> &entries()
{
    // Built on the first call and never changed afterwards; with a duplicate id the earlier entry
    // wins, because find returns the first match.
    static const std::vector<Entry> list{
        {Vkm58Sim::kModuleId, "VKM58", &Vkm58Sim::create},
        {LoopbackModule::kModuleId, "LOOPBACK", &LoopbackModule::create},
    };
    return list;
}

const Entry *find(uint16_t moduleId)
{
    for (const Entry &e : entries()) {
        if (e.moduleId == moduleId)
            return &e;
    }
    return nullptr;
}

// Lowercase hex without padding: id 0x2323 gives "0x2323", and id 10 gives "0xa".
std::string hexId(uint16_t id)
{
    std::ostringstream s;
    s << "0x" << std::hex << id;
    return s.str();
}
} // namespace

bool SimModuleRegistry::contains(uint16_t moduleId)
{
    return find(moduleId) != nullptr;
}

std::string SimModuleRegistry::name(uint16_t moduleId)
{
    const Entry *e = find(moduleId);
    return e ? e->name : std::string();
}

std::unique_ptr<SimModule> SimModuleRegistry::create(uint16_t moduleId, const SimModuleContext &ctx,
                                                     std::string &error)
{
    const Entry *e = find(moduleId);
    if (!e) {
        error = "no simulation for module id " + hexId(moduleId);
        return nullptr;
    }
    return e->factory(ctx, error);
}

} // namespace vkmd
