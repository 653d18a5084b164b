#pragma once

#include "platform/vkm58api/vkm58api.h"
#include "tests/support/VkmdProcess.h"
#include "tests/support/WavRecording.h"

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
    bool lastRecording(WavRecording &out, QString &error, int toutMs = 5000) const;

    // A fact of the slot's module in the server's status (VkmdStatus::module).
    QString status(int slot, const QString &key) const;
    // A fact of the slot's channel in the server's status (VkmdStatus::slot), such as the
    // words its receive buffer holds.
    QString slotStatus(int slot, const QString &key) const;
    // Receives of the slot's channel waiting at the server ("pending_receives"): 1 once the
    // module API's receiving thread has settled there.
    int pendingReceives(int slot = 1) const;
    // Waits (at most toutMs) until a receive of the slot's channel has been seen waiting. The
    // periodic status ends that wait ten times a second and the thread then waits anew, so the
    // count is read once per look: reading it again to confirm could fall between two waits.
    bool waitReceiveWaiting(int toutMs = 5000, int slot = 1) const;

private:
    VkmdProcess m_vkmd;
    QTemporaryDir m_capture;
    QString m_error;
};

// Waits (at most toutMs) until the module has played `points` points in its current run, as its
// status says: what a test waits on instead of a fixed time of playing. Each look is a round trip
// on the module's own channel, so a run at a scaled clock is stopped soon after, before its
// recording grows large. False when the time is up or the module cannot be asked.
bool vkm58WaitPlayed(TVKM58 *rec, quint64 points, int toutMs = 5000);

// Prepares volts (and digital words) with VKM58_PrepareData and sends every word, retrying while
// the module has no room; 0 or the failing status.
int vkm58SendVolts(TVKM58 *rec, const QVector<double> &dac, const QVector<quint32> &dout,
                   uint32_t toutMs = 3000);
