#pragma once

// A device family for the output engine tests: a type whose outputs are described by a
// DevOutInfo, a configuration document with one synchronous output part, and a device that
// implements every hook of the engine. The device records every frame and call it receives and
// can be told to answer busy (-2), to confirm a start only after some polls, to fail a step and
// to report echo positions.
//
// Threads: the knobs are set by the test thread before a run; the hooks may be called from the
// stream worker. m_lock guards every knob and record, so the test may also read them while a
// worker runs.

#include "kvaro/core/Device.h"
#include "kvaro/core/DeviceConfig.h"
#include "kvaro/core/DeviceTypeInfo.h"
#include "kvaro/core/Error.h"
#include "kvaro/out/DevInAsyncDig.h"
#include "kvaro/out/DevInDigInfo.h"
#include "kvaro/out/DevOutAsyncDac.h"
#include "kvaro/out/DevOutAsyncDig.h"
#include "kvaro/out/DevOutInfo.h"
#include "kvaro/out/DevOutSync.h"
#include "kvaro/out/DevOutSyncConfig.h"
#include "kvaro/out/DevOutSyncEchoTracker.h"
#include "kvaro/out/DevOutSyncIfaceCycle.h"
#include "kvaro/out/DevOutSyncIfaceStream.h"
#include "kvaro/signals/DevOutDacConverter.h"

#include <QElapsedTimer>
#include <QHash>
#include <QStringList>
#include <QVector>

#include <mutex>

class TestOutInfo : public Kvaro::DevOutInfo, public Kvaro::DevInDigInfo
{
public:
    TestOutInfo(int dacCnt, int digCnt, bool presets)
        : m_dacCnt(dacCnt)
        , m_digCnt(digCnt)
        , m_presets(presets)
    {}

    bool outDacSyncSupport() const override { return true; }
    bool outDigSyncSupport() const override { return true; }
    bool outDacAsyncSupport() const override { return true; }
    bool outDigAsyncSupport() const override { return true; }
    bool outDacSyncModeCfgPerCh() const override { return true; }
    bool outSyncRamModeIsConfigurable() const override { return true; }
    bool outSyncDacChGenModeIsConfigurable() const override { return true; }
    bool outSyncDigChGenModeIsConfigurable() const override { return false; }
    double outSyncGenFreqMax() const override { return 192000; }
    bool outSyncPresetSupport() const override { return m_presets; }
    int outDacChannelsCnt() const override { return m_dacCnt; }
    int outDigChannelsCnt() const override { return m_digCnt; }
    int outDacChRangesCnt(int) const override { return 2; }
    double outDacChRangeMaxVal(int, int range) const override { return range == 0 ? 10 : 1; }
    double outDacChRangeMinVal(int, int range) const override { return range == 0 ? -10 : -1; }
    int inDigChannelsCnt() const override { return 2; }

private:
    int m_dacCnt;
    int m_digCnt;
    bool m_presets;
};

// Modifications: "TestOut-4" (4 DAC channels, 8 lines, presets), "TestOut-2" (2 channels, 4
// lines, no presets).
class TestOutTypeInfo : public Kvaro::DeviceTypeInfo
{
public:
    static const TestOutTypeInfo &mod4();
    static const TestOutTypeInfo &mod2();

    QString deviceTypeName() const override { return QStringLiteral("TestOut"); }
    QString deviceModificationName() const override { return m_mod; }
    const Kvaro::DevOutInfo *out() const override { return &m_info; }
    const Kvaro::DevInDigInfo *digin() const override { return &m_info; }
    QList<const Kvaro::DeviceTypeInfo *> modificationList() const override;

private:
    TestOutTypeInfo(const QString &mod, int dacCnt, int digCnt, bool presets)
        : m_mod(mod)
        , m_info(dacCnt, digCnt, presets)
    {}
    QString m_mod;
    TestOutInfo m_info;
};

// The synchronous output part: every channel and line offers synchronous mode; the rate, echo and
// range are plain settings.
class TestOutSyncPart : public Kvaro::DevOutSyncConfig
{
    Q_OBJECT

public:
    explicit TestOutSyncPart(const Kvaro::DevOutInfo *info)
        : Kvaro::DevOutSyncConfig(info)
    {}
    TestOutSyncPart(const TestOutSyncPart &other) = default;

    double outSyncGenFreq() const override { return m_genFreq; }
    bool outSyncEchoEnabled() const override { return m_echo; }
    int outDacChRangeNum(int) const override { return 0; }
    bool outDacChSyncModeEnabled(int ch) const override { return !m_syncOff.contains(ch); }
    bool outDigChSyncModeEnabled(int ch) const override { return !m_syncOff.contains(ch + 100); }

    void setGenFreq(double hz) { m_genFreq = hz; }
    void setEchoEnabled(bool en) { m_echo = en; }
    // Takes DAC channel ch out of synchronous mode (for the digital lines use ch + 100).
    void setSyncModeOff(int ch) { m_syncOff.append(ch); }

private:
    double m_genFreq = 100000;
    bool m_echo = false;
    QList<int> m_syncOff;
};

class TestOutConfig : public Kvaro::DeviceConfig
{
    Q_OBJECT

public:
    explicit TestOutConfig(const Kvaro::DevOutInfo *info = TestOutTypeInfo::mod4().out())
        : m_out(info)
    {
        init();
    }
    TestOutConfig(const TestOutConfig &other)
        : Kvaro::DeviceConfig(other)
        , m_out(other.m_out)
    {
        init();
    }

    const Kvaro::DevOutConfig *outConfig() const override { return &m_out; }
    const Kvaro::DevOutSyncConfig *outSyncConfig() const override { return &m_out; }
    QString configDevTypeName() const override { return QStringLiteral("TestOut"); }
    Kvaro::DeviceConfig *clone() const override { return new TestOutConfig(*this); }

    TestOutSyncPart &out() { return m_out; }

private:
    TestOutSyncPart m_out;
};

class TestOutDevice : public Kvaro::Device,
                      public Kvaro::DevOutSync,
                      public Kvaro::DevOutAsyncDac,
                      public Kvaro::DevOutAsyncDig,
                      public Kvaro::DevInAsyncDig,
                      public Kvaro::DevOutSyncEchoTracker,
                      public Kvaro::DevOutDacConverter,
                      public Kvaro::DevOutSyncIfaceCycle,
                      public Kvaro::DevOutSyncIfaceStream
{
    Q_OBJECT

public:
    // Hooks that can be told to fail.
    enum class Step {
        SendData,
        TryFlush,
        SendFinish,
        CycleLoadStart,
        CycleLoadFinish,
        CycleStartRequest,
        CycleStartWait,
        CycleUpdateRequest,
        CycleStopRequest,
        CycleStop,
        StreamInit,
        StreamStartRequest,
        StreamStartWait,
        StreamStop,
        EchoStart,
        EchoWait,
        AsyncDac,
        AsyncDig,
        HardUpdate,
        HardOnlyStart
    };

    // hardOnlyHooks false keeps the engine's default hardware-only hooks; withStream false
    // registers the cycle mode only.
    explicit TestOutDevice(const TestOutTypeInfo &type = TestOutTypeInfo::mod4(),
                           bool hardOnlyHooks = true, bool withStream = true);
    ~TestOutDevice() override;

    bool isOpened() const override { return true; }
    Kvaro::DevOutSync *devOutSync() override { return this; }
    Kvaro::DevOutSyncEchoTracker *devOutSyncEchoTracker() override { return this; }
    Kvaro::DevOutAsyncDac *devOutAsyncDac() override { return this; }
    Kvaro::DevOutAsyncDig *devOutAsyncDig() override { return this; }
    Kvaro::DevInAsyncDig *devInAsyncDig() override { return this; }
    Kvaro::DevOutDacConverter *devOutDacConverter() override { return this; }

    // Applies a copy of the current configuration after edit() has changed it.
    template<typename Edit>
    void reconfigure(Edit edit)
    {
        TestOutConfig cfg(*static_cast<const TestOutConfig *>(config().data()));
        edit(cfg.out());
        Kvaro::Error err;
        configure(cfg, err);
        Q_ASSERT(err.isSuccess());
    }

    // --- Knobs.
    // Every block is refused with SendBusy this many times before it is accepted.
    void setBusyPerBlock(int n);
    // Every send is refused with SendBusy until this is cleared.
    void setBusyForever(bool on);
    // The start waits (cycle, stream, hardware-only) report "not yet" this many times first.
    void setStartPollsNeeded(int n);
    // The hook fails with err on its call number callNo (1-based) and every later call.
    void failAt(Step step, const Kvaro::Error &err, int callNo = 1);
    void clearFailures();
    void setCycleMaxSize(int frames);
    void setUnderflowEveryBlock(bool on);
    // Echo positions are reported this many frames beyond the request (a device that echoes
    // ahead of the engine's count).
    void setEchoOvershoot(quint64 frames);
    // The device plays frames at this rate from the stream start (0: it plays whatever it
    // receives at once). Echo positions follow the played count.
    void setPlayRateHz(double hz);
    // Frames the device can hold unplayed; a full device answers SendBusy (0: unlimited).
    void setCapacityFrames(quint64 frames);
    // Deferred data: each accepted block leaves this many flushes to do.
    void setDeferredFlushesPerBlock(int n);

    // --- Records.
    QVector<double> dacValues() const; // every accepted DAC value, in order
    QVector<unsigned> digWords() const;
    // (dac values, dig words) of each accepted send.
    QVector<QPair<int, int>> sends() const;
    int busyAnswers() const;
    QStringList calls() const; // hook names in call order ("name" or "name:arg")
    int callCount(const QString &name) const;
    QVector<unsigned> streamStopTouts() const;
    QVector<quint64> echoWaitTargets() const;
    QVector<QPair<int, double>> asyncDacWrites() const;
    QVector<QPair<unsigned, unsigned>> asyncDigWrites() const; // (value, keepMask)
    int cycleLoadFrames() const;
    bool callsMadeOnlyFrom(Qt::HANDLE thread, const QString &name) const;
    quint64 framesReceived() const;
    void clearRecords();

    // DevOutSyncIfaceSend
    void privOutSyncSendData(const double *dac, int dacCount, const unsigned *dig, int digCount,
                             unsigned flags, unsigned toutMs, Kvaro::Error &err) override;
    bool privOutSyncHasDefferedData() const override;
    void privOutSyncTryFlushData(unsigned toutMs, Kvaro::Error &err) override;
    void privOutSyncSendFinish(Kvaro::Error &err) override;
    bool privOutSyncUnderflowOccured() const override;
    // DevOutSyncIfaceCycle
    int outCycleGenMaxSize(const Kvaro::OutRamSignalGenerator &gen) const override;
    void privOutCycleLoadStart(const Kvaro::OutRamSignalGenerator &gen, int frames,
                               Kvaro::Error &err) override;
    void privOutCycleLoadFinish(Kvaro::Error &err) override;
    void privOutCycleGenStartRequest(Kvaro::Error &err) override;
    bool privOutCycleGenStartWaitDone(unsigned toutMs, Kvaro::Error &err) override;
    void privOutCycleGenUpdateRequest(Kvaro::Error &err) override;
    bool privOutCycleGenUpdateWaitDone(unsigned toutMs, Kvaro::Error &err) override;
    void privOutCycleGenStopRequest(unsigned toutMs, Kvaro::Error &err) override;
    void privOutCycleGenStop(Kvaro::Error &err) override;
    // DevOutSyncIfaceStream
    void privOutStreamInit(Kvaro::Error &err) override;
    void privOutStreamStartRequest(Kvaro::Error &err) override;
    bool privOutStreamStartWaitDone(unsigned toutMs, Kvaro::Error &err) override;
    void privOutStreamStop(unsigned toutMs, Kvaro::Error &err) override;
    // DevOutSyncEchoTracker
    void outSyncEchoTrackStart(Kvaro::Error &err) override;
    void outSyncEchoTrackStop(Kvaro::Error &err) override;
    void outSyncEchoTrackWait(quint64 pos, unsigned toutMs, quint64 &curPos,
                              Kvaro::Error &err) override;

protected:
    void protOpen(OpenFlags, Kvaro::Error &) override {}
    void protClose(Kvaro::Error &) override {}
    void protConfigure(const Kvaro::DeviceConfig &, Kvaro::Error &) override {}

    void protOutSyncHardOnlyGenStartRequest(Kvaro::Error &err) override;
    bool protOutSyncHardOnlyGenStartWaitDone(unsigned toutMs, Kvaro::Error &err) override;
    void protOutSyncHardGenUpdate(Kvaro::Error &err) override;
    void protOutSyncHardOnlyGenStop(unsigned toutMs, Kvaro::Error &err) override;
    void protOutAsyncDac(int ch, double value, Kvaro::Error &err) override;
    void protOutAsyncDig(unsigned value, unsigned keepMask, Kvaro::Error &err) override;
    void protInAsyncDig(unsigned &value, Kvaro::Error &err) override;

private:
    // Records the call and reports the configured failure, if due. Caller holds m_lock.
    bool callLocked(Step step, const QString &name, Kvaro::Error &err);
    quint64 framesReceivedLocked() const;
    quint64 framesPlayedLocked() const;
    bool startWaitLocked(Step step, const QString &name, Kvaro::Error &err);

    bool m_hardOnlyHooks; // false: keep the engine's default hardware-only hooks

    // Guards everything below. A standard mutex rather than QMutex: ThreadSanitizer sees its
    // synchronisation, while Qt's own locking happens inside the (uninstrumented) Qt library.
    mutable std::mutex m_lock;
    int m_busyPerBlock = 0;
    int m_busyLeft = 0;
    bool m_busyForever = false;
    int m_startPollsNeeded = 0;
    int m_startPolls = 0;
    struct Failure
    {
        Kvaro::Error err;
        int callNo = 1;
    };
    QHash<int, Failure> m_failures;
    QHash<int, int> m_stepCalls;
    int m_cycleMaxSize = 1000000;
    bool m_underflowEveryBlock = false;
    quint64 m_echoOvershoot = 0;
    double m_playRateHz = 0;
    quint64 m_capacityFrames = 0;
    QElapsedTimer m_playClock; // started by the stream start request
    int m_deferredPerBlock = 0;
    int m_deferredLeft = 0;

    QVector<double> m_dac;
    QVector<unsigned> m_dig;
    QVector<QPair<int, int>> m_sends;
    int m_runSendsStart = 0; // index in m_sends of the first send of the current run
    int m_busyAnswers = 0;
    QStringList m_calls;
    QVector<Qt::HANDLE> m_callThreads; // parallel to m_calls
    QVector<unsigned> m_streamStopTouts;
    QVector<quint64> m_echoTargets;
    QVector<QPair<int, double>> m_asyncDac;
    QVector<QPair<unsigned, unsigned>> m_asyncDig;
    int m_cycleLoadFrames = -1;
    int m_lastDacPerFrame = 0;
};
