/*
 * Holds the built-in configuration as one text: bracketed sections for the server, a crate by
 * serial, and slots by serial and slot number, each followed by key = value lines.
 */
#include "platform/vkmd/DefaultConfig.h"

namespace vkmd {

// A raw string literal, so the quotes and # comment lines need no escapes; the slot 4 section
// gives only an id.
const char *const kDefaultConfig = R"(# Built-in configuration of vkmd
[server]
version = 2.1.0.0

[crate N16S0001]
type = VKM-N16
interface = ethernet
state = 2
firmware = 2.3.1
board = B
bootloader = 1.2.0
fpga = 4.7

# DI2 of both VKM58 follows the crate's start marks, which a module started as master makes:
# start one as slave, then the other as master, and they start together.
[slot N16S0001 1]
id = 0x2323
modification = 1
channels = 8
di2 = wire N16S0001 0 start

[slot N16S0001 2]
id = 0x2323
modification = 2
channels = 8
di2 = wire N16S0001 0 start

[slot N16S0001 4]
id = 0x1001
)";

} // namespace vkmd
