#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vkmd {

class ModuleHost;
class ModuleSettings;
class SimModule;
struct ServerSettings;

// Everything a factory gets to build the simulation of one slot.
struct SimModuleContext
{
    ModuleHost &host;
    const ModuleSettings &settings; // the slot's keys from the configuration file
    const ServerSettings &server;
};

// Builds a module simulation; on a configuration error returns nullptr and a message (the
// server then refuses to start and prints it).
using SimModuleFactory
    = std::function<std::unique_ptr<SimModule>(const SimModuleContext &ctx, std::string &error)>;

// Module simulations by module id. Registration happens during static initialisation (macro
// below) in the object files of the vkmd_sim object library; lookups happen after main() began.
// A slot whose id has no factory gets the null module (takes every word, sends nothing).
class SimModuleRegistry
{
public:
    // Returns true so that it can initialise a static; a second factory for an id is ignored
    // (the first registration wins) and reported when the server starts.
    static bool add(uint16_t moduleId, const char *name, SimModuleFactory factory);
    static bool contains(uint16_t moduleId);
    // The registered name, or "" when none.
    static std::string name(uint16_t moduleId);
    static std::unique_ptr<SimModule> create(uint16_t moduleId, const SimModuleContext &ctx,
                                             std::string &error);
    // Ids registered twice (reported once at start-up).
    static std::string duplicates();
};

} // namespace vkmd

#define VKMD_SIM_CONCAT2(a, b) a##b
#define VKMD_SIM_CONCAT(a, b) VKMD_SIM_CONCAT2(a, b)
// In one .cpp of a module simulation, at namespace scope:
//   VKMD_REGISTER_SIM_MODULE(0x2323, "VKM58", &Vkm58Sim::create);
#define VKMD_REGISTER_SIM_MODULE(id, name, factory)                                                \
    static const bool VKMD_SIM_CONCAT(vkmdSimRegistered_, __LINE__)                                \
        = ::vkmd::SimModuleRegistry::add((id), (name), (factory))
