#pragma once

#include <array>

class QSettings;

// The module's frequency-response correction of the DAC outputs as the user set it: on or off,
// and the module's own parameters or hand-entered ones. Kept in the settings file, group
// "DeviceConfig"/"Afc" (the caller enters the group).
struct AfcFltConfig
{
    static constexpr int channelCount = 8;

    bool isManual = false; // parameters entered by hand (true) or the module's own
    bool enabled = false;  // correction switched on
    double f0 = 10000;     // Hz
    double fd0 = 192000;   // Hz
    std::array<double, channelCount> k{{0.16, 0.16, 0.16, 0.16, 0.16, 0.16, 0.16, 0.16}};

    void save(QSettings &settings) const;
    // Keys that are missing keep the defaults; array entries that are missing keep their values.
    void load(QSettings &settings);

    bool operator==(const AfcFltConfig &other) const;
    bool operator!=(const AfcFltConfig &other) const { return !(*this == other); }
};
