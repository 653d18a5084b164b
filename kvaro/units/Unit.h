#pragma once

#include <QString>

namespace Kvaro {

// A unit of measure: a process-lifetime singleton reached only through its static accessor
// (Units::Voltage::V() and the like), so two units are the same unit only when they are the same
// object. Never copied.
class Unit
{
public:
    Unit() = default;
    Unit(const Unit &) = delete;
    Unit &operator=(const Unit &) = delete;

    virtual QString id() const = 0; // stable key, never translated
    virtual QString displayName() const;
    virtual ~Unit();
    virtual QString symbol() const = 0;
    virtual QString displayFullName() const = 0; // singular
    virtual QString fullPluralName() const;
    // value_in_base = value × multipler() + zeroPoint()
    virtual double multipler() const = 0;
    virtual double zeroPoint() const;
    virtual const Unit *baseUnit() const = 0;

    bool operator==(const Unit &other) const { return this == &other; }
    bool operator!=(const Unit &other) const { return !(*this == other); }
};

} // namespace Kvaro
