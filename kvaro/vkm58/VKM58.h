#pragma once

#include "kvaro/out/DevInAsyncDig.h"
#include "kvaro/out/DevOutAsyncDac.h"
#include "kvaro/out/DevOutAsyncDig.h"
#include "kvaro/out/DevOutSync.h"
#include "kvaro/out/DevOutSyncEchoTracker.h"
#include "kvaro/out/DevOutSyncIfaceCycle.h"
#include "kvaro/out/DevOutSyncIfaceStream.h"
#include "kvaro/out/OutLargeBuffer.h"
#include "kvaro/signals/DevOutDacConverter.h"
#include "kvaro/vkm/DeviceFrameSender.h"
#include "kvaro/vkm/VKMModule.h"
#include "platform/vkm58api/vkm58api.h"

#include <QMutex>

#include <atomic>
#include <memory>
#include <vector>

namespace Kvaro {

class VKM58Config;
class VKM58Info;
class VKMModuleFrameReceiver;

// The device object of one VKM58 DAC module in a crate slot. It opens the module through the
// module API, turns a VKM58Config into the module's configuration block, and implements every
// hook of the output engine: cycle and stream mode, the module's four arithmetic sine generators
// (hardware channels), asynchronous DAC and digital outputs, echo tracking and digital inputs.
// Module API statuses become Kvaro::Error only through VKMModule::getError, with this module's
// error texts.
//
// Threads. Open, close, configure, readModuleConfig, the generation control of DevOutSync, the
// asynchronous outputs and the cycle hooks run on the application thread. During a stream run
// the stream worker alone calls the send, flush, echo-wait and stream-stop hooks (the sender and
// the echo receiver are then its own), and the module API converts its blocks from the record's
// configuration block, channel ranges and calibration. Beside the worker, these may run:
//  - on the application thread: rawWordsReceive and the digital inputs, setHardGenParams and the
//    hardware generators' update (the module API writes only fields the conversion does not
//    read), connectionError and moduleRun (the module API reads its status under its own lock);
//  - on any thread: moduleInfo, factoryCalibr, afcCorrection, setAfcCorrection (it fills the
//    block the next configure sends, never the module's) and lastModuleStatus (the module API
//    reads the status under its own lock).
// Not beside it: configure stops a running worker first, since it rewrites the whole block the
// worker converts with; readModuleConfig refuses while generation runs. The module record itself
// never leaves the driver; the copies the accessors hand out are guarded by m_blocksLock.
class VKM58 : public VKMModule,
              public DevInAsyncDig,
              public DevOutSync,
              public DevOutAsyncDac,
              public DevOutAsyncDig,
              public DevOutSyncEchoTracker,
              public DevOutDacConverter,
              private DevOutSyncIfaceCycle,
              private DevOutSyncIfaceStream
{
    Q_OBJECT

public:
    static const quint16 moduleTypeId = 0x2323;

    VKM58(VKMCrate *crate, int slot, QObject *parent = nullptr);
    ~VKM58() override;

    // Makes the crate discovery create a VKM58 for every slot reporting id 0x2323. The program
    // calls it from its list of module drivers at start-up; calling it again is harmless.
    static void registerModuleFactory();

    DevOutSync *devOutSync() override { return this; }
    DevOutSyncEchoTracker *devOutSyncEchoTracker() override { return this; }
    DevOutAsyncDac *devOutAsyncDac() override { return this; }
    DevOutAsyncDig *devOutAsyncDig() override { return this; }
    DevOutDacConverter *devOutDacConverter() override { return this; }
    DevInAsyncDig *devInAsyncDig() override { return this; }

    // The current configuration (never null: the device starts with the defaults).
    QSharedPointer<const VKM58Config> devspecConfig() const;
    // A copy of the current identity.
    VKM58Info devspecInfo() const;

    bool isOpened() const override;
    int vkmRawWordsReceive(quint32 *words, quint32 *marks, quint32 size, quint32 toutMs) override;
    int vkmRawWordsSend(const quint32 *words, quint32 size, quint32 toutMs) override;
    // The module API's text (plain ASCII) for its own and the crate API's statuses.
    QString errorString(int code) const override;
    TVKM *channel() const override;
    // What the module reported at open: serial, versions, modification, channel count, FIFO and
    // page sizes (zeros before the first open).
    TVKM58_MODULE_INFO moduleInfo() const;
    // Factory calibration of DAC channel ch (0..7) as read at open; unit values for a channel
    // outside them.
    TVKM58_CALIBR factoryCalibr(int ch) const;
    // The output correction block that the next configure sends: the module's own values after
    // an open or readModuleConfig (enable 0), or those set by setAfcCorrection.
    TVKM58_AFC_CORRECTION afcCorrection() const;
    // The module's own correction values as the last open or readModuleConfig read them (enable
    // 0), whatever was set by hand since.
    TVKM58_AFC_CORRECTION factoryAfcCorrection() const;
    // Whether the module accepts this as a hand-entered F0, FD0 or K: positive and finite.
    static bool afcCorrectionValueValid(double value);
    // Hand-entered correction values for the next configure (enable is set to 1). Refuses values
    // the module would refuse (afcCorrectionValueValid) and keeps the block then.
    void setAfcCorrection(double fd0Hz, double f0Hz, const double k[VKM58_DAC_CH_MAX], Error &err);
    // Reads the module's configuration block back, which also puts the module's own correction
    // values into the block the next configure sends (enable 0). Not while generation runs.
    void readModuleConfig(Error &err);

    // The module's last periodic status (it sends one every 100 ms unless that is configured
    // off), read without a round trip; false while none came since the last start, stop or
    // configure (older ones tell of an earlier state) or the module is not open. The FIFO fill is
    // in words. The module counts underflows from the start of a run; they are given as 0 while it
    // does not stream (before the start, or a slave waiting for its edge, it still reports the
    // earlier run's count). Application thread, also while the stream worker sends: the module
    // API reads the status under its own lock.
    bool lastModuleStatus(TVKM58_STATUS &st) const;

    // Why the module's connection broke (the crate API's status: connection lost, server shutting
    // down, channel dropped by the server's operator), known without a round trip as soon as the
    // module API's receiving thread saw it; success while it works, and after the program closed
    // it. Application thread.
    void connectionError(Error &err) const;
    // What the module's periodic status says of its generation, counting only statuses sent
    // after the last start, stop or configure and since the open (older ones tell of an earlier
    // state): Unknown until one came. Application thread.
    enum class ModuleRun { Unknown, Running, Stopped };
    ModuleRun moduleRun() const;
    // Whether the asynchronous outputs started the module streaming (it then runs with no
    // synchronous generation). Application thread.
    bool asyncOutputsActive() const { return m_asyncStreaming; }

    // Opens the module again after its connection broke (a new connection replaces the broken
    // one), for a caller that retries: a failure is returned, not logged. Application thread.
    void reconnect(Error &err);
    // Stops the output whoever started it: the program's run (as outSyncGenStop), then the
    // module itself, also when it plays what an earlier connection left running. The outputs
    // keep their last values.
    void stopModule(unsigned toutMs, Error &err);

    // Frequency (Hz) and initial phase (degrees) of arithmetic generator gen (0..3). While
    // generation runs, the new frequency takes effect at once (the phase goes on); otherwise both
    // take effect at the next configure.
    void setHardGenParams(int gen, double freq, double phase, Error &err);
    // The frequency (Hz) an arithmetic generator really plays when set to freqHz at the output
    // rate genFreqHz: the module advances a 32-bit phase accumulator, so its step per point is a
    // whole number of 2^-32 turns. freqHz itself without a rate.
    static double hardGenRealFreq(double freqHz, double genFreqHz);
    // The longest cycle, in frames, of dacSignals DAC values and the digital word (hasDig) a
    // point in a page of pageWords words (0: the largest page), a value taking wordsPerValue.
    static int cycleMaxFrames(int dacSignals, bool hasDig, qint64 pageWords, int wordsPerValue);
    // Input stream words for the application (echo or digital input words): the count received,
    // 0 after toutMs, or a negative module API status, unchanged.
    int rawWordsReceive(quint32 *words, quint32 size, quint32 toutMs);

    void outSyncEchoTrackStart(Error &err) override;
    void outSyncEchoTrackStop(Error &err) override;
    // Waits until the module has echoed pos output points since the tracking started, or toutMs
    // pass; curPos gets the count reached (also on an error).
    void outSyncEchoTrackWait(quint64 pos, unsigned toutMs, quint64 &curPos, Error &err) override;

protected:
    void protOpen(OpenFlags flags, Error &err) override;
    void protClose(Error &err) override;
    void protConfigure(const DeviceConfig &cfg, Error &err) override;

    void protInAsyncDig(unsigned &value, Error &err) override;
    void protOutAsyncDac(int ch, double value, Error &err) override;
    void protOutAsyncDig(unsigned value, unsigned keepMask, Error &err) override;

    void protOutSyncHardOnlyGenStartRequest(Error &err) override;
    bool protOutSyncHardOnlyGenStartWaitDone(unsigned toutMs, Error &err) override;
    void protOutSyncHardGenUpdate(Error &err) override;
    void protOutSyncHardOnlyGenStop(unsigned toutMs, Error &err) override;

private:
    // Send hooks (cycle loads, stream preload and worker).
    void privOutSyncSendData(const double *dac, int dacCount, const unsigned *dig, int digCount,
                             unsigned flags, unsigned toutMs, Error &err) override;
    void privOutSyncGenSendData(OutRamSignalGenerator &gen, int count, unsigned flags,
                                unsigned toutMs, Error &err) override;
    bool privOutSyncHasDefferedData() const override;
    void privOutSyncTryFlushData(unsigned toutMs, Error &err) override;
    void privOutSyncSendFinish(Error &err) override;
    bool privOutSyncUnderflowOccured() const override;

    // Cycle hooks.
    int outCycleGenMaxSize(const OutRamSignalGenerator &gen) const override;
    void privOutCycleLoadStart(const OutRamSignalGenerator &gen, int frames, Error &err) override;
    void privOutCycleLoadFinish(Error &err) override;
    void privOutCycleGenStartRequest(Error &err) override;
    bool privOutCycleGenStartWaitDone(unsigned toutMs, Error &err) override;
    void privOutCycleGenUpdateRequest(Error &err) override;
    bool privOutCycleGenUpdateWaitDone(unsigned toutMs, Error &err) override;
    void privOutCycleGenStopRequest(unsigned toutMs, Error &err) override;
    void privOutCycleGenStop(Error &err) override;

    // Stream hooks.
    void privOutStreamInit(Error &err) override;
    void privOutStreamStartRequest(Error &err) override;
    bool privOutStreamStartWaitDone(unsigned toutMs, Error &err) override;
    void privOutStreamStop(unsigned toutMs, Error &err) override;

    // Steps of sending a block: deferred words of the last one go first (false, with SendBusy
    // when some are left); room for capacity words; the module API's conversion into it (false
    // after logging its failure); the words to the sender, which defers what the module does
    // not take now.
    bool sendBlockBegin(unsigned toutMs, Error &err);
    quint32 *sendBlockWords(int capacity, Error &err);
    bool prepareWords(const double *dac, int dacCount, const unsigned *dig, int digCount,
                      quint32 *words, int &count, Error &err);
    void sendBlockEnd(const quint32 *words, int count, unsigned toutMs, Error &err);
    // The switch or start wait: true when done, false with no error while not yet done.
    bool waitDone(int status, Error &err);
    // Flushes the deferred words once, drops what is left, then stops the module.
    void commonStop(unsigned toutMs, Error &err);
    // One point of the asynchronous DAC values and digital word, sent and played at once.
    void sendAsyncFrame(Error &err);
    // The amplitude and offset of hardware channel ch from its signal; false for a signal the
    // arithmetic generators cannot produce. Records the real frequency of a sine at the output
    // rate genFreqHz.
    bool hardChannelParams(int ch, int gen, double genFreqHz, double &amplitude, double &offset);
    int dacChannelsCnt() const;
    int wordsPerValue() const { return m_rec.cfg.dataFormat == VKM58_DATA_FORMAT_20 ? 1 : 2; }

    struct ArithGen
    {
        double freq = 0;  // Hz
        double phase = 0; // degrees, initial
    };

    // A channel that the configuration enables must use a range the module's type has.
    void checkRanges(const VKM58Config &cfg, Error &err) const;
    // Statuses received so far belong to the state before now (see m_statusEpoch).
    void markStatusEpoch();
    // Copies the record's module information, calibration and correction into the accessors'
    // blocks after the module API wrote them (application thread).
    void takeRecordBlocks();

    // Mutable because the module API takes a non-const record even for queries; see the class
    // comment for which thread uses it when.
    mutable TVKM58 m_rec;
    // Guards m_info, m_calibr, m_correction and m_factoryCorrection, which any thread may read;
    // held only to copy.
    mutable QMutex m_blocksLock;
    TVKM58_MODULE_INFO m_info = {};
    TVKM58_CALIBR m_calibr[VKM58_DAC_CH_MAX] = {};
    TVKM58_AFC_CORRECTION m_correction = {}; // copied into the record by configure
    TVKM58_AFC_CORRECTION m_factoryCorrection = {};
    DeviceFrameSender<VKM58, quint32> m_sender;
    std::unique_ptr<VKMModuleFrameReceiver> m_echoRecv;
    quint64 m_echoCount = 0; // echo words since outSyncEchoTrackStart; the stream worker's
    double m_asyncDac[VKM58_DAC_CH_MAX] = {}; // volts (codes in raw mode)
    quint32 m_asyncDig = 0;
    ArithGen m_arith[VKM58_ARITH_GEN_CNT];
    // VKM58_PrepareData flags of the applied configuration (volts or raw codes); written by
    // configure on the application thread while no run goes on, read by the sending thread.
    std::atomic<quint32> m_prepareFlags{VKM58_PREPARE_VOLTS};
    // Underflows of the running stream already reported (stream thread; reset at its start).
    mutable std::atomic<quint32> m_underflowsSeen{0};
    // Periodic statuses received up to the last start request or confirmation, stop or
    // configure: older ones tell of an earlier state. Read by the stream worker too.
    std::atomic<quint64> m_statusEpoch{0};
    std::atomic<bool> m_asyncStreaming{false}; // also cleared by the stream worker's stop
    std::vector<quint32> m_words;              // prepared words of a small block (sending thread)
    std::vector<double> m_pieceDac;   // values of the piece being converted (sending thread)
    std::vector<unsigned> m_pieceDig; // line words of that piece
    OutLargeBuffer m_largeWords;      // prepared words of a cycle, during its send only
};

} // namespace Kvaro
