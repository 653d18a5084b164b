#pragma once

#include <QString>
#include <QVector>

// A 32-bit float WAV file as the simulated VKM58 records it: one frame per output point, one
// channel per DAC channel in volts and a last channel with the digital output word.
class WavRecording
{
public:
    // False with errorString() when the file is not a complete float WAV.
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

    // Waits up to toutMs for the file of a finished run to be written completely (its header
    // names all the data the file holds and the size stays put), then loads it.
    bool loadFinished(const QString &path, int toutMs = 5000);

private:
    QVector<float> m_samples;
    int m_channels = 0;
    quint32 m_rate = 0;
    QString m_comment;
    QString m_error;
};
