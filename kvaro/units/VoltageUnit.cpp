#include "kvaro/units/VoltageUnit.h"

#include "kvaro/units/Voltage.h"

namespace Kvaro {
namespace Units {

const Unit *VoltageUnit::baseUnit() const
{
    return Voltage::V();
}

} // namespace Units
} // namespace Kvaro
