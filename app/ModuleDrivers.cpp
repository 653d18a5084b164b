#include "app/ModuleDrivers.h"

#include "kvaro/vkm58/VKM58.h"

namespace {

// One entry per driver; a driver added to the program is added here.
using RegisterDriver = void (*)();
const RegisterDriver moduleDrivers[] = {
    &Kvaro::VKM58::registerModuleFactory,
};

} // namespace

void registerModuleDrivers()
{
    for (RegisterDriver registerDriver : moduleDrivers)
        registerDriver();
}
