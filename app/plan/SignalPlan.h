#pragma once

#include "app/ChannelPanel.h"
#include "app/SignalPreview.h"
#include "app/plan/SampleFile.h"

#include <QSharedPointer>
#include <QStringList>
#include <QVector>

namespace Kvaro {
class DevOutInfo;
class SignalConfig;
class VKM58Config;
} // namespace Kvaro

// What the panel asks the module to play, worked out once on plain values: the signal parameter
// sets of every channel, the channel modes, the hardware generators' parameters, why the module
// would refuse it and the stream limit. The preview and the signal set-up both start from it, so
// that the preview shows what the set-up plays. No widget and no device: a test builds panel
// values by hand and checks the plan.
namespace SignalPlan {

// Values a second the computer can stream to the module: rate times program-computed signals.
constexpr double maxStreamValuesPerS = 500000;
// Hardware sine generators of the module, each with a SIN and a COS output.
constexpr int hardGenCount = 4;

// What an item of a signal type box means; its code is the item data and also the item's index
// (constant, pulse, sine, then generator 1 SIN, 1 COS, ... 4 COS, then a file), which the
// settings file keeps.
struct SignalChoice
{
    ChannelPanel::Waveform wave = ChannelPanel::Waveform::Constant;
    int gen = 0;      // hardware generator 0 .. hardGenCount - 1
    bool cos = false; // the generator's COS output

    int code() const;
    // Waveform::Other for a code no item has.
    static SignalChoice fromCode(int code);
    // Every item in box order.
    static QVector<SignalChoice> all();
    bool operator==(const SignalChoice &o) const
    {
        return wave == o.wave && gen == o.gen && cos == o.cos;
    }
};

// One channel row as the user entered it; values in the panel's units (mV, Hz, degrees).
struct ChannelEntry
{
    bool enabled = false;
    SignalChoice signal;
    double ampMv = 0;
    bool rms = false;
    double offsMv = 0;
    double freqHz = 19200;
    double phaDeg = 0;
    double duty = 2; // period / pulse
    int range = 0;   // index among the module's output ranges
    // A "Файл" row: the file (absolute), its WAV channel from 0, and its samples as read when
    // it was chosen, or why they could not be read.
    QString file;
    int fileChannel = 0;
    QSharedPointer<const SampleFile::Samples> samples;
    QString fileError;
};

// The digital output pulse train; times in µs.
struct DigitalEntry
{
    bool enabled = false;
    double periodUs = 10.4167;
    double pulseUs = 5.2083;
    double delayUs = 0;
    bool singlePulse = false; // honoured in stream mode only
};

// The general settings and the rows of the panel.
struct PanelValues
{
    bool stream = true;
    bool manualRate = false;
    double manualRateHz = 192000;
    int stdRate = 0;   // VKM58OutConfig::OutStdGenFreq
    int startMode = 0; // VKM58SyncConfig::SyncStartMode, in stream mode only
    int slaveSrc = 0;  // VKM58SyncConfig::SyncSlaveSrc
    bool echo = true;  // in stream mode only
    int echoBufMs = 1000;
    bool afcCorrection = false;
    // The open module's page and the words a value takes: the longest cycle a file may fill
    // (pageWords 0: the largest page the module API knows).
    qint64 pageWords = 0;
    int wordsPerValue = 2;
    QVector<ChannelEntry> channels;
    DigitalEntry dig;

    // The rate the module plays when asked for this one, Hz.
    double genFreqHz() const;
};

enum class Refusal {
    None,
    // The module cannot play it (pulse delay outside the period, one generator asked for two
    // frequencies or phases, a pulse or pause shorter than one point, a sine above half the
    // rate): the module's error "signal refused".
    SignalRefused,
    // No DAC channel and no digital output is on.
    NothingEnabled,
    // Stream mode asks for more values a second than the computer can send.
    StreamLimit,
    // A "Файл" row cannot be played as its file stands; Plan::refusalText says why.
    File,
};

struct ChannelPlan
{
    int channel = 0;
    bool hardGen = false;
    int gen = 0;
    bool cos = false;
    int range = 0; // the range played, one the module has
    QSharedPointer<Kvaro::SignalConfig> signal;
};

struct HardGenParams
{
    int gen = 0;
    double freqHz = 0;
    double phaDeg = 0;
};

struct Plan
{
    bool stream = true;
    double genFreqHz = 0;
    int dacChannels = 0;                     // the module's
    int digLines = 0;                        // the module's
    QVector<ChannelPlan> dac;                // enabled channels the module has, in channel order
    QSharedPointer<Kvaro::SignalConfig> dig; // null: the digital outputs are off
    QVector<HardGenParams> generators;       // in the order of first use
    int echoChannel = -1;                    // the first enabled channel
    int enabledCount = 0;                    // DAC channels and the digital outputs when on
    int memorySignalCount = 0;               // signals the program computes
    Refusal refusal = Refusal::None;
    int refusedChannel = -1;
    QString refusalText; // what the user is told: the channel (or outputs) and what is wrong
    // What is played although it may not be what was meant (a WAV's rate that is not the DAC's).
    QStringList warnings;
    // What the module's limits changed of the entries, one text each ("Канал 2: смещение ...").
    QStringList limited;

    // The configuration of every channel, the digital lines, the rate, the start and the echo.
    void applyTo(Kvaro::VKM58Config &cfg, const PanelValues &panel) const;
    // The preview of this plan; the caller adds the device's corrections and page.
    SignalPreview::Request previewRequest() const;
};

// The range a channel plays with (out of the module's ranges the first), and the limits of its
// amplitude and offset in mV (the panel's: both from 0 for a sine-like row).
struct ChannelLimits
{
    int range = 0;
    ChannelPanel::Limits values{0, 0};
};
ChannelLimits channelLimits(const Kvaro::DevOutInfo *info, int channel, const ChannelEntry &e);
// A range's name as the divider of the widest range ("1:1", "1:10"), from the type information.
QString rangeName(const Kvaro::DevOutInfo *info, int channel, int range);

// info: the open module's type information; null for no module (no channels, no lines).
Plan make(const PanelValues &panel, const Kvaro::DevOutInfo *info);

} // namespace SignalPlan
