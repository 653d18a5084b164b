/*
 * Defaults for Unit: both names fall back to the singular full name, and the zero point is 0.
 */
#include "kvaro/units/Unit.h"

namespace Kvaro {

Unit::~Unit() = default;

QString Unit::displayName() const
{
    return displayFullName();
}

QString Unit::fullPluralName() const
{
    return displayFullName();
}

// With 0 here, conversion to the base unit is pure scaling by multipler().
double Unit::zeroPoint() const
{
    return 0;
}

} // namespace Kvaro
