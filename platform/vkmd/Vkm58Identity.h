#pragma once

#include "platform/vkmd/Vkm58DigitalInput.h"

#include <array>
#include <cstdint>
#include <string>

namespace vkmd {

class ModuleSettings;

// What one simulated VKM58 is, read from its slot section of the server configuration: what it
// reports (serial, modification, channel count, versions, factory calibration, factory
// correction) and what its simulated hardware really does (gain and offset error, output stage
// roll-off), plus the sources of its two digital inputs. The keys are documented in
// docs/vkm58-sim.md. A plain value, built once at start-up.
struct Vkm58Identity
{
    static constexpr int Channels = 8;

    std::string serial;
    int modification = 1;
    int dacChannels = 8;
    int fpgaVersion = 23;
    int pldVersion = 5;
    // Factory calibration per channel: offset 1:1, scale 1:1, offset 1:10, scale 1:10 (volts,
    // plain). The module reports it; the API corrects with it: code of (V + offset) * scale.
    std::array<std::array<float, 4>, Channels> calibration{};
    // The hardware's own error: output = ideal(code) / scale - offset. Equal to the calibration
    // unless the configuration says otherwise (a module whose calibration is out of date).
    std::array<std::array<float, 4>, Channels> hardware{};
    // Factory frequency-response correction.
    double afcFd0 = 192000.0;
    double afcF0 = 10000.0;
    std::array<double, Channels> afcK{};
    // Corner frequency of each output stage's first-order roll-off, Hz.
    std::array<double, Channels> cornerHz{};
    Vkm58DigitalInput din[2];
    // How a module started in master mode announces its start: a start mark of its crate at its
    // first point, its digital output line masterStartLine held high while it runs, or not at all.
    enum class MasterStart { Mark, Line, Off };
    MasterStart masterStart = MasterStart::Mark;
    int masterStartLine = 0;

    // Reads the keys; false with a message naming the file and line on a malformed value.
    bool read(const ModuleSettings &settings, std::string &error);
};

} // namespace vkmd
