#pragma once

#include <QString>
#include <QVector>

// A recording of the simulated VKM58 as vkmd writes it (docs/vkm58-sim.md): a WAV file of
// 32-bit IEEE floats, one frame per output point, one channel per DAC channel in volts and a
// last channel with the digital output word. The one reader of recordings in tests.
class WavRecording
{
public:
    // Reads the file as far as its header counts data, also while vkmd still writes it. False
    // with errorString() when it is no such file.
    bool load(const QString &path);
    QString errorString() const { return m_error; }

    int channels() const { return m_channels; }
    quint32 rateHz() const { return m_rate; }
    qint64 frames() const { return m_channels > 0 ? m_samples.size() / m_channels : 0; }
    float sample(qint64 frame, int ch) const { return m_samples[int(frame * m_channels + ch)]; }
    // The comment of the header (RIFF INFO "ICMT"), "" when there is none.
    QString comment() const { return m_comment; }
    // The crate clock tick of the first frame and the ticks of one frame, as vkmd's comment
    // gives them; false when the comment does not say.
    bool crateClock(qint64 &firstTick, qint64 &ticksPerFrame) const;

    // Waits up to toutMs for the file of a finished run to be written completely, then loads it:
    // its RIFF size counts every byte of the file (the writer brings the header up to date last)
    // and the file has stopped growing.
    bool loadFinished(const QString &path, int toutMs = 5000);

private:
    QVector<float> m_samples;
    int m_channels = 0;
    quint32 m_rate = 0;
    QString m_comment;
    QString m_error;
};
