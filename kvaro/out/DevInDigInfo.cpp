/*
 * Default channel check: every digital input line counts as available.
 */
#include "kvaro/out/DevInDigInfo.h"

#include <QtGlobal>

namespace Kvaro {

DevInDigInfo::~DevInDigInfo() = default;

bool DevInDigInfo::inDigChAviable(int ch) const
{
    Q_UNUSED(ch)
    return true;
}

} // namespace Kvaro
