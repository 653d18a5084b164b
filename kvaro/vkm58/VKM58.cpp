/*
 * Drives one VKM58 DAC module through the module API record m_rec. Opening fills the device
 * identity and copies the record's info, calibration and correction blocks into mutex-guarded
 * copies; protConfigure turns a VKM58Config into the record's configuration block and sends it.
 * Each output block passes through sendBlockBegin, sendBlockWords, prepareWords and sendBlockEnd,
 * which flush deferred words first, convert values into module words and hand them to the frame
 * sender as one frame. Cycle and stream starts are requested, then polled through waitDone, and
 * every stop goes through commonStop. A status epoch makes the status readers ignore periodic
 * statuses received before the last start, stop or configure.
 */
#include "kvaro/vkm58/VKM58.h"

#include "kvaro/core/StdErrors.h"
#include "kvaro/log/Log.h"
#include "kvaro/out/DevOutSyncModeImplCycle.h"
#include "kvaro/out/DevOutSyncModeImplStream.h"
#include "kvaro/out/OutRamSignalGenerator.h"
#include "kvaro/signals/AnalogSignalConstConfig.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/vkm/VKMCrateRef.h"
#include "kvaro/vkm/VKMModuleFrameReceiver.h"
#include "kvaro/vkm/VKMResolver.h"
#include "kvaro/vkm58/VKM58ApiError.h"
#include "kvaro/vkm58/VKM58Config.h"
#include "kvaro/vkm58/VKM58Info.h"
#include "kvaro/vkm58/VKM58OutConfig.h"
#include "kvaro/vkm58/VKM58TypeInfo.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Kvaro {

namespace {

// The digital word loaded in front of a cycle that has no digital channel of its own.
const quint32 cycleDigitalPreamble = 0x30000;
// Send timeout of the one-word preamble that privOutCycleLoadStart sends ahead of a cycle.
const unsigned cycleLoadStartToutMs = 1000;
// How long sendAsyncFrame waits for its point to be flushed before it starts the stream.
const unsigned asyncFlushToutMs = 100;
// Echo words asked for in one receive: bounds the receiver's buffer whatever the target.
const int echoRecvMaxWords = 65536;
// Blocks of more words than this (cycles) are converted into memory held for the call only;
// smaller ones (stream blocks, asynchronous points) reuse one buffer.
const int largeBlockWords = 1 << 20;

// An out-of-range setting becomes a byte the module API refuses with its own error.
quint8 toByte(int v)
{
    // Example: -1 and 300 both become 255, while 7 stays 7.
    return v >= 0 && v <= 255 ? quint8(v) : quint8(255);
}

// Whether DAC channel ch plays: without synchronous generation every channel is an asynchronous
// output; with it, the channels enabled for it.
bool dacChannelPlays(const VKM58OutConfig &out, int ch)
{
    // Example: with synchronous generation on, a channel whose sync mode is enabled but that is
    // not among the enabled sync channels stays silent.
    return !out.outSyncGenModeEnabled()
           || (out.outDacChSyncModeEnabled(ch) && out.outSyncDacChEnabled(ch));
}

QSharedPointer<VKMModule> makeVKM58(VKMCrate *crate, int slot)
{
    // Factory registered for moduleTypeId; each call makes a new module bound to the given crate
    // and slot.
    return QSharedPointer<VKM58>::create(crate, slot);
}

} // namespace

// Starts with a default VKM58Config and a default identity with an empty serial and zero versions,
// which protOpen replaces after a successful open.
VKM58::VKM58(VKMCrate *crate, int slot, QObject *parent)
    : VKMModule(crate, slot, moduleTypeId, new VKM58Config,
                VKM58Info(VKM58TypeInfo::defaultInfo(), QString(), 0, 0), parent)
    , DevOutSync(this)
    , DevOutAsyncDac(this)
    , DevOutDacConverter(this)
    , m_sender(this)
    , m_echoRecv(std::make_unique<VKMModuleFrameReceiver>(this))
{
    // The record must be initialized before takeRecordBlocks copies its blocks and before any
    // other call uses it.
    VKM58_Init(&m_rec);
    // Seeds the guarded copies from the freshly initialized record, so the accessors have values
    // before the first open.
    takeRecordBlocks();
    // Until an open sets the module's own identity, the converter works with the default type's
    // channels and ranges.
    DevOutDacConverter::updateInfo(devInfo());
    // Registers cycle mode, then stream mode; this object itself serves as both interfaces through
    // its private bases.
    outSyncAddMode(new DevOutSyncModeImplCycle(this, static_cast<DevOutSyncIfaceCycle *>(this)));
    outSyncAddMode(new DevOutSyncModeImplStream(this, static_cast<DevOutSyncIfaceStream *>(this)));
}

VKM58::~VKM58()
{
    // A stream worker must not outlive the hooks it calls.
    if (outSyncGenRunning()) {
        // A destructor cannot report the stop's failure, so it is dropped.
        Error e;
        outSyncGenStop(e);
    }
    // The record is closed only after the stop, so a stream worker no longer uses it.
    VKM58_Close(&m_rec);
}

void VKM58::registerModuleFactory()
{
    // Calling this again sets the same factory for the same id.
    VKMResolver::setModuleFactory(moduleTypeId, &makeVKM58);
}

QSharedPointer<const VKM58Config> VKM58::devspecConfig() const
{
    // A static cast: it relies on the stored configuration being a VKM58Config, as the constructor
    // installs.
    return qSharedPointerCast<const VKM58Config>(config());
}

VKM58Info VKM58::devspecInfo() const
{
    // Falls back to the default type with this serial when the identity set is not a VKM58Info.
    if (const auto *info = dynamic_cast<const VKM58Info *>(&devInfo()))
        return *info;
    return VKM58Info(VKM58TypeInfo::defaultInfo(), serial());
}

int VKM58::dacChannelsCnt() const
{
    const DeviceTypeInfo *type = devTypeInfo();
    const DevOutInfo *out = type ? type->out() : nullptr;
    // Clamped to 0..VKM58_DAC_CH_MAX so that loops over the record's channel arrays and m_asyncDac
    // stay in bounds; 0 without type or output info.
    return out ? std::clamp(out->outDacChannelsCnt(), 0, int(VKM58_DAC_CH_MAX)) : 0;
}

bool VKM58::isOpened() const
{
    // VKM58_IsOpened reports 0 for an open record.
    return VKM58_IsOpened(&m_rec) == 0;
}

int VKM58::vkmRawWordsReceive(quint32 *words, quint32 *marks, quint32 size, quint32 toutMs)
{
    return VKM58_RecvInStreamData(&m_rec, words, marks, size, toutMs);
}

int VKM58::vkmRawWordsSend(const quint32 *words, quint32 size, quint32 toutMs)
{
    return VKM58_Send(&m_rec, words, size, toutMs);
}

QString VKM58::errorString(int code) const
{
    return VKM58ApiError::text(code);
}

TVKM *VKM58::channel() const
{
    // Hands out the crate channel embedded in the record, valid as long as this object lives.
    return &m_rec.vkm;
}

// ---- Open, close, configure ---------------------------------------------------------------

void VKM58::protOpen(OpenFlags flags, Error &err)
{
    // The byte array must outlive the open call, since constData points into it.
    const QByteArray crateSerial = crateRef().devInfo().serial().toLatin1();
    const VKMServiceRef &svc = serviceRef();
    const int st = VKM58_Open(&m_rec, svc.ipv4Addr(), svc.tcpPort(), crateSerial.constData(),
                              quint16(slot()));
    // Tests the open state rather than st: after a failing open the record may still be open, and
    // its identity and blocks are taken anyway.
    if (VKM58_IsOpened(&m_rec) == 0) {
        const TVKM58_MODULE_INFO &mi = m_rec.info;
        const QString serialText
            = QString::fromLocal8Bit(mi.serial, int(qstrnlen(mi.serial, sizeof mi.serial)));
        // The type info is chosen from the reported modification and DAC channel count.
        setDeviceInfo(VKM58Info(VKM58TypeInfo::typeInfo(mi.modification, mi.dacChCnt), serialText,
                                mi.fpgaVer, mi.pldVer));
        takeRecordBlocks();
        m_statusEpoch = 0; // the status count starts again with the connection
        // A new connection starts with no asynchronous stream, and the held DAC values and digital
        // word are zeroed.
        m_asyncStreaming = false;
        std::fill(std::begin(m_asyncDac), std::end(m_asyncDac), 0.);
        m_asyncDig = 0;
    }
    if (st != 0) {
        // On error the record is closed unless the caller asked to keep it open; VKM58_ERR_OPEN
        // closes it in either case.
        if (!(flags & OpenFlag::KeepOpenOnError) || st == VKM58_ERR_OPEN)
            VKM58_Close(&m_rec);
        getError(st, err);
    }
}

void VKM58::reconnect(Error &err)
{
    // Does nothing while open, so a working connection is never replaced.
    if (isOpened())
        return;
    // Default flags: a failed reopen closes the record again.
    protOpen(OpenFlags(), err);
    if (err.isSuccess())
        Log::instance().report(LogLevel::Detail, tr("Module connection opened again"), this);
}

void VKM58::protClose(Error &err)
{
    getError(VKM58_Close(&m_rec), err);
}

void VKM58::protConfigure(const DeviceConfig &cfg, Error &err)
{
    const auto *c = dynamic_cast<const VKM58Config *>(&cfg);
    if (!c) {
        err = StdErrors::InvalidConfigType();
        return;
    }
    // A range the module lacks is refused before anything changes, so a running output goes on.
    checkRanges(*c, err);
    if (!err.isSuccess())
        return;
    // The module record's block must not change under a running stream worker.
    if (outSyncGenRunning()) {
        // Stopping the worker keeps the block from being rewritten under it; a failed stop leaves
        // the configuration untouched.
        outSyncGenStop(err);
        if (!err.isSuccess())
            return;
    }

    const VKM58OutConfig &out = c->out();
    const VKM58InConfig &in = c->in();
    const VKM58SyncConfig &sync = c->sync();
    const int n = dacChannelsCnt();
    // VKM58_FillOutFreq below replaces freq with the rate the module can actually produce.
    double freq = out.outSyncGenFreq();

    // The module is stopped first, so the new block applies to a stopped module; the stop's status
    // is not checked.
    if (m_rec.state.running)
        VKM58_Stop(&m_rec, 0);

    TVKM58_CONFIG &b = m_rec.cfg;
    const bool syncEn = out.outSyncGenModeEnabled();
    // A synchronous stream uses the 20-bit format (one word per value); a cycle and asynchronous
    // output start from format 0 (two words per value, see wordsPerValue).
    if (syncEn && out.outSyncRamMode() == DevOutSyncConfig::OutSyncRamMode::Stream) {
        b.mode = VKM58_MODE_STREAM;
        b.dataFormat = VKM58_DATA_FORMAT_20;
    } else if (syncEn) {
        b.mode = VKM58_MODE_CYCLE;
        b.dataFormat = 0;
    } else {
        // Asynchronous outputs play through the stream.
        b.mode = VKM58_MODE_STREAM;
        b.dataFormat = 0;
    }
    // An explicit data format overrides the mode's default: Fmt20 gives one word per value, Fmt24
    // gives two.
    if (out.outDacDataFormat() == VKM58OutConfig::OutDataFormat::Fmt20)
        b.dataFormat = VKM58_DATA_FORMAT_20;
    else if (out.outDacDataFormat() == VKM58OutConfig::OutDataFormat::Fmt24)
        b.dataFormat = 0;

    // Both flags are off bits: a disabled correction or a disabled periodic status sets its bit.
    b.flags = (out.outDacAfcCorEnabled() ? 0u : VKM58_FLAG_CORRECTION_OFF)
              | (out.outSyncPeriodicStatusEnabled() ? 0u : VKM58_FLAG_STATUS_OFF);

    TVKM58_IN_STREAM_CONFIG &is = b.inStream;
    // Output echo takes precedence: it forces echo input whatever inMode says.
    if (out.outSyncEchoEnabled() || in.inMode() == VKM58InConfig::InMode::Echo) {
        is.mode = VKM58_IN_MODE_ECHO;
    } else {
        switch (in.inMode()) {
        case VKM58InConfig::InMode::DI1:
            is.mode = VKM58_IN_MODE_DIN;
            is.inputSelect = VKM58_IN_SELECT_DI1;
            break;
        case VKM58InConfig::InMode::DI2:
            is.mode = VKM58_IN_MODE_DIN;
            is.inputSelect = VKM58_IN_SELECT_DI2;
            break;
        case VKM58InConfig::InMode::DI2DI1:
            is.mode = VKM58_IN_MODE_DIN;
            is.inputSelect = VKM58_IN_SELECT_BOTH;
            break;
        default:
            is.mode = VKM58_IN_MODE_OFF;
            break;
        }
        // divPower is written only for digital input; otherwise it keeps the block's earlier
        // value.
        if (is.mode == VKM58_IN_MODE_DIN)
            is.divPower = toByte(in.inDivPow());
    }
    // The echo channel is written in every input mode.
    is.echoChannel = toByte(out.outSyncEchoChannel());

    TVKM58_SYNC_START_CONFIG &ss = b.syncStart;
    // The start stays internal unless external start is asked for and the sync mode is master or
    // slave.
    ss.mode = VKM58_SYNC_INTERNAL;
    if (out.outSyncExternalStart()) {
        if (sync.syncStartMode() == VKM58SyncConfig::SyncStartMode::Master)
            ss.mode = VKM58_SYNC_MASTER;
        else if (sync.syncStartMode() == VKM58SyncConfig::SyncStartMode::Slave)
            ss.mode = VKM58_SYNC_SLAVE;
    }
    // Only Di2Fall selects the falling edge; any other source uses the rising one.
    ss.slaveEdge = sync.syncSlaveSource() == VKM58SyncConfig::SyncSlaveSrc::Di2Fall
                       ? VKM58_SLAVE_EDGE_FALL
                       : VKM58_SLAVE_EDGE_RISE;

    if (err.isSuccess())
        getError(VKM58_FillOutFreq(&b, freq, &freq), err);
    for (int g = 0; g < VKM58_ARITH_GEN_CNT; ++g) {
        if (freq > 0)
            VKM58_FillArithPhaseDegree(&b.arith[g].phaseStep, 360. * m_arith[g].freq / freq, 0);
        VKM58_FillArithPhaseDegree(&b.arith[g].phase, m_arith[g].phase, 0);
    }
    if (!err.isSuccess())
        return;

    // Stops at the first error, leaving the later channels as the block had them.
    for (int i = 0; i < VKM58_DAC_CH_MAX && err.isSuccess(); ++i) {
        TVKM58_DAC_CH_CONFIG &ch = b.ch[i];
        if (i >= n) {
            // The module API wants the channels the module lacks disabled.
            ch.enabled = 0;
            continue;
        }
        // The range is written even for a silent channel.
        ch.range = toByte(out.outDacChRangeNum(i));
        if (!dacChannelPlays(out, i)) {
            ch.enabled = 0;
            continue;
        }
        ch.enabled = 1;
        // Memory is the default source; only hard-mode channels of a synchronous run switch to an
        // arithmetic generator.
        ch.source = VKM58_SRC_MEMORY;
        // Without synchronous generation every channel is an asynchronous output.
        if (!syncEn || out.outSyncDacChGenMode(i) != DevOutSyncConfig::OutSyncChGenMode::Hard)
            continue;
        const int s = out.outDacChHardSourceNumber(i);
        const VKM58OutConfig::HardSrcOutput o = out.outDacChHardSourceOutput(i);
        // A bad generator index or output kind records an error and leaves the channel on memory.
        if (s < 0 || s >= VKM58_ARITH_GEN_CNT
            || (o != VKM58OutConfig::HardSrcOutput::Sin
                && o != VKM58OutConfig::HardSrcOutput::Cos)) {
            getError(VKM58_ERR_ARITH_SRC, err);
            ch.source = VKM58_SRC_MEMORY;
            continue;
        }
        ch.source = quint8(o == VKM58OutConfig::HardSrcOutput::Sin ? VKM58_SRC_ARITH_SIN(s)
                                                                   : VKM58_SRC_ARITH_COS(s));
        double amplitude = 0;
        double offset = 0;
        // A sine gives its amplitude and offset, and a constant plays as an offset with zero
        // amplitude; any other signal fails the configure.
        if (hardChannelParams(i, s, freq, amplitude, offset)) {
            ch.amplitude = amplitude;
            ch.offset = offset;
        } else {
            err = StdErrors::UnsupportedSignalInMode();
        }
    }

    if (err.isSuccess()) {
        // The correction block held for the accessors goes into the record just before the
        // configuration is sent.
        m_rec.correction = afcCorrection();
        getError(VKM58_Configure(&m_rec), err);
        // The configured module is not streaming for the asynchronous outputs; sendAsyncFrame
        // starts the stream again on its next point.
        m_asyncStreaming = false;
        // Statuses received until now describe the old configuration.
        markStatusEpoch();
    }
    // The conversion flags change only with a successful configure, so a failed one keeps the
    // previous unit.
    if (err.isSuccess())
        m_prepareFlags = out.outDacGenRawCodeMode() ? VKM58_PREPARE_RAW_CODES : VKM58_PREPARE_VOLTS;
}

void VKM58::checkRanges(const VKM58Config &cfg, Error &err) const
{
    const DeviceTypeInfo *type = devTypeInfo();
    const DevOutInfo *info = type ? type->out() : nullptr;
    const VKM58OutConfig &out = cfg.out();
    const int n = dacChannelsCnt();
    // Only channels that play are checked, and silent ones may carry any range number. Example:
    // range 3 on a channel with 3 ranges fails with OutDacRangeUnsupported(i, 3, 3). Without
    // output info, nothing is checked.
    for (int i = 0; i < n && info; ++i) {
        const bool enabled = dacChannelPlays(out, i);
        const int range = out.outDacChRangeNum(i);
        const int ranges = info->outDacChRangesCnt(i);
        if (enabled && (range < 0 || range >= ranges)) {
            err = StdErrors::OutDacRangeUnsupported(i, range, ranges);
            return;
        }
    }
}

void VKM58::takeRecordBlocks()
{
    // Held over all four copies, so a reader never sees blocks from two different reads.
    QMutexLocker lock(&m_blocksLock);
    m_info = m_rec.info;
    std::copy(std::begin(m_rec.calibr), std::end(m_rec.calibr), std::begin(m_calibr));
    m_correction = m_rec.correction;
    // The module API writes the module's own values with enable 0; a hand-entered block is not
    // the module's.
    if (m_rec.correction.enable == 0)
        m_factoryCorrection = m_rec.correction;
}

TVKM58_MODULE_INFO VKM58::moduleInfo() const
{
    QMutexLocker lock(&m_blocksLock);
    return m_info;
}

TVKM58_CALIBR VKM58::factoryCalibr(int ch) const
{
    // A channel outside the array gets fixed unit values without taking the lock.
    if (ch < 0 || ch >= VKM58_DAC_CH_MAX)
        return TVKM58_CALIBR{0.f, 1.f, 0.f, 1.f};
    QMutexLocker lock(&m_blocksLock);
    return m_calibr[ch];
}

TVKM58_AFC_CORRECTION VKM58::afcCorrection() const
{
    QMutexLocker lock(&m_blocksLock);
    return m_correction;
}

TVKM58_AFC_CORRECTION VKM58::factoryAfcCorrection() const
{
    QMutexLocker lock(&m_blocksLock);
    return m_factoryCorrection;
}

bool VKM58::afcCorrectionValueValid(double value)
{
    // NaN, infinities, zero and negative values are refused.
    return std::isfinite(value) && value > 0;
}

void VKM58::setAfcCorrection(double fd0Hz, double f0Hz, const double k[VKM58_DAC_CH_MAX],
                             Error &err)
{
    // Both frequencies and every K are checked before anything is stored, so a refusal leaves the
    // block untouched.
    bool valid = afcCorrectionValueValid(fd0Hz) && afcCorrectionValueValid(f0Hz);
    for (int i = 0; i < VKM58_DAC_CH_MAX; ++i)
        valid = valid && afcCorrectionValueValid(k[i]);
    if (!valid) {
        getError(VKM58_ERR_CORRECTION, err);
        return;
    }
    QMutexLocker lock(&m_blocksLock);
    // enable 1 marks the values as hand-entered, so takeRecordBlocks keeps them out of the factory
    // copy.
    m_correction.enable = 1;
    m_correction.fd0 = fd0Hz;
    m_correction.f0 = f0Hz;
    std::copy(k, k + VKM58_DAC_CH_MAX, std::begin(m_correction.k));
}

void VKM58::readModuleConfig(Error &err)
{
    // The module API rewrites the whole configuration block, which a running stream converts
    // with, and wants no other call on the record meanwhile.
    if (outSyncGenRunning()) {
        err = StdErrors::OutGenRunning();
        return;
    }
    // The blocks are copied only on success; after a failure the accessors keep their previous
    // values.
    getError(VKM58_GetConfig(&m_rec), err);
    if (err.isSuccess())
        takeRecordBlocks();
}

bool VKM58::hardChannelParams(int ch, int gen, double genFreqHz, double &amplitude, double &offset)
{
    // Taken mutable because the real frequency of a sine is written into it.
    const QSharedPointer<SignalConfig> sig = outSyncDacGenSignalMutable(ch);
    if (auto *sine = qobject_cast<AnalogSignalSinConfig *>(sig.data())) {
        amplitude = sine->amplitude();
        offset = sine->offset();
        // Stores the frequency the generator really plays at this output rate, not the one
        // requested.
        sine->setRealParams(hardGenRealFreq(m_arith[gen].freq, genFreqHz), 0);
        return true;
    }
    if (auto *level = qobject_cast<AnalogSignalConstConfig *>(sig.data())) {
        amplitude = 0;
        // A constant level is an output with zero amplitude whose offset is that level.
        offset = level->amplitude();
        return true;
    }
    return false;
}

void VKM58::setHardGenParams(int gen, double freq, double phase, Error &err)
{
    if (gen < 0 || gen >= VKM58_ARITH_GEN_CNT) {
        getError(VKM58_ERR_ARITH_SRC, err);
        return;
    }
    m_arith[gen].freq = freq;
    m_arith[gen].phase = phase;
    // While nothing runs, the values wait for the next configure.
    if (!outSyncGenRunning())
        return;
    const QSharedPointer<const VKM58Config> cfg = devspecConfig();
    const double genFreq = cfg ? cfg->out().outSyncGenFreq() : 0.;
    double step = 0;
    // Phase step per point, as in protConfigure; with no positive rate the step is 0.
    getError(VKM58_FillArithPhaseDegree(&step, genFreq > 0 ? freq * 360. / genFreq : 0., 0), err);
    if (err.isSuccess())
        getError(VKM58_SetArithSrcDelta(&m_rec, quint32(gen), &step), err);
}

double VKM58::hardGenRealFreq(double freqHz, double genFreqHz)
{
    // Without a positive rate, or with a non-finite frequency, freqHz is returned unchanged.
    if (!(genFreqHz > 0) || !std::isfinite(freqHz))
        return freqHz;
    const double accTurn = 4294967296.0; // accumulator steps a turn
    const double turns = freqHz / genFreqHz;
    // Whole turns per point are kept apart, so only the fraction is quantized.
    const double whole = std::floor(turns);
    // Example: 1000 Hz at 48000 Hz is 1/48 of a turn per point, so 2^32/48 rounds to 89478485
    // steps, which plays about 999.9999963 Hz.
    const double steps = std::floor((turns - whole) * accTurn + 0.5);
    return (whole + steps / accTurn) * genFreqHz;
}

void VKM58::protOutSyncHardGenUpdate(Error &err)
{
    const DevOutSyncConfig *cfg = outSyncConfig();
    if (!cfg)
        return;
    const QSharedPointer<const VKM58Config> applied = devspecConfig();
    const double genFreq = applied ? applied->out().outSyncGenFreq() : 0.;
    const int n = dacChannelsCnt();
    for (int i = 0; i < n && err.isSuccess(); ++i) {
        const TVKM58_DAC_CH_CONFIG &ch = m_rec.cfg.ch[i];
        // Updates only enabled channels that are fed by an arithmetic generator and are still in
        // hard mode.
        if (!ch.enabled || ch.source == VKM58_SRC_MEMORY
            || cfg->outSyncDacChGenMode(i) != DevOutSyncConfig::OutSyncChGenMode::Hard)
            continue;
        double amplitude = 0;
        double offset = 0;
        // The generator index comes from the source: (source - 1) / 2, so a source of 3 or 4 gives
        // generator 1. A channel whose signal is no longer a sine or constant is skipped without
        // error.
        if (!hardChannelParams(i, (ch.source - 1) / 2, genFreq, amplitude, offset))
            continue;
        getError(VKM58_SetArithAmp(&m_rec, quint32(i), amplitude, offset), err);
    }
}

// ---- Sending ----------------------------------------------------------------------------

bool VKM58::sendBlockBegin(unsigned toutMs, Error &err)
{
    // The previous block's deferred words are pushed first, with the same timeout.
    if (m_sender.hasDeferred()) {
        m_sender.putFrames(nullptr, 0, toutMs, nullptr, err);
        if (!err.isSuccess())
            return false;
    }
    // Words still deferred after that flush refuse the new block with SendBusy instead of queueing
    // it behind them.
    if (m_sender.hasDeferred()) {
        err = StdErrors::SendBusy();
        return false;
    }
    return true;
}

quint32 *VKM58::sendBlockWords(int capacity, Error &err)
{
    // Blocks up to largeBlockWords reuse m_words, which only grows.
    if (capacity <= largeBlockWords) {
        if (m_words.size() < size_t(capacity))
            m_words.resize(size_t(capacity));
        return m_words.data();
    }
    // A cycle: its words live for this call only (the sender copies what it defers).
    auto *words = static_cast<quint32 *>(m_largeWords.allocate(size_t(capacity) * sizeof(quint32)));
    // A failed allocation becomes a buffer-size error and is logged; the caller gets null.
    if (!words) {
        getError(VKM58_ERR_BUF_SIZE, err);
        Log::instance().report(LogLevel::Error, tr("Prepare data error"), this, err);
    }
    return words;
}

bool VKM58::prepareWords(const double *dac, int dacCount, const unsigned *dig, int digCount,
                         quint32 *words, int &count, Error &err)
{
    // Local copies because the API takes the counts by pointer; count comes back as the number of
    // words written.
    int nDac = dacCount;
    int nDout = digCount;
    static_assert(sizeof(unsigned) == sizeof(uint32_t), "digital words are 32-bit");
    getError(VKM58_PrepareData(&m_rec, dac, &nDac, reinterpret_cast<const uint32_t *>(dig), &nDout,
                               m_prepareFlags.load(), words, &count),
             err);
    if (err.isSuccess())
        return true;
    // On failure sendBlockEnd will not run, so the large buffer is released here.
    m_largeWords.release();
    Log::instance().report(LogLevel::Error, tr("Prepare data error"), this, err);
    return false;
}

void VKM58::sendBlockEnd(const quint32 *words, int count, unsigned toutMs, Error &err)
{
    // The whole block is one frame: what the module does not take now stays deferred.
    m_sender.setFrameSize(count);
    m_sender.reserve(count);
    m_sender.putFrames(words, count, toutMs, nullptr, err);
    // Released after putFrames, which copies whatever part it defers.
    m_largeWords.release();
}

void VKM58::privOutSyncSendData(const double *dac, int dacCount, const unsigned *dig, int digCount,
                                unsigned, unsigned toutMs, Error &err)
{
    if (!sendBlockBegin(toutMs, err))
        return;
    // In 64 bits: two words a value for INT_MAX values would wrap around in int.
    const qint64 wanted
        = (qint64(std::max(dacCount, 0)) + std::max(digCount, 0)) * qint64(wordsPerValue());
    // Example: 8 DAC values and one digital word at two words per value give 18 words; a block
    // with no values sends nothing.
    if (wanted <= 0)
        return;
    if (wanted > std::numeric_limits<int>::max()) {
        getError(VKM58_ERR_BUF_SIZE, err);
        Log::instance().report(LogLevel::Error, tr("Prepare data error"), this, err);
        return;
    }
    const int capacity = int(wanted);
    quint32 *words = sendBlockWords(capacity, err);
    // count starts as the capacity, and prepareWords lowers it to the number of words written.
    int count = capacity;
    if (words && prepareWords(dac, dacCount, dig, digCount, words, count, err))
        sendBlockEnd(words, count, toutMs, err);
}

void VKM58::privOutSyncGenSendData(OutRamSignalGenerator &gen, int count, unsigned, unsigned toutMs,
                                   Error &err)
{
    if (!sendBlockBegin(toutMs, err))
        return;
    // The module API converts value by value and point by point, so the words of pieces of
    // frames, one after the other, are the words of the whole block.
    const int frames = std::max(count, 0);
    const int dacPerFrame = gen.dacSignals().size();
    // One digital word per frame, however many digital signals there are.
    const int digPerFrame = gen.digSignals().isEmpty() ? 0 : 1;
    // Example: 100000 frames of 4 DAC values and a digital word, at one word per value, give
    // 500000 words, which is within largeBlockWords, so m_words is reused.
    const qint64 capacity = qint64(frames) * (dacPerFrame + digPerFrame) * wordsPerValue();
    if (capacity > std::numeric_limits<int>::max()) {
        getError(VKM58_ERR_BUF_SIZE, err);
        Log::instance().report(LogLevel::Error, tr("Prepare data error"), this, err);
        return;
    }
    if (capacity <= 0) {
        // With nothing to convert, the generator is still asked for the frames, with no buffers to
        // fill.
        gen.genNextData(frames, nullptr, nullptr, err);
        return;
    }
    quint32 *words = sendBlockWords(int(capacity), err);
    if (!words)
        return;
    // A piece of frames whose values stay in the cache between generation and conversion.
    const int pieceFrames = std::max(16384 / std::max(dacPerFrame + digPerFrame, 1), 1);
    m_pieceDac.resize(size_t(pieceFrames) * size_t(dacPerFrame));
    m_pieceDig.resize(size_t(pieceFrames) * size_t(digPerFrame));
    int done = 0;
    for (int first = 0; first < frames; first += pieceFrames) {
        const int len = std::min(pieceFrames, frames - first);
        gen.genNextData(len, m_pieceDac.data(), digPerFrame ? m_pieceDig.data() : nullptr, err);
        if (!err.isSuccess()) {
            // Generation failed: the large buffer is released here, since sendBlockEnd will not
            // run.
            m_largeWords.release();
            return;
        }
        // Room left in the words buffer; prepareWords sets it to the words this piece produced,
        // and the next piece writes right after them.
        int piece = int(capacity) - done;
        if (!prepareWords(m_pieceDac.data(), len * dacPerFrame, m_pieceDig.data(),
                          len * digPerFrame, words + done, piece, err))
            return;
        done += piece;
    }
    // All the pieces go out together as one frame of done words.
    sendBlockEnd(words, done, toutMs, err);
}

bool VKM58::privOutSyncHasDefferedData() const
{
    return m_sender.hasDeferred();
}

void VKM58::privOutSyncTryFlushData(unsigned toutMs, Error &err)
{
    m_sender.flushDeferred(toutMs, err);
}

void VKM58::privOutSyncSendFinish(Error &)
{
    m_sender.clear();
}

bool VKM58::privOutSyncUnderflowOccured() const
{
    // The module counts the times its FIFO ran empty in its periodic status; the run's count
    // starts at 0 with the stream start.
    TVKM58_STATUS st;
    uint64_t count = 0;
    // No status, none since the epoch, or no streaming: no underflow is reported.
    if (VKM58_GetLastStatus(&m_rec, &st, &count) != 0 || count <= m_statusEpoch.load()
        || !st.streaming)
        return false;
    // exchange keeps the count seen last, so each rise is reported once. Example: seen 2 and a
    // status of 3 return true, and 3 becomes the count seen.
    const quint32 seen = m_underflowsSeen.exchange(st.underflows);
    return st.underflows > seen;
}

bool VKM58::lastModuleStatus(TVKM58_STATUS &st) const
{
    uint64_t count = 0;
    if (VKM58_GetLastStatus(&m_rec, &st, &count) != 0 || count <= m_statusEpoch.load())
        return false;
    // Outside streaming the count belongs to the earlier run, so it is given as 0.
    if (!st.streaming)
        st.underflows = 0;
    return true;
}

void VKM58::markStatusEpoch()
{
    TVKM58_STATUS st;
    uint64_t count = 0;
    VKM58_GetLastStatus(&m_rec, &st, &count);
    // The epoch becomes the number of statuses received so far, so only later statuses, with
    // higher counts, are taken as current.
    m_statusEpoch = count;
}

void VKM58::connectionError(Error &err) const
{
    TVKM58_STATUS st;
    const int status = VKM58_GetLastStatus(&m_rec, &st, nullptr);
    // Not open: closed by the program (or never opened), which is no loss.
    if (status != 0 && status != VKM58_ERR_NOT_DONE && status != VKM58_ERR_NOT_OPENED)
        getError(status, err);
}

VKM58::ModuleRun VKM58::moduleRun() const
{
    TVKM58_STATUS st;
    uint64_t count = 0;
    // Unknown while no status came after the epoch, or while the status cannot be read.
    if (VKM58_GetLastStatus(&m_rec, &st, &count) != 0 || count <= m_statusEpoch.load())
        return ModuleRun::Unknown;
    return st.running ? ModuleRun::Running : ModuleRun::Stopped;
}

// ---- Cycle mode -------------------------------------------------------------------------

int VKM58::outCycleGenMaxSize(const OutRamSignalGenerator &gen) const
{
    // Uses the page size reported at open; before an open that is 0, which cycleMaxFrames takes as
    // the largest page.
    return cycleMaxFrames(gen.dacSignals().size(), !gen.digSignals().isEmpty(),
                          moduleInfo().pageWords, wordsPerValue());
}

int VKM58::cycleMaxFrames(int dacSignals, bool hasDig, qint64 pageWords, int wordsPerValue)
{
    const qint64 valuesPerPoint = dacSignals + (hasDig ? 1 : 0);
    if (valuesPerPoint <= 0 || wordsPerValue <= 0)
        return 0;
    // A page holds words, and a value takes one or two of them; a cycle without digital channels
    // also carries its leading digital word.
    const qint64 page = pageWords > 0 ? pageWords : qint64(VKM58_PAGE_WORDS_MAX);
    // Example: a 32768-word page, 3 DAC values, no digital word and two words per value leave
    // 32766 words of room at 6 words per point, which is 5461 frames.
    const qint64 room = page - (hasDig ? 0 : wordsPerValue);
    return room > 0 ? int(room / (valuesPerPoint * wordsPerValue)) : 0;
}

void VKM58::privOutCycleLoadStart(const OutRamSignalGenerator &gen, int, Error &err)
{
    // A cycle with its own digital channel needs no preamble.
    if (!gen.digSignals().isEmpty())
        return;
    const unsigned word = cycleDigitalPreamble;
    // The preamble goes out as a one-word digital block, before the cycle's data is loaded.
    privOutSyncSendData(nullptr, 0, &word, 1, 0, cycleLoadStartToutMs, err);
}

void VKM58::privOutCycleLoadFinish(Error &) {}

void VKM58::privOutCycleGenStartRequest(Error &err)
{
    // The hardware generators get their current amplitudes before the page switch is requested.
    protOutSyncHardGenUpdate(err);
    if (err.isSuccess())
        getError(VKM58_SwitchCyclePageRequest(&m_rec, 0), err);
}

bool VKM58::privOutCycleGenStartWaitDone(unsigned toutMs, Error &err)
{
    return waitDone(VKM58_SwitchCyclePageWaitDone(&m_rec, toutMs), err);
}

void VKM58::privOutCycleGenUpdateRequest(Error &err)
{
    // An update is a new page switch, requested just like a start.
    privOutCycleGenStartRequest(err);
}

bool VKM58::privOutCycleGenUpdateWaitDone(unsigned toutMs, Error &err)
{
    return privOutCycleGenStartWaitDone(toutMs, err);
}

void VKM58::privOutCycleGenStopRequest(unsigned toutMs, Error &err)
{
    commonStop(toutMs, err);
}

void VKM58::privOutCycleGenStop(Error &) {}

bool VKM58::waitDone(int status, Error &err)
{
    if (status == 0) {
        // Done: statuses from before the switch or start now count as old.
        markStatusEpoch();
        return true;
    }
    // VKM58_ERR_NOT_DONE is not an error; the caller polls again.
    if (status != VKM58_ERR_NOT_DONE)
        getError(status, err);
    return false;
}

// ---- Stream mode ------------------------------------------------------------------------

void VKM58::privOutStreamInit(Error &) {}

void VKM58::privOutStreamStartRequest(Error &err)
{
    // Statuses that came before this request tell of an earlier run.
    markStatusEpoch();
    // Underflows are counted afresh for the new run.
    m_underflowsSeen = 0;
    protOutSyncHardGenUpdate(err);
    if (err.isSuccess())
        getError(VKM58_StreamStartRequest(&m_rec, 0), err);
}

bool VKM58::privOutStreamStartWaitDone(unsigned toutMs, Error &err)
{
    return waitDone(VKM58_StreamStartWaitDone(&m_rec, toutMs), err);
}

void VKM58::privOutStreamStop(unsigned toutMs, Error &err)
{
    commonStop(toutMs, err);
}

// ---- Hardware-only runs and the common stop ---------------------------------------------

void VKM58::protOutSyncHardOnlyGenStartRequest(Error &err)
{
    const DevOutSyncConfig *cfg = outSyncConfig();
    // The RAM mode chooses between the stream start and the cycle start; without a configuration
    // the cycle path is taken.
    if (cfg && cfg->outSyncRamMode() == DevOutSyncConfig::OutSyncRamMode::Stream)
        privOutStreamStartRequest(err);
    else
        privOutCycleGenStartRequest(err);
}

bool VKM58::protOutSyncHardOnlyGenStartWaitDone(unsigned toutMs, Error &err)
{
    const DevOutSyncConfig *cfg = outSyncConfig();
    if (cfg && cfg->outSyncRamMode() == DevOutSyncConfig::OutSyncRamMode::Stream)
        return privOutStreamStartWaitDone(toutMs, err);
    return privOutCycleGenStartWaitDone(toutMs, err);
}

void VKM58::protOutSyncHardOnlyGenStop(unsigned toutMs, Error &err)
{
    commonStop(toutMs, err);
}

void VKM58::stopModule(unsigned toutMs, Error &err)
{
    // The program's run is stopped first; if that fails, the module itself is left as it is.
    outSyncGenStop(err);
    if (err.isSuccess())
        commonStop(toutMs, err);
}

void VKM58::commonStop(unsigned toutMs, Error &err)
{
    // A module that stopped by itself takes no more words: what is deferred is dropped at once
    // instead of waiting the stop's whole budget for room that never comes.
    if (m_sender.hasDeferred()) {
        // Deferred words are flushed only while the module may still take them, which includes an
        // Unknown state.
        if (moduleRun() != ModuleRun::Stopped)
            m_sender.flushDeferred(toutMs, err);
        m_sender.dropDeferred();
    }
    // The module is stopped even after a failed flush. Only a nonzero stop status replaces err, so
    // a flush error survives a successful stop.
    const int st = VKM58_StopWithTout(&m_rec, 0, toutMs);
    m_asyncStreaming = false;
    // Statuses from before the stop no longer count.
    markStatusEpoch();
    if (st != 0) {
        Error stopErr;
        getError(st, stopErr);
        err = stopErr;
    }
}

// ---- Asynchronous outputs and digital inputs --------------------------------------------

void VKM58::protOutAsyncDac(int ch, double value, Error &err)
{
    // The channel must be one the module has; the value is kept, and the whole point is sent
    // again.
    if (ch < 0 || ch >= dacChannelsCnt()) {
        getError(VKM58_ERR_CHANNEL, err);
        return;
    }
    m_asyncDac[ch] = value;
    sendAsyncFrame(err);
}

void VKM58::protOutAsyncDig(unsigned value, unsigned keepMask, Error &err)
{
    // Bits set in keepMask keep the held value, and the rest take value. Example: held 1010, value
    // 0101, mask 0011 give 0010 | 0100 = 0110.
    m_asyncDig = (m_asyncDig & keepMask) | (value & ~keepMask);
    sendAsyncFrame(err);
}

void VKM58::sendAsyncFrame(Error &err)
{
    const unsigned dig = m_asyncDig;
    // Sent with timeout 0, then flushed within asyncFlushToutMs.
    privOutSyncSendData(m_asyncDac, dacChannelsCnt(), &dig, 1, 0, 0, err);
    if (err.isSuccess())
        privOutSyncFlushData(asyncFlushToutMs, err);
    // The stream is started only once; later points feed the running stream.
    if (err.isSuccess() && !m_rec.state.streaming) {
        getError(VKM58_StreamStart(&m_rec, 0), err);
        m_asyncStreaming = err.isSuccess();
    }
}

void VKM58::protInAsyncDig(unsigned &value, Error &err)
{
    quint8 levels = 0;
    // The levels come back as a byte and are widened into value.
    getError(VKM58_DIAsyncIn(&m_rec, &levels), err);
    if (err.isSuccess())
        value = levels;
}

int VKM58::rawWordsReceive(quint32 *words, quint32 size, quint32 toutMs)
{
    // No marks are asked for.
    return vkmRawWordsReceive(words, nullptr, size, toutMs);
}

// ---- Echo tracking ----------------------------------------------------------------------

void VKM58::outSyncEchoTrackStart(Error &)
{
    // The echo count restarts at zero before the receiver starts.
    m_echoCount = 0;
    m_echoRecv->start(1, 1);
}

void VKM58::outSyncEchoTrackStop(Error &) {}

void VKM58::outSyncEchoTrackWait(quint64 pos, unsigned toutMs, quint64 &curPos, Error &err)
{
    QElapsedTimer timer;
    timer.start();
    // Loops until pos words are echoed, an error occurs, or the time runs out; each round waits
    // only for the time left.
    while (m_echoCount < pos && err.isSuccess()) {
        const qint64 left = qint64(toutMs) - timer.elapsed();
        if (left <= 0)
            break;
        // Asks for the remaining words, at most echoRecvMaxWords at a time; for example, 100000
        // left are taken as 65536 and then 34464.
        const quint64 want = std::min<quint64>(pos - m_echoCount, echoRecvMaxWords);
        // Woken once when the words are there, not at every answer of the module; a failure
        // shows in the receive below.
        VKM58_WaitInStreamData(&m_rec, quint32(want), quint32(left));
        quint32 *words = nullptr;
        int count = 0;
        // Asks for want frames' worth of words within the time left; count is the number actually
        // received.
        m_echoRecv->getFrames(int(want) * m_echoRecv->frameSize(), quint32(left), words, count,
                              err);
        if (err.isSuccess() && count > 0)
            m_echoCount += quint64(count);
    }
    // The count reached is returned even when the wait timed out or failed.
    curPos = m_echoCount;
}

} // namespace Kvaro
