#pragma once

#include <array>

class QSettings;

// The module's frequency-response correction of the DAC outputs as the user set it: on or off,
// and the module's own parameters or hand-entered ones. Kept in the settings file, group
// "DeviceConfig"/"Afc" (the caller enters the group).
struct AfcFltConfig
{
    static constexpr int channelCount = 8;
    static constexpr double defaultF0Hz = 10000;
    static constexpr double defaultFd0Hz = 192000;
    static constexpr double defaultK = 0.16;
    // What the dialog shows and the module accepts (above 0): F0 and FД0 at the dialog's two
    // decimals, K at its six.
    static constexpr double minFreqHz = 0.01;
    static constexpr double maxFreqHz = 192000;
    static constexpr double minK = 1e-6;
    static constexpr double maxK = 10;

    bool isManual = false;     // parameters entered by hand (true) or the module's own
    bool enabled = false;      // correction switched on
    double f0 = defaultF0Hz;   // Hz
    double fd0 = defaultFd0Hz; // Hz
    std::array<double, channelCount> k{
        {defaultK, defaultK, defaultK, defaultK, defaultK, defaultK, defaultK, defaultK}};

    void save(QSettings &settings) const;
    // Keys that are missing keep the defaults; array entries that are missing keep their values.
    // A value the dialog or the module could not take is reported (SettingsReader) and gives the
    // default, or the maximum when it is above it.
    void load(QSettings &settings);

    bool operator==(const AfcFltConfig &other) const;
    bool operator!=(const AfcFltConfig &other) const { return !(*this == other); }
};
