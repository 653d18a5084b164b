#pragma once

#include "kvaro/core/Error.h"

#include <QSharedPointer>
#include <QVector>

#include <functional>

namespace Kvaro {
class OutRamSignalGenerator;
class SignalConfig;
class SignalConverter;
} // namespace Kvaro

// What the panel would make the module play, computed before anything is sent: the same signal
// parameter sets, the same data source and the same cycle fit (or stream frequency rule) as a
// generation start, on copies so that the caller's signals are not touched. Plain values in and
// out so that it runs without a window and on any thread.
namespace SignalPreview {

// One DAC channel of the panel.
struct ChannelInput
{
    int channel = 0;
    QSharedPointer<Kvaro::SignalConfig> signal; // null: the channel plays 0 V
    bool hardGen = false; // played by a hardware sine generator, not from memory
    // The channel's output correction, a copy of its own (the device's table may change while a
    // preview is computed); null for none.
    QSharedPointer<const Kvaro::SignalConverter> converter;
};

struct Request
{
    double genFreqHz = 192000;
    bool cycleMode = true;
    QVector<ChannelInput> dac; // enabled channels only, in channel order
    // The digital output signal, played on lines 0 .. digLines - 1; null for none.
    QSharedPointer<Kvaro::SignalConfig> digSignal;
    int digLines = 0;
    // Frames shown from the start of the run.
    int frames = 2048;
    // Frames shown on each side of the cycle's repetition point.
    int joinFrames = 32;
    // The module's cycle page in words (0: the largest VKM58 page) and the words a value takes
    // in it (1 in the 20-bit data format, 2 in the 24-bit one, which cycles use by default).
    qint64 pageWords = 0;
    int wordsPerValue = 2;
    // The device's cycle limit in frames for a data source; null: the VKM58's for pageWords and
    // wordsPerValue.
    std::function<int(const Kvaro::OutRamSignalGenerator &)> maxCycleFrames;
    // The frequency a hardware generator really plays when set to freqHz at the rate genFreqHz;
    // null: exactly the frequency set.
    std::function<double(double freqHz, double genFreqHz)> hardGenFreq;
};

struct Trace
{
    int channel = 0;
    bool hardGen = false;
    double requestedHz = -1; // -1: the signal has no frequency
    double realHz = -1;
    double deviationPpm = 0; // (real - requested) / requested x 1e6, 0 without frequency
    QVector<double> samples; // the first frames (DAC: volts after the channel's converter)
    // Cycle mode: joinFrames last frames of the cycle, then joinFrames first ones; the
    // repetition point is between them. Shorter when the cycle is.
    QVector<double> join;
};

struct Result
{
    Kvaro::Error err; // a fit failure: nothing would be played
    double genFreqHz = 0;
    bool cycleMode = true;
    int cycleSize = 0;  // frames in the cycle (cycle mode)
    int joinBefore = 0; // frames of each join before the repetition point
    QVector<Trace> dac;
    bool hasDig = false;
    Trace dig; // line 0's state as 0/1; the others play the same signal
};

// Deviation of a real frequency from the requested one, in parts per million.
double deviationPpm(double requestedHz, double realHz);

Result compute(const Request &req);

} // namespace SignalPreview
