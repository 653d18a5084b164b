/*
 * Implements a scripted output device for the engine tests. Most hooks take m_lock and record
 * their name and calling thread through callLocked, which also applies an injected failure; if
 * there is none, the hook updates the simulated state. Accepted sends feed the frame records.
 * framesReceivedLocked counts the frames of the current run, and framesPlayedLocked limits that
 * count by a clock started at the stream start request. Those two counts decide when a send is
 * refused because the device is full, and what echo position is reported. The knob setters and
 * record readers take the same lock, so a test can read results while a worker thread calls the
 * hooks.
 */
#include "TestOutDevice.h"

#include "kvaro/core/DeviceInfo.h"
#include "kvaro/core/DeviceInterfaces.h"
#include "kvaro/core/StdErrors.h"
#include "kvaro/out/DevOutSyncModeImplCycle.h"
#include "kvaro/out/DevOutSyncModeImplStream.h"
#include "kvaro/out/OutRamSignalGenerator.h"

#include <QThread>

using Kvaro::Error;

const TestOutTypeInfo &TestOutTypeInfo::mod4()
{
    // A function-local static, so every call returns the same object and the pointers handed out
    // by modificationList stay valid for the life of the program.
    static const TestOutTypeInfo info(QStringLiteral("TestOut-4"), 4, 8, true);
    return info;
}

const TestOutTypeInfo &TestOutTypeInfo::mod2()
{
    static const TestOutTypeInfo info(QStringLiteral("TestOut-2"), 2, 4, false);
    return info;
}

QList<const Kvaro::DeviceTypeInfo *> TestOutTypeInfo::modificationList() const
{
    // Both modifications are listed whichever one this is called on, with mod4 first.
    return {&mod4(), &mod2()};
}

TestOutDevice::TestOutDevice(const TestOutTypeInfo &type, bool hardOnlyHooks, bool withStream)
    : Kvaro::Device(new TestOutConfig(type.out()), Kvaro::DeviceInfo(type, QStringLiteral("1")),
                    Kvaro::DeviceInterfaces::local())
    , Kvaro::DevOutSync(this)
    , Kvaro::DevOutAsyncDac(this)
    , Kvaro::DevOutDacConverter(this)
    , m_hardOnlyHooks(hardOnlyHooks)
{
    updateInfo(devInfo());
    // The cycle mode is always registered; the stream mode is added after it only when withStream
    // is set.
    outSyncAddMode(new Kvaro::DevOutSyncModeImplCycle(this, this));
    if (withStream)
        outSyncAddMode(new Kvaro::DevOutSyncModeImplStream(this, this));
}

TestOutDevice::~TestOutDevice()
{
    // The stop result is discarded, so a failing stop during destruction goes unreported.
    Error err;
    outSyncGenStop(err);
}

// --- Knobs and records.

void TestOutDevice::setBusyPerBlock(int n)
{
    std::unique_lock<std::mutex> l(m_lock);
    m_busyPerBlock = n;
    // Resetting m_busyLeft as well makes the very next send be refused n times, not only the
    // blocks after the next accepted one.
    m_busyLeft = n;
}

void TestOutDevice::setBusyForever(bool on)
{
    std::unique_lock<std::mutex> l(m_lock);
    m_busyForever = on;
}

void TestOutDevice::setStartPollsNeeded(int n)
{
    std::unique_lock<std::mutex> l(m_lock);
    m_startPollsNeeded = n;
    // m_startPolls is one counter shared by the cycle, stream and hardware-only waits, and a
    // successful wait never resets it. With n = 2, the first two waits of any kind report "not
    // yet" and every later wait succeeds until this is called again.
    m_startPolls = 0;
}

void TestOutDevice::failAt(Step step, const Error &err, int callNo)
{
    std::unique_lock<std::mutex> l(m_lock);
    // A second failAt for the same step replaces the first. m_stepCalls is not reset here, so
    // callNo counts calls since the last clearRecords, not since this call.
    m_failures.insert(static_cast<int>(step), Failure{err, callNo});
}

void TestOutDevice::clearFailures()
{
    std::unique_lock<std::mutex> l(m_lock);
    // Per-step call counts survive, so a later failAt still counts earlier calls.
    m_failures.clear();
}

void TestOutDevice::setCycleMaxSize(int frames)
{
    std::unique_lock<std::mutex> l(m_lock);
    m_cycleMaxSize = frames;
}

void TestOutDevice::setUnderflowEveryBlock(bool on)
{
    std::unique_lock<std::mutex> l(m_lock);
    m_underflowEveryBlock = on;
}

void TestOutDevice::setEchoOvershoot(quint64 frames)
{
    std::unique_lock<std::mutex> l(m_lock);
    m_echoOvershoot = frames;
}

void TestOutDevice::setPlayRateHz(double hz)
{
    std::unique_lock<std::mutex> l(m_lock);
    m_playRateHz = hz;
}

void TestOutDevice::setCapacityFrames(quint64 frames)
{
    std::unique_lock<std::mutex> l(m_lock);
    m_capacityFrames = frames;
}

quint64 TestOutDevice::framesReceived() const
{
    std::unique_lock<std::mutex> l(m_lock);
    return framesReceivedLocked();
}

void TestOutDevice::setDeferredFlushesPerBlock(int n)
{
    std::unique_lock<std::mutex> l(m_lock);
    m_deferredPerBlock = n;
}

QVector<double> TestOutDevice::dacValues() const
{
    std::unique_lock<std::mutex> l(m_lock);
    return m_dac;
}

QVector<unsigned> TestOutDevice::digWords() const
{
    std::unique_lock<std::mutex> l(m_lock);
    return m_dig;
}

QVector<QPair<int, int>> TestOutDevice::sends() const
{
    std::unique_lock<std::mutex> l(m_lock);
    return m_sends;
}

int TestOutDevice::busyAnswers() const
{
    std::unique_lock<std::mutex> l(m_lock);
    return m_busyAnswers;
}

QStringList TestOutDevice::calls() const
{
    std::unique_lock<std::mutex> l(m_lock);
    return m_calls;
}

int TestOutDevice::callCount(const QString &name) const
{
    std::unique_lock<std::mutex> l(m_lock);
    int n = 0;
    for (const QString &c : m_calls) {
        // A prefix match needs the colon, so "send" counts "send:5" but not "sendFinish".
        if (c == name || c.startsWith(name + QLatin1Char(':')))
            ++n;
    }
    return n;
}

QVector<unsigned> TestOutDevice::streamStopTouts() const
{
    std::unique_lock<std::mutex> l(m_lock);
    return m_streamStopTouts;
}

QVector<quint64> TestOutDevice::echoWaitTargets() const
{
    std::unique_lock<std::mutex> l(m_lock);
    return m_echoTargets;
}

QVector<QPair<int, double>> TestOutDevice::asyncDacWrites() const
{
    std::unique_lock<std::mutex> l(m_lock);
    return m_asyncDac;
}

QVector<QPair<unsigned, unsigned>> TestOutDevice::asyncDigWrites() const
{
    std::unique_lock<std::mutex> l(m_lock);
    return m_asyncDig;
}

int TestOutDevice::cycleLoadFrames() const
{
    std::unique_lock<std::mutex> l(m_lock);
    return m_cycleLoadFrames;
}

bool TestOutDevice::callsMadeOnlyFrom(Qt::HANDLE thread, const QString &name) const
{
    std::unique_lock<std::mutex> l(m_lock);
    for (int i = 0; i < m_calls.size(); ++i) {
        const QString &c = m_calls.at(i);
        // Relies on m_callThreads staying parallel to m_calls. The result is true when no call
        // matches name at all.
        if ((c == name || c.startsWith(name + QLatin1Char(':'))) && m_callThreads.at(i) != thread)
            return false;
    }
    return true;
}

void TestOutDevice::clearRecords()
{
    std::unique_lock<std::mutex> l(m_lock);
    m_dac.clear();
    m_dig.clear();
    m_sends.clear();
    // Reset together with m_sends so the run start index stays within the cleared vector.
    m_runSendsStart = 0;
    m_busyAnswers = 0;
    m_calls.clear();
    m_callThreads.clear();
    m_streamStopTouts.clear();
    m_echoTargets.clear();
    m_asyncDac.clear();
    m_asyncDig.clear();
    // -1 marks that no cycle load has happened since the last clear.
    m_cycleLoadFrames = -1;
    m_stepCalls.clear();
}

bool TestOutDevice::callLocked(Step step, const QString &name, Error &err)
{
    // The call is recorded even when it is about to fail.
    m_calls << name;
    m_callThreads << QThread::currentThreadId();
    // operator[] starts an unseen step at zero, so the first call gets number 1. With callNo 3,
    // calls 1 and 2 pass and call 3 and every later call fail, because the failure never clears
    // itself.
    const int no = ++m_stepCalls[static_cast<int>(step)];
    const auto it = m_failures.constFind(static_cast<int>(step));
    if (it != m_failures.constEnd() && no >= it->callNo) {
        err = it->err;
        return false;
    }
    return true;
}

quint64 TestOutDevice::framesReceivedLocked() const
{
    quint64 frames = 0;
    // A send with digital words counts one frame per word; otherwise its DAC values are divided by
    // the DAC channels per frame. For example, (8, 0) with 4 channels gives 2 frames and (8, 3)
    // gives 3. With no known channel count, a DAC-only send counts 0 frames.
    for (int i = m_runSendsStart; i < m_sends.size(); ++i) {
        const QPair<int, int> &s = m_sends.at(i);
        if (s.second > 0)
            frames += static_cast<quint64>(s.second);
        else if (m_lastDacPerFrame > 0)
            frames += static_cast<quint64>(s.first / m_lastDacPerFrame);
    }
    return frames;
}

quint64 TestOutDevice::framesPlayedLocked() const
{
    const quint64 received = framesReceivedLocked();
    // A rate of 0 means every received frame counts as played at once.
    if (m_playRateHz <= 0)
        return received;
    // Before the stream start request has started the clock, nothing has been played.
    if (!m_playClock.isValid())
        return 0;
    // Example: 250 ms at 1000 Hz gives 250 played frames, which is capped to 100 if only 100 have
    // been received.
    const auto played = static_cast<quint64>(m_playClock.elapsed() * m_playRateHz / 1000.0);
    return qMin(played, received);
}

bool TestOutDevice::startWaitLocked(Step step, const QString &name, Error &err)
{
    // The failure check comes before the poll count, so an injected failure wins over "not yet". A
    // "not yet" answer leaves err untouched.
    if (!callLocked(step, name, err))
        return false;
    if (m_startPolls < m_startPollsNeeded) {
        ++m_startPolls;
        return false;
    }
    return true;
}

// --- Send hooks.

void TestOutDevice::privOutSyncSendData(const double *dac, int dacCount, const unsigned *dig,
                                        int digCount, unsigned flags, unsigned toutMs, Error &err)
{
    Q_UNUSED(flags)
    std::unique_lock<std::mutex> l(m_lock);
    // The timeout is part of the recorded name, so tests can check which timeout the engine
    // passed.
    if (!callLocked(Step::SendData, QStringLiteral("send:%1").arg(toutMs), err))
        return;
    const bool full
        = m_capacityFrames > 0 && framesReceivedLocked() - framesPlayedLocked() >= m_capacityFrames;
    // A refused send stores no data. Each refusal uses up one busy answer and one deferred flush.
    if (m_busyForever || m_busyLeft > 0 || m_deferredLeft > 0 || full) {
        if (m_busyLeft > 0)
            --m_busyLeft;
        if (m_deferredLeft > 0)
            --m_deferredLeft; // the device makes progress on the deferred data meanwhile
        ++m_busyAnswers;
        err = Kvaro::StdErrors::SendBusy();
        // The lock is released before sleeping so the test and other hooks are not held up during
        // the pause.
        l.unlock();
        // A real device waits up to toutMs for room; a short pause keeps retries cheap.
        QThread::usleep(qMin<unsigned>(toutMs, 1) * 500);
        return;
    }
    for (int i = 0; i < dacCount; ++i)
        m_dac << dac[i];
    for (int i = 0; i < digCount; ++i)
        m_dig << dig[i];
    m_sends << qMakePair(dacCount, digCount);
    // Each accepted block rearms the busy and deferred counts for the next block.
    m_busyLeft = m_busyPerBlock;
    m_deferredLeft = m_deferredPerBlock;
}

bool TestOutDevice::privOutSyncHasDefferedData() const
{
    std::unique_lock<std::mutex> l(m_lock);
    return m_deferredLeft > 0;
}

void TestOutDevice::privOutSyncTryFlushData(unsigned toutMs, Error &err)
{
    std::unique_lock<std::mutex> l(m_lock);
    if (!callLocked(Step::TryFlush, QStringLiteral("tryFlush:%1").arg(toutMs), err))
        return;
    // Each successful flush uses up one pending flush; extra flushes at zero do nothing.
    if (m_deferredLeft > 0)
        --m_deferredLeft;
}

void TestOutDevice::privOutSyncSendFinish(Error &err)
{
    std::unique_lock<std::mutex> l(m_lock);
    // Pending deferred data is dropped only if the finish call succeeds.
    if (callLocked(Step::SendFinish, QStringLiteral("sendFinish"), err))
        m_deferredLeft = 0;
}

bool TestOutDevice::privOutSyncUnderflowOccured() const
{
    std::unique_lock<std::mutex> l(m_lock);
    // The same answer is given for every block while the knob is set.
    return m_underflowEveryBlock;
}

// --- Cycle hooks.

int TestOutDevice::outCycleGenMaxSize(const Kvaro::OutRamSignalGenerator &gen) const
{
    Q_UNUSED(gen)
    std::unique_lock<std::mutex> l(m_lock);
    // The generator is ignored; every generator gets the same maximum.
    return m_cycleMaxSize;
}

void TestOutDevice::privOutCycleLoadStart(const Kvaro::OutRamSignalGenerator &gen, int frames,
                                          Error &err)
{
    std::unique_lock<std::mutex> l(m_lock);
    if (!callLocked(Step::CycleLoadStart, QStringLiteral("cycleLoadStart:%1").arg(frames), err))
        return;
    // A successful load starts a new run. Only sends after this point are counted, with the DAC
    // channels per frame taken from this generator.
    m_cycleLoadFrames = frames;
    m_lastDacPerFrame = gen.dacSignals().size();
    m_runSendsStart = m_sends.size();
}

void TestOutDevice::privOutCycleLoadFinish(Error &err)
{
    std::unique_lock<std::mutex> l(m_lock);
    // Any injected failure is left in err for the engine; there is no state to update.
    callLocked(Step::CycleLoadFinish, QStringLiteral("cycleLoadFinish"), err);
}

void TestOutDevice::privOutCycleGenStartRequest(Error &err)
{
    std::unique_lock<std::mutex> l(m_lock);
    callLocked(Step::CycleStartRequest, QStringLiteral("cycleStartRequest"), err);
}

bool TestOutDevice::privOutCycleGenStartWaitDone(unsigned toutMs, Error &err)
{
    Q_UNUSED(toutMs)
    std::unique_lock<std::mutex> l(m_lock);
    // The timeout is ignored and the answer comes back at once.
    return startWaitLocked(Step::CycleStartWait, QStringLiteral("cycleStartWait"), err);
}

void TestOutDevice::privOutCycleGenUpdateRequest(Error &err)
{
    std::unique_lock<std::mutex> l(m_lock);
    callLocked(Step::CycleUpdateRequest, QStringLiteral("cycleUpdateRequest"), err);
}

bool TestOutDevice::privOutCycleGenUpdateWaitDone(unsigned toutMs, Error &err)
{
    Q_UNUSED(toutMs)
    Q_UNUSED(err)
    std::unique_lock<std::mutex> l(m_lock);
    // This wait has no Step, so it cannot be made to fail and always reports done.
    m_calls << QStringLiteral("cycleUpdateWait");
    m_callThreads << QThread::currentThreadId();
    return true;
}

void TestOutDevice::privOutCycleGenStopRequest(unsigned toutMs, Error &err)
{
    std::unique_lock<std::mutex> l(m_lock);
    callLocked(Step::CycleStopRequest, QStringLiteral("cycleStopRequest:%1").arg(toutMs), err);
}

void TestOutDevice::privOutCycleGenStop(Error &err)
{
    std::unique_lock<std::mutex> l(m_lock);
    callLocked(Step::CycleStop, QStringLiteral("cycleStop"), err);
}

// --- Stream hooks.

void TestOutDevice::privOutStreamInit(Error &err)
{
    std::unique_lock<std::mutex> l(m_lock);
    // A new run starts only if init succeeds; a failed init keeps the previous run's sends
    // counted.
    if (callLocked(Step::StreamInit, QStringLiteral("streamInit"), err))
        m_runSendsStart = m_sends.size();
}

void TestOutDevice::privOutStreamStartRequest(Error &err)
{
    // The data source is known here (owning thread, after the preload): frames can be counted.
    const QSharedPointer<Kvaro::OutRamSignalGenerator> gen = outSyncGenerator();
    std::unique_lock<std::mutex> l(m_lock);
    m_lastDacPerFrame = gen ? gen->dacSignals().size() : 0;
    // The channel count is stored even if the request fails, but the play clock starts only on
    // success.
    if (callLocked(Step::StreamStartRequest, QStringLiteral("streamStartRequest"), err))
        m_playClock.start();
}

bool TestOutDevice::privOutStreamStartWaitDone(unsigned toutMs, Error &err)
{
    Q_UNUSED(toutMs)
    std::unique_lock<std::mutex> l(m_lock);
    return startWaitLocked(Step::StreamStartWait, QStringLiteral("streamStartWait"), err);
}

void TestOutDevice::privOutStreamStop(unsigned toutMs, Error &err)
{
    std::unique_lock<std::mutex> l(m_lock);
    // The timeout is stored before the failure check, so it is kept even for a failing stop.
    m_streamStopTouts << toutMs;
    callLocked(Step::StreamStop, QStringLiteral("streamStop"), err);
}

// --- Echo.

void TestOutDevice::outSyncEchoTrackStart(Error &err)
{
    std::unique_lock<std::mutex> l(m_lock);
    callLocked(Step::EchoStart, QStringLiteral("echoStart"), err);
}

void TestOutDevice::outSyncEchoTrackStop(Error &err)
{
    std::unique_lock<std::mutex> l(m_lock);
    // Recorded directly, without a Step, so this hook never fails.
    m_calls << QStringLiteral("echoStop");
    m_callThreads << QThread::currentThreadId();
    Q_UNUSED(err)
}

void TestOutDevice::outSyncEchoTrackWait(quint64 pos, unsigned toutMs, quint64 &curPos, Error &err)
{
    QElapsedTimer waited;
    // The timer starts before the lock is taken, so time spent waiting for the lock counts toward
    // toutMs.
    waited.start();
    std::unique_lock<std::mutex> l(m_lock);
    // The target is stored even when the wait is made to fail.
    m_echoTargets << pos;
    if (!callLocked(Step::EchoWait, QStringLiteral("echoWait:%1").arg(toutMs), err))
        return;
    for (;;) {
        const quint64 played = framesPlayedLocked();
        if (played >= pos || waited.elapsed() >= toutMs) {
            // On timeout, curPos is the played count so far and err stays untouched. Example: pos
            // 100, 100 frames played and overshoot 5 gives 105.
            curPos = played + m_echoOvershoot; // may be beyond pos
            return;
        }
        // The lock is released while sleeping so sends can add frames and advance the played
        // count.
        l.unlock();
        QThread::msleep(1);
        l.lock();
    }
}

// --- Hardware-only and asynchronous hooks.

void TestOutDevice::protOutSyncHardOnlyGenStartRequest(Error &err)
{
    if (!m_hardOnlyHooks) {
        // When the hardware-only hooks are turned off, the DevOutSync base behaviour is used.
        Kvaro::DevOutSync::protOutSyncHardOnlyGenStartRequest(err);
        return;
    }
    std::unique_lock<std::mutex> l(m_lock);
    callLocked(Step::HardOnlyStart, QStringLiteral("hardOnlyStartRequest"), err);
}

bool TestOutDevice::protOutSyncHardOnlyGenStartWaitDone(unsigned toutMs, Error &err)
{
    if (!m_hardOnlyHooks)
        return Kvaro::DevOutSync::protOutSyncHardOnlyGenStartWaitDone(toutMs, err);
    std::unique_lock<std::mutex> l(m_lock);
    // This shares Step::HardOnlyStart with the start request, so one failAt covers both and their
    // calls count toward the same callNo.
    return startWaitLocked(Step::HardOnlyStart, QStringLiteral("hardOnlyStartWait"), err);
}

void TestOutDevice::protOutSyncHardGenUpdate(Error &err)
{
    std::unique_lock<std::mutex> l(m_lock);
    callLocked(Step::HardUpdate, QStringLiteral("hardUpdate"), err);
}

void TestOutDevice::protOutSyncHardOnlyGenStop(unsigned toutMs, Error &err)
{
    if (!m_hardOnlyHooks) {
        Kvaro::DevOutSync::protOutSyncHardOnlyGenStop(toutMs, err);
        return;
    }
    std::unique_lock<std::mutex> l(m_lock);
    // Recorded without a Step, so this stop never fails; the timeout is part of the name.
    m_calls << QStringLiteral("hardOnlyStop:%1").arg(toutMs);
    m_callThreads << QThread::currentThreadId();
}

void TestOutDevice::protOutAsyncDac(int ch, double value, Error &err)
{
    std::unique_lock<std::mutex> l(m_lock);
    // The write is recorded only when no failure is injected.
    if (callLocked(Step::AsyncDac, QStringLiteral("asyncDac:%1").arg(ch), err))
        m_asyncDac << qMakePair(ch, value);
}

void TestOutDevice::protOutAsyncDig(unsigned value, unsigned keepMask, Error &err)
{
    std::unique_lock<std::mutex> l(m_lock);
    if (callLocked(Step::AsyncDig, QStringLiteral("asyncDig"), err))
        m_asyncDig << qMakePair(value, keepMask);
}

void TestOutDevice::protInAsyncDig(unsigned &value, Error &err)
{
    Q_UNUSED(err)
    value = 0x2;
}
