#include "kvaro/units/UnitGroup.h"

namespace Kvaro {

UnitGroup::~UnitGroup() = default;

} // namespace Kvaro
