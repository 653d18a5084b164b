#include "app/plan/PanelFromSet.h"

#include "app/ChannelPanel.h"
#include "kvaro/out/DevOutSyncConfig.h"
#include "kvaro/vkm58/VKM58OutConfig.h"

#include <cmath>

namespace PanelFromSet {

double rounded(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

SignalPlan::PanelValues defaults()
{
    SignalPlan::PanelValues v;
    v.channels.resize(ChannelPanel::rowCount);
    return v;
}

void takeChannel(SignalPlan::ChannelEntry &e, const WindowSettings::Signal::Channel &c)
{
    e.enabled = c.en;
    // Amplitude and offset as entered: the rows keep them apart from their boxes.
    if (c.amp)
        e.ampMv = *c.amp * 1000;
    e.rms = c.rms.value_or(e.rms);
    if (c.offs)
        e.offsMv = *c.offs * 1000;
    e.freqHz = c.freq.value_or(e.freqHz);
    e.phaDeg = c.pha.value_or(e.phaDeg);
    e.duty = c.duty.value_or(e.duty);
    if (c.type)
        e.signal = SignalPlan::SignalChoice::fromCode(*c.type);
    e.range = c.range.value_or(e.range);
    e.file = c.file.value_or(QString());
    e.fileChannel = c.fileChannel.value_or(0);
    // Read again: the file is chosen anew.
    e.samples.reset();
    e.fileError.clear();
}

SignalPlan::PanelValues panelValues(const WindowSettings::Signal &s, SignalPlan::PanelValues v)
{
    using Freq = Kvaro::VKM58OutConfig::OutStdGenFreq;
    // The rate box lists 192, 96 and 48 kHz; a rate it does not list selects the first.
    v.stdRate = int(Freq::Freq192K);
    for (const Freq f : {Freq::Freq192K, Freq::Freq96K, Freq::Freq48K})
        if (std::abs(Kvaro::VKM58OutConfig::typeStdGenFreqVal(f) - s.dacFreqVal) <= 0.1)
            v.stdRate = int(f);
    v.manualRate = s.dacFreqIsManual;
    v.manualRateHz = rounded(s.dacFreqManualVal, rateDecimals);
    // The mode box: stream, then cycle; the start box and the slave source box list their
    // modes in the order of their values.
    if (s.dacMode)
        v.stream = *s.dacMode == 0;
    if (s.syncStartMode)
        v.startMode = *s.syncStartMode;
    if (s.syncSlaveSrc)
        v.slaveSrc = *s.syncSlaveSrc;
    v.echo = s.echoEn;
    if (s.echoBufSigTime)
        v.echoBufMs = *s.echoBufSigTime;

    for (int i = 0; i < v.channels.size() && i < s.channels.size(); ++i) {
        SignalPlan::ChannelEntry &e = v.channels[i];
        const WindowSettings::Signal::Channel &c = s.channels.at(i);
        takeChannel(e, c);
        e.freqHz = rounded(e.freqHz, freqDecimals);
        e.phaDeg = rounded(e.phaDeg, phaDecimals);
        e.duty = rounded(e.duty, dutyDecimals);
        if (!e.file.isEmpty())
            e.samples = SampleFile::read(e.file, e.fileChannel, e.fileError);
    }

    v.dig.enabled = s.digEn;
    if (s.digPeriod)
        v.dig.periodUs = rounded(*s.digPeriod, digDecimals);
    if (s.digDelay)
        v.dig.delayUs = rounded(*s.digDelay, digDecimals);
    if (s.digPulseTime)
        v.dig.pulseUs = rounded(*s.digPulseTime, digDecimals);
    v.dig.singlePulse = s.digSinglePulse;
    return v;
}

} // namespace PanelFromSet
