#pragma once

#include <cstdint>
#include <string>

namespace vkmd {

// Server-wide settings a module simulation may depend on. Changed at run time only through
// SimModule::applySettings (buffer sizes by the client's server parameters 512 and 513).
struct ServerSettings
{
    // Words a module takes from its client ahead of playing them (its intake FIFO bound).
    uint32_t sendBufWords = 524288;
    // Words the server keeps per module for its client before it drops new ones.
    uint32_t recvBufWords = 1048576;
    // Bytes the module buffers may take together: every module's intake (sendBufWords) and the
    // receive buffer (recvBufWords words with their marks and flags) of every held module channel.
    // Server parameters and opens that would exceed it get VKM_ERR_RESOURCES.
    uint64_t bufferBudgetBytes = uint64_t(1) << 30;
    // Simulated seconds per real second (1 = real time; 10 = ten times faster).
    double clockScale = 1.0;
    // Directory for recordings of the simulations, empty = no recordings. File names inside it
    // are chosen by the server, never by clients.
    std::string captureDir;
    // Each client connection behaves as a network link of this many bytes per second in each
    // direction (0 = as fast as the machine) with this one-way latency (LinkThrottle).
    uint64_t linkBytesPerSec = 0;
    uint32_t linkLatencyMs = 0;
};

} // namespace vkmd
