#pragma once

namespace vkmd {

// The configuration used when vkmd starts without --config: one "VKM-N16" crate with a VKM58 of
// modification 1 (8 channels) in slot 1, one of modification 2 (8 channels) in slot 2 and the
// loop-back test module in slot 4.
extern const char *const kDefaultConfig;

} // namespace vkmd
