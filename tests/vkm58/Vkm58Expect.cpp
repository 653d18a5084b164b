/*
 * Builds the DAC values a module should have played and finds the first recorded frame that strays
 * from them. The constructor regenerates count frames into one interleaved vector, and
 * firstMismatch walks a WavRecording against that vector cyclically.
 */
#include "Vkm58Expect.h"

#include "kvaro/core/Error.h"
#include "kvaro/out/OutRamSignalGenerator.h"
#include "kvaro/signals/SignalConverter.h"

#include <cmath>

ExpectedFrames::ExpectedFrames(const Kvaro::OutRamSignalGenerator &gen, int count)
    : m_channelList(gen.dacChannels())
    , m_channels(gen.dacChannels().size())
{
    // A fresh generator with the same signals and channels but no converters, so generation starts
    // from the first frame without touching gen; dig and err are discarded and only the DAC values
    // are kept.
    Kvaro::OutRamSignalGenerator again(gen.dacSignals(), gen.dacChannels(),
                                       QList<const Kvaro::SignalConverter *>(), gen.digSignals(),
                                       gen.digChannels());
    again.genSignalsInit();
    QVector<unsigned> dig;
    Kvaro::Error err;
    again.genNextData(count, m_values, dig, err);
}

qint64 ExpectedFrames::firstMismatch(const WavRecording &wav, qint64 from, qint64 to, qint64 offset,
                                     double tol, QString *why) const
{
    const int n = frames();
    for (qint64 k = from; k < to; ++k) {
        // The expected frame wraps around the regenerated frames: with from 100, offset 3 and 10
        // frames, recorded frame 107 is checked against expected frame 0.
        const int e = int((k - from + offset) % n);
        for (int i = 0; i < m_channels; ++i) {
            const double got = wav.sample(k, m_channelList.at(i));
            const double want = value(e, i);
            if (std::abs(got - want) > tol) {
                if (why)
                    *why = QStringLiteral("frame %1 channel %2: recorded %3 V, expected %4 V "
                                          "(expected frame %5)")
                               .arg(k)
                               .arg(m_channelList.at(i))
                               .arg(got, 0, 'g', 10)
                               .arg(want, 0, 'g', 10)
                               .arg(e);
                return k;
            }
        }
    }
    return to;
}
