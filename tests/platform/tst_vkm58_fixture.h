#pragma once

#include "platform/vkm58api/vkm58api.h"
#include "tests/support/VkmdProcess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

// A module record that is initialised on construction and closed on destruction, so that a
// failing test never leaves the module channel held.
class Vkm58Record
{
public:
    Vkm58Record() { VKM58_Init(&m_rec); }
    ~Vkm58Record() { VKM58_Close(&m_rec); }
    Vkm58Record(const Vkm58Record &) = delete;
    Vkm58Record &operator=(const Vkm58Record &) = delete;

    TVKM58 *get() { return &m_rec; }
    TVKM58 *operator->() { return &m_rec; }

private:
    TVKM58 m_rec;
};

// One recording of the simulated module: frames of (DAC channels in volts, digital word).
struct Vkm58Recording
{
    int channels = 0;
    quint32 rate = 0;
    QVector<float> samples;
    // Crate clock tick of the first frame and ticks a frame, from the header's comment (-1, 0
    // when it has none).
    qint64 firstTick = -1;
    qint64 ticksPerFrame = 0;

    qint64 frames() const { return channels ? samples.size() / channels : 0; }
    float at(qint64 frame, int ch) const { return samples[int(frame * channels + ch)]; }
    // Reads a 32-bit float WAV file as vkmd writes it; false with error on anything else.
    bool read(const QString &path, QString &error);
};

// A real vkmd for one test function: crate "N16S0001" with a VKM58 in slots 1 (modification 1)
// and 2 (modification 2), extra keys per slot, a capture directory of its own and a scaled
// clock (tests need the data, not the timing).
class Vkm58Fixture
{
public:
    static constexpr const char *kCrate = "N16S0001";

    bool start(const QString &slot1Keys = QString(), const QString &slot2Keys = QString(),
               const QString &serverKeys = QString(), double clockScale = 10.0);
    QString errorString() const { return m_error; }

    // VKM58_Open of a slot of this server's crate; returns its status.
    int open(TVKM58 *rec, int slot = 1);

    VkmdProcess &vkmd() { return m_vkmd; }
    QString captureDir() const { return m_capture.path(); }
    // Recordings made so far, by run number.
    QStringList recordings() const;
    // After a stop: waits (at most toutMs) until the newest recording is complete and reads it.
    bool lastRecording(Vkm58Recording &out, QString &error, int toutMs = 5000) const;

    // "key: value" line of slot's status in vkmd-ctl, the value only ("" when missing).
    QString status(int slot, const QString &key) const;

private:
    VkmdProcess m_vkmd;
    QTemporaryDir m_capture;
    QString m_error;
};

// Prepares volts (and digital words) with VKM58_PrepareData and sends every word, retrying while
// the module has no room; 0 or the failing status.
int vkm58SendVolts(TVKM58 *rec, const QVector<double> &dac, const QVector<quint32> &dout,
                   uint32_t toutMs = 3000);
