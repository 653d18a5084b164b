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

// The module simulations the server has, by module id: the list in SimModuleRegistry.cpp, one
// entry a simulation (a new simulation is added there). A slot whose id has none gets the null
// module (takes every word, sends nothing). The list never changes: any thread may ask.
class SimModuleRegistry
{
public:
    static bool contains(uint16_t moduleId);
    // The simulation's name, or "" when none.
    static std::string name(uint16_t moduleId);
    static std::unique_ptr<SimModule> create(uint16_t moduleId, const SimModuleContext &ctx,
                                             std::string &error);
};

} // namespace vkmd
