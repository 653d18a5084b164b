#pragma once

#include "tests/support/WavRecording.h"

#include <QSharedPointer>
#include <QString>
#include <QVector>

namespace Kvaro {
class OutRamSignalGenerator;
}

// What a module should have played: the frames of a run's data source generated again from the
// start, from the same signal parameter sets (whose real parameters the run fixed).
class ExpectedFrames
{
public:
    // Regenerates count frames of gen's DAC signals.
    ExpectedFrames(const Kvaro::OutRamSignalGenerator &gen, int count);
    int channels() const { return m_channelList.size(); }
    int frames() const { return m_channels > 0 ? m_values.size() / m_channels : 0; }
    int channel(int i) const { return m_channelList.at(i); }
    double value(int frame, int i) const { return m_values[frame * m_channels + i]; }

    // The first recorded frame in [from, to) whose DAC channels differ from frame
    // (k - from + offset) mod frames() by more than tol volts, or to when none does. why gets
    // a description of the first difference.
    qint64 firstMismatch(const WavRecording &wav, qint64 from, qint64 to, qint64 offset, double tol,
                         QString *why = nullptr) const;

private:
    QVector<double> m_values;
    QList<int> m_channelList;
    int m_channels = 0;
};
