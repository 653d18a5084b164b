/*
 * Hands out one voltage group, created on first call and kept until exit.
 */
#include "kvaro/units/Groups.h"

#include "kvaro/units/Voltage.h"

namespace Kvaro {
namespace Units {

const Voltage *Groups::voltage()
{
    static const Voltage group;
    return &group;
}

} // namespace Units
} // namespace Kvaro
