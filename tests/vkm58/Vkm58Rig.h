#pragma once

#include "tests/support/VkmdProcess.h"

#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace Kvaro {
class VKM58;
class VKMService;
} // namespace Kvaro

// A real crate server with one crate "N16S0001" holding simulated VKM58 modules, recording into a
// temporary directory, and the module objects reached through the library's discovery.
//
//     Vkm58Rig rig;
//     QVERIFY2(rig.start(), qPrintable(rig.errorString()));
//     QSharedPointer<Kvaro::VKM58> dev = rig.openModule(1);
//
// Thread rule: the test's thread only.
class Vkm58Rig
{
public:
    static const char *crateSerial() { return "N16S0001"; }

    Vkm58Rig();
    ~Vkm58Rig();

    // slots: extra "[slot N16S0001 n]" sections (without the header line's brackets: the key
    // lines only, one entry per slot 1, 2, ...); empty: slot 1 is an 8-channel modification 1.
    bool start(const QStringList &extraArgs = QStringList(),
               const QStringList &slotKeys = QStringList());
    // start(), then the module of slot 1 opened: null with errorString() on failure.
    QSharedPointer<Kvaro::VKM58> startWithModule(const QStringList &extraArgs = QStringList(),
                                                 const QStringList &slotKeys = QStringList());
    // The server with its built-in configuration (see docs/vkmd.md) instead.
    bool startBuiltIn(const QStringList &extraArgs = QStringList());
    QString errorString() const { return m_error; }
    VkmdProcess &vkmd() { return m_vkmd; }
    QString captureDir() const { return m_capture.path(); }

    // The module of the slot as discovery made it, opened; null with errorString() on failure.
    QSharedPointer<Kvaro::VKM58> openModule(int slot = 1);
    // vkmd-ctl output.
    QString ctl(const QStringList &args) const { return m_vkmd.ctl(args); }
    // A fact of the slot's module in the server's status (VkmdStatus::module).
    QString statusValue(int slot, const QString &key) const;
    // Output points the slot's module has played in its current run (status "frames_played"):
    // what a test waits on instead of a fixed time of playing.
    qint64 framesPlayed(int slot = 1) const;
    // The slot's module runs and has played at least frames output points of this run, both read
    // from one status: what QTRY_VERIFY_WITH_TIMEOUT waits on after a start, also when an earlier
    // run's count still stands until the new run begins.
    bool playing(qint64 frames, int slot = 1) const;
    // The recording of the slot's last run, or "" when there is none.
    QString lastRecording(int slot = 1) const;

private:
    bool startServer(const QString &config, const QStringList &extraArgs);

    VkmdProcess m_vkmd;
    QTemporaryDir m_capture;
    QSharedPointer<Kvaro::VKMService> m_service;
    QString m_error;
};
