#include "platform/vkmd/SimModuleRegistry.h"

#include "platform/vkmd/SimModule.h"

#include <map>
#include <mutex>
#include <sstream>

namespace vkmd {

namespace {
struct Entry
{
    std::string name;
    SimModuleFactory factory;
};

// Function-local statics: registrations run during static initialisation of other objects.
std::map<uint16_t, Entry> &entries()
{
    static std::map<uint16_t, Entry> map;
    return map;
}

std::string &duplicateText()
{
    static std::string text;
    return text;
}

std::mutex &registryMutex()
{
    static std::mutex m; // guards entries() and duplicateText()
    return m;
}

std::string hexId(uint16_t id)
{
    std::ostringstream s;
    s << "0x" << std::hex << id;
    return s.str();
}
} // namespace

bool SimModuleRegistry::add(uint16_t moduleId, const char *name, SimModuleFactory factory)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    if (entries().count(moduleId)) {
        duplicateText() += (duplicateText().empty() ? "" : ", ") + hexId(moduleId);
        return false;
    }
    entries()[moduleId] = Entry{name ? name : "", std::move(factory)};
    return true;
}

bool SimModuleRegistry::contains(uint16_t moduleId)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    return entries().count(moduleId) != 0;
}

std::string SimModuleRegistry::name(uint16_t moduleId)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    const auto it = entries().find(moduleId);
    return it == entries().end() ? std::string() : it->second.name;
}

std::unique_ptr<SimModule> SimModuleRegistry::create(uint16_t moduleId, const SimModuleContext &ctx,
                                                     std::string &error)
{
    SimModuleFactory factory;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        const auto it = entries().find(moduleId);
        if (it == entries().end()) {
            error = "no simulation for module id " + hexId(moduleId);
            return nullptr;
        }
        factory = it->second.factory;
    }
    return factory(ctx, error);
}

std::string SimModuleRegistry::duplicates()
{
    std::lock_guard<std::mutex> lock(registryMutex());
    return duplicateText();
}

} // namespace vkmd
