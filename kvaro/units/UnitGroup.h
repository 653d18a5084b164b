#pragma once

#include <QList>
#include <QString>

namespace Kvaro {

class Unit;

// The units of one physical quantity; a process-lifetime singleton like its units.
class UnitGroup
{
public:
    UnitGroup() = default;
    UnitGroup(const UnitGroup &) = delete;
    UnitGroup &operator=(const UnitGroup &) = delete;

    virtual QString id() const = 0;
    virtual QString displayName() const = 0;
    virtual ~UnitGroup();
    // The group's singletons in a fixed order, the base unit first.
    virtual QList<const Unit *> units() const = 0;
};

} // namespace Kvaro
