#pragma once

class QSettings;

// The module's digital input stream and output word format as the user set them, plus the
// figures of the last signal set-up that the configuration dialog turns into data rates. The
// first four fields are kept in the settings file, group "DeviceConfig"/"InOut" (the caller
// enters the group); the last three are not saved.
struct InOutConfig
{
    // What the dialog offers: words the monitor counts, input modes, word formats.
    static constexpr int maxReadWords = 10000;
    static constexpr int inModes = 4;
    static constexpr int outFormats = 2;

    int readWords = 10;    // limit of the monitor's word counter (at most readWords - 1 are shown)
    int inMode = 0;        // 0 echo, 1 DI1, 2 DI2, 3 DI1 and DI2
    int inDivider = 1;     // divider of the digital input bit rate: 1, 2, 4, 8, 16 or 32
    int outFormat = 0;     // output word format: 0 20-bit, 1 24-bit
    double outFreq = 0;    // Hz, DAC rate of the last set-up
    int outChCnt = 0;      // enabled output channels of the last set-up (+1 for digital outputs)
    double inBaseFreq = 0; // Hz, digital input base rate; 9216000.0 after a set-up

    // The power of two of the divider: how often inDivider can be halved while it stays at
    // least 1 (0 for 1, 5 for 32; 0 for any value below 2; 6 gives 2).
    int inDivPow() const;

    void save(QSettings &settings) const;
    // Missing keys give the defaults; a value the dialog does not offer is reported
    // (SettingsReader) and gives the default, a word count beyond the dialog's the nearer end.
    void load(QSettings &settings);

    bool operator==(const InOutConfig &other) const;
    bool operator!=(const InOutConfig &other) const { return !(*this == other); }
};
