#pragma once

#include "kvaro/units/Unit.h"

namespace Kvaro {
namespace Units {

// Every unit of the voltage group converts to the volt.
class VoltageUnit : public Unit
{
public:
    const Unit *baseUnit() const override;
};

} // namespace Units
} // namespace Kvaro
