/*
 * Implements the C API over a TVKM58 record: every entry point first checks the record's magic,
 * and most then fetch the Vkm58Connection kept in rec->internal, refusing when it is missing or
 * broken. Configuration moves between the caller's structures and the wire form through toWire and
 * fromWire, and commands go through the connection one at a time. VKM58_Open creates the
 * connection and reads identity, calibration and factory correction; VKM58_Close deletes it before
 * closing the crate channel. PrepareData turns volts or raw codes into data words for the memory
 * channels, and Send passes only whole data values on. Starts and page switches are split into a
 * request that arms an event and a wait for that event; stop and configure disarm both events.
 */
#include "platform/vkm58api/vkm58api.h"

#include "platform/vkm58api/Vkm58Connection.h"
#include "platform/vkm58api/vkm58wire.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace vkm58wire;

namespace {

constexpr uint32_t RecordMagic = 0x564B3538; // "VK58"

// A null record gives VKM58_ERR_INVALID_PARAM and a record never passed through VKM58_Init gives
// VKM58_ERR_NOT_INITIALIZED; no connection is needed for this check.
int checkRecord(const TVKM58 *rec)
{
    if (!rec)
        return VKM58_ERR_INVALID_PARAM;
    if (rec->magic != RecordMagic)
        return VKM58_ERR_NOT_INITIALIZED;
    return 0;
}

// The open connection of a record, or nullptr with the status saying why not.
Vkm58Connection *connectionOf(const TVKM58 *rec, int &status)
{
    status = checkRecord(rec);
    if (status != 0)
        return nullptr;
    // rec->internal is nullptr before VKM58_Open and after VKM58_Close, and holds the connection
    // created by Open in between.
    auto *conn = static_cast<Vkm58Connection *>(rec->internal);
    if (!conn) {
        status = VKM58_ERR_NOT_OPENED;
        return nullptr;
    }
    // Once the receiving thread has failed, every call that goes through here returns that failure
    // code instead of using the channel.
    status = conn->brokenStatus();
    return status == 0 ? conn : nullptr;
}

uint32_t commandTout(const TVKM58 *rec)
{
    // A crate timeout of 0 stands for the crate API's default.
    return rec->vkm.tout_ms ? rec->vkm.tout_ms : VKM_DEFAULT_TOUT_MS;
}

// The correction travels with the configuration but is taken from rec->correction, not from
// rec->cfg.
ModuleConfig toWire(const TVKM58 *rec)
{
    ModuleConfig w;
    const TVKM58_CONFIG &c = rec->cfg;
    for (int i = 0; i < DacChannels; ++i) {
        w.ch[i].enabled = c.ch[i].enabled;
        w.ch[i].range = c.ch[i].range;
        w.ch[i].source = c.ch[i].source;
        w.ch[i].amplitude = c.ch[i].amplitude;
        w.ch[i].offset = c.ch[i].offset;
    }
    for (int g = 0; g < ArithGens; ++g) {
        w.arith[g].phase = c.arith[g].phase;
        w.arith[g].phaseStep = c.arith[g].phaseStep;
    }
    w.mode = c.mode;
    w.dataFormat = c.dataFormat;
    w.flags = c.flags;
    w.inMode = c.inStream.mode;
    w.echoChannel = c.inStream.echoChannel;
    w.inSelect = c.inStream.inputSelect;
    w.divPower = c.inStream.divPower;
    w.syncMode = c.syncStart.mode;
    w.slaveEdge = c.syncStart.slaveEdge;
    w.divider = c.freqDivider;
    w.correction.enable = rec->correction.enable;
    w.correction.fd0 = rec->correction.fd0;
    w.correction.f0 = rec->correction.f0;
    for (int i = 0; i < DacChannels; ++i)
        w.correction.k[i] = rec->correction.k[i];
    return w;
}

void fromWire(const ModuleConfig &w, TVKM58 *rec)
{
    TVKM58_CONFIG &c = rec->cfg;
    for (int i = 0; i < DacChannels; ++i) {
        c.ch[i].enabled = w.ch[i].enabled;
        c.ch[i].range = w.ch[i].range;
        c.ch[i].source = w.ch[i].source;
        c.ch[i].amplitude = w.ch[i].amplitude;
        c.ch[i].offset = w.ch[i].offset;
    }
    for (int g = 0; g < ArithGens; ++g) {
        c.arith[g].phase = w.arith[g].phase;
        c.arith[g].phaseStep = w.arith[g].phaseStep;
    }
    c.mode = w.mode;
    c.dataFormat = w.dataFormat;
    c.flags = w.flags;
    c.inStream.mode = w.inMode;
    c.inStream.echoChannel = w.echoChannel;
    c.inStream.inputSelect = w.inSelect;
    c.inStream.divPower = w.divPower;
    c.syncStart.mode = w.syncMode;
    c.syncStart.slaveEdge = w.slaveEdge;
    c.freqDivider = w.divider;
    // The output frequency is derived again from the divider; a divider of 0 would divide by zero,
    // so DividerMin is used in its place.
    c.outFreq = ClockHz / (w.divider ? w.divider : DividerMin);
    rec->correction.enable = w.correction.enable;
    rec->correction.fd0 = w.correction.fd0;
    rec->correction.f0 = w.correction.f0;
    for (int i = 0; i < DacChannels; ++i)
        rec->correction.k[i] = w.correction.k[i];
}

void setState(TVKM58 *rec, bool running, bool streaming)
{
    rec->state.running = running ? 1 : 0;
    rec->state.streaming = streaming ? 1 : 0;
}

// Reads module information, calibration and factory correction into an open record.
int readIdentity(TVKM58 *rec, Vkm58Connection *conn)
{
    const uint32_t tout = commandTout(rec);
    std::vector<uint32_t> d;
    // Nothing answering the information request is taken to mean the slot holds a different kind
    // of module.
    int st = conn->command(CmdGetInfo, {}, &d, tout);
    if (st != 0)
        return st == VKM58_ERR_NO_ANSWER ? VKM58_ERR_NOT_VKM58 : st;
    if (d.size() < 12 || d[0] != InfoMagic)
        return VKM58_ERR_NOT_VKM58;
    TVKM58_MODULE_INFO &info = rec->info;
    std::memset(&info, 0, sizeof info);
    // The serial is the raw bytes starting at reply word 2, cut one byte short of the field so the
    // terminator always fits.
    std::memcpy(info.serial, &d[2], VKM58_SERIAL_SIZE - 1);
    info.serial[VKM58_SERIAL_SIZE - 1] = '\0';
    info.modification = uint8_t(d[6]);
    // The channel count is clamped so that later loops bounded by dacChCnt never index calibr or
    // cfg.ch past VKM58_DAC_CH_MAX.
    info.dacChCnt = uint8_t(std::min<uint32_t>(d[7], VKM58_DAC_CH_MAX));
    info.fpgaVer = uint16_t(d[8]);
    info.pldVer = uint8_t(d[9]);
    info.fifoWords = d[10];
    info.pageWords = d[11];

    st = conn->command(CmdGetCalibr, {}, &d, tout);
    if (st != 0)
        return st;
    // Each channel has four float bit patterns in the order offset1, scale1, offset10, scale10, so
    // channel 2 uses words 8 to 11.
    if (d.size() < 4 * VKM58_DAC_CH_MAX)
        return VKM58_ERR_PROTOCOL;
    for (int i = 0; i < VKM58_DAC_CH_MAX; ++i) {
        rec->calibr[i].offset1 = bitsFloat(d[4 * i]);
        rec->calibr[i].scale1 = bitsFloat(d[4 * i + 1]);
        rec->calibr[i].offset10 = bitsFloat(d[4 * i + 2]);
        rec->calibr[i].scale10 = bitsFloat(d[4 * i + 3]);
    }

    st = conn->command(CmdGetFactoryCorrection, {}, &d, tout);
    if (st != 0)
        return st;
    if (d.size() < 4 + 2 * VKM58_DAC_CH_MAX)
        return VKM58_ERR_PROTOCOL;
    // The factory values are loaded with correction switched off. Each double spans two words: fd0
    // in words 0–1, f0 in 2–3 and k[i] in 4+2i and 5+2i, so k[1] sits in words 6–7.
    rec->correction.enable = 0;
    rec->correction.fd0 = getDouble(&d[0]);
    rec->correction.f0 = getDouble(&d[2]);
    for (int i = 0; i < VKM58_DAC_CH_MAX; ++i)
        rec->correction.k[i] = getDouble(&d[4 + 2 * i]);

    TVKM58_STATUS status;
    // The status query makes running and streaming reflect a module that was already generating
    // before Open; its failure becomes Open's result.
    st = VKM58_GetStatus(rec, &status);
    if (st == 0)
        setState(rec, status.running, status.streaming);
    return st;
}

// A memory channel of the configuration as the conversion needs it, worked out once per call.
struct MemChannel
{
    double minV = 0.0; // range limits
    double maxV = 0.0;
    double offset = 0.0; // calibration of the channel's range
    double scale = 1.0;
    uint32_t head = 0; // the value word (one-word format, code bits 0) or the header word
};

// Range 1 uses the offset10/scale10 calibration and every other range uses offset1/scale1. The
// NaN-rejecting test also replaces a zero, negative or infinite scale with 1.
MemChannel memChannel(const TVKM58 *rec, int ch, double minV, double maxV, bool eop, bool format20)
{
    MemChannel m;
    const TVKM58_CALIBR &cal = rec->calibr[ch];
    const bool range10 = rec->cfg.ch[ch].range == 1;
    m.minV = minV;
    m.maxV = maxV;
    m.offset = range10 ? cal.offset10 : cal.offset1;
    m.scale = range10 ? cal.scale10 : cal.scale1;
    if (!(m.scale > 0.0) || !std::isfinite(m.scale))
        m.scale = 1.0; // a module without calibration data
    // In the 20-bit format, head is a complete value word whose code bits are 0, so the code is
    // ORed in later. In the 24-bit format, head is the header word that precedes the code word.
    m.head = format20 ? dacWord1(ch, 0, eop) : dacHeader2(ch, eop);
    return m;
}

// Calibrated 24-bit code of a voltage on a memory channel.
inline int32_t voltsToCode(const MemChannel &m, double volts)
{
    // The voltage is clamped to the range before calibration, so with maxV 10 and offset 0.01, 12
    // V is converted as 10.01.
    const double clamped = std::min(std::max(volts, m.minV), m.maxV);
    return voltsToCode24((clamped + m.offset) * m.scale, m.minV, m.maxV);
}

// Raw values are rounded to nearest and clamped. In the 20-bit format the code is then scaled by
// 16 so it fills bits 4–23, as the 0xFFFFF0 mask in convertPoints expects: raw 1.6 gives 2 and
// then 32, and raw 600000 gives 524287 and then 8388592.
inline int32_t rawToCode(double raw, bool format20)
{
    const double lo = format20 ? -524288.0 : double(Code24Min);
    const double hi = format20 ? 524287.0 : double(Code24Max);
    const double c = std::min(std::max(std::floor(raw + 0.5), lo), hi);
    return format20 ? int32_t(c) * 16 : int32_t(c);
}

// Words of points whole points: k values each (dac, point by point) and, with dout, one digital
// word each. One instance per value kind and format keeps those choices out of the per-value
// work, which runs for every sample of a cycle or a stream. Returns 0 or VKM58_ERR_SIGNAL_PARAMS
// (words then hold a part of the result).
template<bool Volts, bool Format20>
int convertPoints(const MemChannel *mc, int k, const double *dac, const uint32_t *dout, int points,
                  uint32_t *words)
{
    uint32_t *w = words;
    for (int p = 0; p < points; ++p) {
        const double *v = dac + size_t(p) * size_t(k);
        for (int j = 0; j < k; ++j) {
            const double x = v[j];
            // A non-finite value stops the conversion at once. The caller then returns without
            // updating any counts, even though some words were already written.
            if (!std::isfinite(x))
                return VKM58_ERR_SIGNAL_PARAMS;
            int32_t code = Volts ? voltsToCode(mc[j], x) : rawToCode(x, Format20);
            // Codes from volts go through roundTo20, while raw codes are already multiples of 16
            // from rawToCode. The 24-bit format spends two words per value.
            if (Format20) {
                if (Volts)
                    code = roundTo20(code);
                *w++ = mc[j].head | (uint32_t(code) & 0xFFFFF0u);
            } else {
                *w++ = mc[j].head;
                *w++ = uint32_t(code);
            }
        }
        // The digital word of a point is written after its DAC values with true as its second
        // argument, while memChannel gives the last DAC value no eop flag when digital words are
        // present.
        if (dout) {
            if (Format20) {
                *w++ = doutWord1(dout[p], true);
            } else {
                *w++ = doutHeader2(true);
                *w++ = dout[p];
            }
        }
    }
    return 0;
}

// A start request (page switch or stream start): answered once the module has taken it; the
// event it announces is waited for by waitRunning().
int startRequest(TVKM58 *rec, uint32_t flags, vkm58wire::Command cmd, vkm58wire::Event ev)
{
    int st = 0;
    Vkm58Connection *conn = connectionOf(rec, st);
    if (!conn)
        return st;
    if (flags != 0)
        return VKM58_ERR_INVALID_PARAM;
    // A start (not a page switch of a running cycle) begins a new run: the input words of the
    // previous one are dropped.
    const bool start = cmd != CmdSwitchPage || !rec->state.running;
    // The event is armed inside command so it cannot arrive before it is expected; the reply
    // carries no data that this code uses.
    return conn->command(cmd, {}, nullptr, commandTout(rec), ev, start);
}

// -86 until the module has switched pages or started; on success the record's state says it runs.
int waitRunning(TVKM58 *rec, uint32_t tout_ms, vkm58wire::Event ev, bool streaming)
{
    int st = 0;
    Vkm58Connection *conn = connectionOf(rec, st);
    if (!conn)
        return st;
    st = conn->waitEvent(ev, tout_ms);
    // The record shows the module as running only after the awaited event reported success, not
    // when the request was merely answered.
    if (st == 0)
        setState(rec, true, streaming);
    return st;
}

} // namespace

extern "C" {

int VKM58_Init(TVKM58 *rec)
{
    if (!rec)
        return VKM58_ERR_INVALID_PARAM;
    // The whole record is zeroed, internal included, so afterwards it refers to no connection.
    std::memset(rec, 0, sizeof *rec);
    VKM_Init(&rec->vkm);
    rec->cfg.dataFormat = VKM58_DATA_FORMAT_24;
    rec->cfg.mode = VKM58_MODE_CYCLE;
    // The default output frequency is 192 kHz, rounded to the nearest divider the clock allows.
    VKM58_FillOutFreq(&rec->cfg, 192000.0, nullptr);
    // The scales are set to 1 and the offsets left at 0, so before Open the conversion in
    // PrepareData applies no calibration.
    for (TVKM58_CALIBR &c : rec->calibr) {
        c.scale1 = 1.0f;
        c.scale10 = 1.0f;
    }
    // A default-constructed Correction supplies the factory values; enable stays 0 from the
    // memset.
    const Correction factory;
    rec->correction.fd0 = factory.fd0;
    rec->correction.f0 = factory.f0;
    for (int i = 0; i < VKM58_DAC_CH_MAX; ++i)
        rec->correction.k[i] = factory.k[i];
    // The magic is written last, so a record whose Init returned early never passes checkRecord.
    rec->magic = RecordMagic;
    return 0;
}

int VKM58_Open(TVKM58 *rec, uint32_t addr, uint16_t port, const char *crateSerial, uint16_t slot)
{
    int st = checkRecord(rec);
    if (st != 0)
        return st;
    // The slot is numbered from 1 to VKM_SLOT_COUNT; a crate serial is required.
    if (!crateSerial || slot < 1 || slot > VKM_SLOT_COUNT)
        return VKM58_ERR_INVALID_PARAM;
    // The connection holds &rec->vkm, so any earlier connection is destroyed before the fields
    // below are overwritten.
    VKM58_Close(rec);
    rec->vkm.addr = addr;
    rec->vkm.port = port;
    std::memset(rec->vkm.serial, 0, sizeof rec->vkm.serial);
    // Together with the memset, copying at most size−1 bytes keeps the serial terminated; a longer
    // serial is cut.
    std::strncpy(rec->vkm.serial, crateSerial, sizeof rec->vkm.serial - 1);
    rec->vkm.channel = slot;
    rec->vkm.iface = VKM_IFACE_ANY;
    st = VKM_Open(&rec->vkm);
    if (st != 0)
        return st;
    // From here rec->internal owns the connection, even when readIdentity then fails, and only
    // VKM58_Close deletes it.
    auto *conn = new Vkm58Connection(&rec->vkm);
    rec->internal = conn;
    return readIdentity(rec, conn);
}

// Record errors are passed through unchanged. Any other failure, including a broken connection,
// reads as VKM58_ERR_NOT_OPENED, and a working connection is still checked against the crate
// layer.
int VKM58_IsOpened(const TVKM58 *rec)
{
    int st = 0;
    if (!connectionOf(rec, st))
        return st == VKM58_ERR_INVALID_PARAM || st == VKM58_ERR_NOT_INITIALIZED
                   ? st
                   : VKM58_ERR_NOT_OPENED;
    return VKM_IsOpened(&rec->vkm) == 0 ? 0 : VKM58_ERR_NOT_OPENED;
}

int VKM58_Close(TVKM58 *rec)
{
    const int st = checkRecord(rec);
    if (st != 0)
        return st;
    // The connection is deleted before VKM_Close because its receiving thread is the caller of
    // VKM_Recv on this channel. Deleting a null pointer does nothing, so closing an unopened
    // record goes straight to VKM_Close.
    delete static_cast<Vkm58Connection *>(rec->internal);
    rec->internal = nullptr;
    setState(rec, false, false);
    // The crate connection goes even when the server has closed it (it still holds its socket
    // and buffers then); closing a record without one is 0 as well.
    return VKM_Close(&rec->vkm);
}

int VKM58_FillOutFreq(TVKM58_CONFIG *cfg, double freq, double *actual)
{
    if (!cfg)
        return VKM58_ERR_INVALID_PARAM;
    // Zero, negative, NaN and infinite frequencies are refused. The frequency actually set is
    // ClockHz divided by the chosen divider and may differ from the request.
    if (!(freq > 0.0) || !std::isfinite(freq))
        return VKM58_ERR_FREQ;
    const uint32_t div = dividerForFreq(freq);
    cfg->freqDivider = uint16_t(div);
    cfg->outFreq = ClockHz / div;
    if (actual)
        *actual = cfg->outFreq;
    return 0;
}

int VKM58_FillArithPhaseDegree(double *field, double degrees, uint32_t flags)
{
    if (!field || flags != 0)
        return VKM58_ERR_INVALID_PARAM;
    if (!std::isfinite(degrees))
        return VKM58_ERR_SIGNAL_PARAMS;
    // Degrees wrap into [0, 1) turns: −90 gives −0.25 − (−1) = 0.75, and 450 gives 0.25.
    const double turns = degrees / 360.0;
    double frac = turns - std::floor(turns);
    // For a tiny negative angle, turns − floor(turns) rounds to exactly 1.0, which is taken as 0.
    if (frac >= 1.0)
        frac = 0.0;
    *field = frac;
    return 0;
}

int VKM58_Configure(TVKM58 *rec)
{
    int st = 0;
    Vkm58Connection *conn = connectionOf(rec, st);
    if (!conn)
        return st;
    const ModuleConfig cfg = toWire(rec);
    // The configuration is checked locally against the module's modification and channel count, so
    // an invalid setting never reaches the module.
    st = validateConfig(cfg, rec->info.modification, rec->info.dacChCnt);
    if (st != 0)
        return st;
    // Input words of the previous setting are dropped with it.
    st = conn->command(CmdConfigure, encodeConfig(cfg), nullptr, commandTout(rec), 0, true);
    // An accepted configuration forgets any awaited start or page switch, and the record then
    // reads as stopped.
    if (st == 0) {
        conn->cancelEvent(EvStarted);
        conn->cancelEvent(EvPageSwitched);
        setState(rec, false, false);
    }
    return st;
}

int VKM58_GetConfig(TVKM58 *rec)
{
    int st = 0;
    Vkm58Connection *conn = connectionOf(rec, st);
    if (!conn)
        return st;
    std::vector<uint32_t> d;
    st = conn->command(CmdGetConfig, {}, &d, commandTout(rec));
    if (st != 0)
        return st;
    ModuleConfig cfg;
    // The record's fields change only when the reply decodes completely.
    if (!decodeConfig(d.data(), uint32_t(d.size()), cfg))
        return VKM58_ERR_PROTOCOL;
    fromWire(cfg, rec);
    return 0;
}

int VKM58_PrepareData(TVKM58 *rec, const double *dac, int *nDac, const uint32_t *dout, int *nDout,
                      uint32_t flags, uint32_t *words, int *nWords)
{
    int st = checkRecord(rec);
    if (st != 0)
        return st;
    // Counts are in and out parameters: capacity and sizes on entry, the amounts used on return.
    // Any flags value other than VKM58_PREPARE_VOLTS converts raw codes.
    if (!nDac || !nDout || !nWords || *nDac < 0 || *nDout < 0 || *nWords < 0 || (*nDac > 0 && !dac)
        || (*nDout > 0 && !dout) || (*nWords > 0 && !words) || flags > VKM58_PREPARE_VOLTS)
        return VKM58_ERR_INVALID_PARAM;

    const bool format20 = rec->cfg.dataFormat == VKM58_DATA_FORMAT_20;
    const int values = *nDac;
    const int digital = *nDout;
    const bool doutGiven = digital > 0;

    // Memory channels of the configuration, in channel order, with their range limits. The
    // last one ends the point unless a digital word follows in each point.
    int chans[VKM58_DAC_CH_MAX];
    double minV[VKM58_DAC_CH_MAX];
    double maxV[VKM58_DAC_CH_MAX];
    int k = 0;
    // k counts the enabled memory channels among the module's channels; chans, minV and maxV are
    // packed by that count, not by channel number.
    for (int i = 0; i < VKM58_DAC_CH_MAX && i < rec->info.dacChCnt; ++i) {
        const TVKM58_DAC_CH_CONFIG &ch = rec->cfg.ch[i];
        if (!ch.enabled || ch.source != VKM58_SRC_MEMORY)
            continue;
        if (!rangeLimits(rec->info.modification, ch.range, minV[k], maxV[k]))
            return VKM58_ERR_RANGE;
        chans[k++] = i;
    }

    int points = 0;
    bool doutPerPoint = false; // one digital word in each point
    bool doutAlone = false;    // digital words that only set the outputs for the next point
    // The values must split into whole points: with k = 3, 12 values give 4 points, and digital
    // words, if given, must number 4 as well. With no values, digital words form points alone when
    // no memory channel is enabled, and otherwise only set outputs between points.
    if (values > 0) {
        if (k == 0 || values % k != 0)
            return VKM58_ERR_DATA_LAYOUT;
        points = values / k;
        if (doutGiven && digital != points)
            return VKM58_ERR_DATA_LAYOUT;
        doutPerPoint = doutGiven;
    } else if (doutGiven) {
        if (k == 0) {
            points = digital;
            doutPerPoint = true;
        } else {
            doutAlone = true;
        }
    }

    const int wordsPerValue = format20 ? 1 : 2;
    const int capacity = *nWords;

    if (doutAlone) {
        // Standalone digital words fill as much of the buffer as fits. In the 24-bit format a
        // capacity of 7 words takes 3 of them, and the returned counts tell the caller where to
        // resume.
        const int fit = std::min(digital, capacity / wordsPerValue);
        if (fit == 0)
            return VKM58_ERR_BUF_SIZE;
        uint32_t *w = words;
        for (int i = 0; i < fit; ++i) {
            if (format20) {
                *w++ = doutWord1(dout[i], false);
            } else {
                *w++ = doutHeader2(false);
                *w++ = dout[i];
            }
        }
        *nDac = 0;
        *nDout = fit;
        *nWords = int(w - words);
        return 0;
    }

    const int kUsed = values > 0 ? k : 0;
    const int perPoint = kUsed + (doutPerPoint ? 1 : 0);
    // Only whole points are written. For k = 2 with a digital word, the 24-bit format needs 6
    // words per point, so a capacity of 20 takes 3 points and returns 6 values, 3 digital words
    // and 18 words. With nothing to convert, perPoint is 0 and all counts come back 0.
    const int fitPoints
        = perPoint == 0 ? 0 : std::min(points, capacity / (perPoint * wordsPerValue));
    if (points > 0 && fitPoints == 0)
        return VKM58_ERR_BUF_SIZE;
    MemChannel mc[VKM58_DAC_CH_MAX];
    // Only the last DAC value of a point carries the end flag, and only when no digital word
    // follows it.
    for (int j = 0; j < kUsed; ++j)
        mc[j] = memChannel(rec, chans[j], minV[j], maxV[j], !doutPerPoint && j == kUsed - 1,
                           format20);
    const uint32_t *doutPoints = doutPerPoint ? dout : nullptr;
    const bool volts = flags == VKM58_PREPARE_VOLTS;
    if (volts && format20)
        st = convertPoints<true, true>(mc, kUsed, dac, doutPoints, fitPoints, words);
    else if (volts)
        st = convertPoints<true, false>(mc, kUsed, dac, doutPoints, fitPoints, words);
    else if (format20)
        st = convertPoints<false, true>(mc, kUsed, dac, doutPoints, fitPoints, words);
    else
        st = convertPoints<false, false>(mc, kUsed, dac, doutPoints, fitPoints, words);
    if (st != 0)
        return st;
    *nDac = values > 0 ? fitPoints * k : 0;
    *nDout = doutPerPoint ? fitPoints : 0;
    *nWords = fitPoints * perPoint * wordsPerValue;
    return 0;
}

int VKM58_Send(TVKM58 *rec, const uint32_t *words, uint32_t n, uint32_t tout_ms)
{
    int st = 0;
    Vkm58Connection *conn = connectionOf(rec, st);
    if (!conn)
        return st;
    if (n == 0)
        return 0;
    if (!words)
        return VKM58_ERR_INVALID_PARAM;
    // Only data words may pass (a command word would be obeyed by the module), and the two words
    // of a value travel together.
    uint32_t whole = 0;
    // Values are scanned in order and only the leading run of whole data values is sent: for a
    // 20-bit word, a 20-bit word, a two-word value and then a command word, 4 words go out and the
    // next call, starting at the command word, returns VKM58_ERR_INVALID_PARAM.
    while (whole < n) {
        // One-word values (the 20-bit format) in a run: the common case, kept to a tight loop.
        while (whole < n && kindOf(words[whole]) - DownDac1 < 2u)
            ++whole;
        if (whole == n || !isDataKind(kindOf(words[whole])))
            break; // sent up to here; the next call reports the word
        // A header at the very end is held back until its value word is supplied with it.
        if (n - whole < 2)
            break; // a two-word value needs both words
        whole += 2;
    }
    if (whole == 0)
        return VKM58_ERR_INVALID_PARAM;
    return conn->sendData(words, whole, tout_ms);
}

int VKM58_RecvInStreamData(TVKM58 *rec, uint32_t *words, uint32_t *marks, uint32_t n,
                           uint32_t tout_ms)
{
    int st = 0;
    Vkm58Connection *conn = connectionOf(rec, st);
    if (!conn)
        return st;
    // Words must be given when n > 0; marks are passed to the connection as given.
    if (n > 0 && !words)
        return VKM58_ERR_INVALID_PARAM;
    return conn->recvInStream(words, marks, n, tout_ms);
}

int VKM58_WaitInStreamData(TVKM58 *rec, uint32_t n, uint32_t tout_ms)
{
    int st = 0;
    Vkm58Connection *conn = connectionOf(rec, st);
    if (!conn)
        return st;
    return conn->waitInStream(n, tout_ms);
}

int VKM58_SwitchCyclePageRequest(TVKM58 *rec, uint32_t flags)
{
    return startRequest(rec, flags, CmdSwitchPage, EvPageSwitched);
}

int VKM58_SwitchCyclePageWaitDone(TVKM58 *rec, uint32_t tout_ms)
{
    return waitRunning(rec, tout_ms, EvPageSwitched, false);
}

int VKM58_StreamStartRequest(TVKM58 *rec, uint32_t flags)
{
    return startRequest(rec, flags, CmdStreamStartRequest, EvStarted);
}

int VKM58_StreamStartWaitDone(TVKM58 *rec, uint32_t tout_ms)
{
    return waitRunning(rec, tout_ms, EvStarted, true);
}

int VKM58_StreamStart(TVKM58 *rec, uint32_t flags)
{
    int st = 0;
    Vkm58Connection *conn = connectionOf(rec, st);
    if (!conn)
        return st;
    if (flags != 0)
        return VKM58_ERR_INVALID_PARAM;
    // The reply itself means the stream runs, so no event is armed. Input words are dropped only
    // when the record was not already streaming.
    st = conn->command(CmdStreamStart, {}, nullptr, commandTout(rec), 0, !rec->state.streaming);
    if (st == 0)
        setState(rec, true, true);
    return st;
}

int VKM58_Stop(TVKM58 *rec, uint32_t flags)
{
    // The timeout for a null record is never used, because VKM58_StopWithTout refuses a null
    // record before sending anything.
    return VKM58_StopWithTout(rec, flags, rec ? commandTout(rec) : 0);
}

int VKM58_StopWithTout(TVKM58 *rec, uint32_t flags, uint32_t tout_ms)
{
    int st = 0;
    Vkm58Connection *conn = connectionOf(rec, st);
    if (!conn)
        return st;
    if (flags != 0)
        return VKM58_ERR_INVALID_PARAM;
    st = conn->command(CmdStop, {}, nullptr, tout_ms);
    // A stop with no answer is reported with its own code, distinct from other commands'
    // VKM58_ERR_NO_ANSWER.
    if (st == VKM58_ERR_NO_ANSWER)
        return VKM58_ERR_STOP_TIMEOUT;
    // After a stop, an awaited start or page switch will never finish, so its waiter must not keep
    // expecting it.
    if (st == 0) {
        conn->cancelEvent(EvStarted);
        conn->cancelEvent(EvPageSwitched);
        setState(rec, false, false);
    }
    return st;
}

int VKM58_SetArithAmp(TVKM58 *rec, uint32_t ch, double amplitude, double offset)
{
    int st = 0;
    Vkm58Connection *conn = connectionOf(rec, st);
    if (!conn)
        return st;
    // The channel must be below both the API limit and the module's own count.
    if (ch >= VKM58_DAC_CH_MAX || ch >= rec->info.dacChCnt)
        return VKM58_ERR_CHANNEL;
    if (!std::isfinite(amplitude) || !std::isfinite(offset))
        return VKM58_ERR_SIGNAL_PARAMS;
    // The payload is the channel followed by two doubles of two words each, five words in all. The
    // record keeps the new values only once the module has accepted them.
    std::vector<uint32_t> p{ch};
    putDouble(p, amplitude);
    putDouble(p, offset);
    st = conn->command(CmdSetArithAmp, p, nullptr, commandTout(rec));
    if (st == 0) {
        rec->cfg.ch[ch].amplitude = amplitude;
        rec->cfg.ch[ch].offset = offset;
    }
    return st;
}

int VKM58_SetArithSrcDelta(TVKM58 *rec, uint32_t g, const double *phaseStep)
{
    int st = 0;
    Vkm58Connection *conn = connectionOf(rec, st);
    if (!conn)
        return st;
    if (g >= VKM58_ARITH_GEN_CNT || !phaseStep)
        return VKM58_ERR_INVALID_PARAM;
    if (!std::isfinite(*phaseStep))
        return VKM58_ERR_SIGNAL_PARAMS;
    // The payload is three words: the generator index and the phase step as a double.
    std::vector<uint32_t> p{g};
    putDouble(p, *phaseStep);
    st = conn->command(CmdSetArithDelta, p, nullptr, commandTout(rec));
    if (st == 0)
        rec->cfg.arith[g].phaseStep = *phaseStep;
    return st;
}

int VKM58_DIAsyncIn(TVKM58 *rec, uint8_t *levels)
{
    int st = 0;
    Vkm58Connection *conn = connectionOf(rec, st);
    if (!conn)
        return st;
    if (!levels)
        return VKM58_ERR_INVALID_PARAM;
    std::vector<uint32_t> d;
    st = conn->command(CmdDinRead, {}, &d, commandTout(rec));
    if (st != 0)
        return st;
    if (d.empty())
        return VKM58_ERR_PROTOCOL;
    *levels = uint8_t(d[0] & 3u);
    return 0;
}

// The caller's record from a decoded module status, plus what the connection itself dropped.
static void vkm58FillStatus(const ModuleStatus &ms, const Vkm58Connection &conn,
                            TVKM58_STATUS *status)
{
    // The record is zeroed first, so fields not set here read 0. apiInStreamDropped counts the
    // words the connection itself discarded, not module overflows.
    std::memset(status, 0, sizeof *status);
    status->running = (ms.flags & StatusRunning) ? 1 : 0;
    status->streaming = (ms.flags & StatusStreaming) ? 1 : 0;
    status->waitingStart = (ms.flags & StatusWaitingStart) ? 1 : 0;
    status->fifoFill = ms.fifoFill;
    status->underflows = ms.underflows;
    status->inStreamOverflows = ms.inStreamOverflows;
    status->pointsPlayed = ms.pointsPlayed;
    status->apiInStreamDropped = conn.inStreamDropped();
}

int VKM58_GetStatus(TVKM58 *rec, TVKM58_STATUS *status)
{
    int st = 0;
    Vkm58Connection *conn = connectionOf(rec, st);
    if (!conn)
        return st;
    if (!status)
        return VKM58_ERR_INVALID_PARAM;
    std::vector<uint32_t> d;
    // Unlike VKM58_GetLastStatus, this sends a command and waits for a fresh answer.
    st = conn->command(CmdGetStatus, {}, &d, commandTout(rec));
    if (st != 0)
        return st;
    ModuleStatus ms;
    if (!decodeStatus(d.data(), uint32_t(d.size()), ms))
        return VKM58_ERR_PROTOCOL;
    vkm58FillStatus(ms, *conn, status);
    return 0;
}

int VKM58_GetLastStatus(const TVKM58 *rec, TVKM58_STATUS *status, uint64_t *count)
{
    int st = 0;
    Vkm58Connection *conn = connectionOf(rec, st);
    if (!conn)
        return st;
    if (!status)
        return VKM58_ERR_INVALID_PARAM;
    uint64_t received = 0;
    // No command is sent; the status delivered periodically by the module is read instead. The
    // count is written even when no status has arrived yet, in which case the call returns
    // VKM58_ERR_NOT_DONE.
    const ModuleStatus ms = conn->lastStatus(&received);
    if (count)
        *count = received;
    if (received == 0)
        return VKM58_ERR_NOT_DONE;
    vkm58FillStatus(ms, *conn, status);
    return 0;
}

const char *VKM58_GetErrorString(int code)
{
    switch (code) {
    case VKM58_ERR_OK:
        return "Success";
    case VKM58_ERR_OPEN:
        return "Cannot open the module connection";
    case VKM58_ERR_NOT_DONE:
        return "Operation is not done yet";
    case VKM58_ERR_NOT_INITIALIZED:
        return "Module record is not initialized";
    case VKM58_ERR_NOT_OPENED:
        return "Module is not opened";
    case VKM58_ERR_ARITH_SRC:
        return "Invalid arithmetic generator source";
    case VKM58_ERR_CHANNEL:
        return "Invalid DAC channel number";
    case VKM58_ERR_RANGE:
        return "Invalid output range";
    case VKM58_ERR_FREQ:
        return "Invalid generation frequency";
    case VKM58_ERR_DATA_FORMAT:
        return "Invalid data format";
    case VKM58_ERR_BUF_SIZE:
        return "Word buffer is too small";
    case VKM58_ERR_SIGNAL_PARAMS:
        return "Invalid signal parameters";
    case VKM58_ERR_IN_STREAM:
        return "Invalid input stream settings";
    case VKM58_ERR_SYNC_START:
        return "Invalid synchronous start settings";
    case VKM58_ERR_NO_ANSWER:
        return "Module did not answer in time";
    case VKM58_ERR_PROTOCOL:
        return "Invalid answer from the module";
    case VKM58_ERR_NOT_VKM58:
        return "The slot does not hold a VKM58 module";
    case VKM58_ERR_PAGE_OVERFLOW:
        return "Cycle data does not fit into the module memory";
    case VKM58_ERR_DATA_LAYOUT:
        return "Data does not match the enabled channels";
    case VKM58_ERR_MODE:
        return "Operation is not possible in the current mode";
    case VKM58_ERR_CORRECTION:
        return "Invalid output correction parameters";
    case VKM58_ERR_INVALID_PARAM:
        return "Invalid parameter";
    case VKM58_ERR_STOP_TIMEOUT:
        return "Module did not stop in time";
    case VKM58_ERR_RUNNING:
        return "Operation is not possible while the module generates";
    default:
        break;
    }
    // Codes from −1000 to −1099 belong to the crate API and take their text from it.
    if (code <= -1000 && code >= -1099)
        return VKM_GetErrorString(code);
    return "Unknown error";
}

} // extern "C"
