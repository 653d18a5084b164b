#pragma once

#include "platform/vkmapi/vkmapi.h"

namespace vkmwire {

class PayloadReader;
class PayloadWriter;

// Field-by-field wire forms of the crate API records (no struct copies: padding and reserved
// bytes never travel, and reserved fields read as zero).
void writeCrateDescr(PayloadWriter &w, const TVKM_CRATE_DESCR &d);
void readCrateDescr(PayloadReader &r, TVKM_CRATE_DESCR &d);
void writeCrateStat(PayloadWriter &w, const TVKM_CRATE_STATISTIC &s);
void readCrateStat(PayloadReader &r, TVKM_CRATE_STATISTIC &s);
void writeModuleStat(PayloadWriter &w, const TVKM_MODULE_STATISTIC &s);
void readModuleStat(PayloadReader &r, TVKM_MODULE_STATISTIC &s);

} // namespace vkmwire
