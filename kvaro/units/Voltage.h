#pragma once

#include "kvaro/units/UnitGroup.h"

namespace Kvaro {
namespace Units {

class VoltageUnit;

// The voltage group. DAC channels report their values in Voltage::V(). The accessors create their
// singletons on first use (thread-safe) and keep them until process exit.
class Voltage : public UnitGroup
{
public:
    QString id() const override;
    QString displayName() const override;
    QList<const Unit *> units() const override; // V, mV, µV, kV

    static const VoltageUnit *V();
    static const VoltageUnit *mV();
    static const VoltageUnit *uV();
    static const VoltageUnit *kV();

private:
    friend class Groups;
    Voltage() = default;
};

} // namespace Units
} // namespace Kvaro
