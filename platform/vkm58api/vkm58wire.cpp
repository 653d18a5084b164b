/*
 * Converts the module's configuration and status records to and from their 32-bit word form, and
 * holds the numeric helpers of that format. A double travels as two words, low half first, by
 * copying its bit pattern; a float travels as one word. encodeConfig and decodeConfig walk the
 * same fixed order: a header word plus amplitude and offset per channel, phase and step per
 * generator, four packed setting words, then the correction block. validateConfig returns the
 * status of the first setting the given modification and channel count do not allow. encodeStatus
 * writes eight words, which decodeStatus reads back in the same order.
 */
#include "platform/vkm58api/vkm58wire.h"

#include <cmath>
#include <cstring>

namespace vkm58wire {

void putDouble(std::vector<uint32_t> &out, double v)
{
    // The bit pattern is copied, not converted, so every double, NaN included, survives the round
    // trip through getDouble.
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    out.push_back(uint32_t(bits));
    out.push_back(uint32_t(bits >> 32));
}

double getDouble(const uint32_t *w)
{
    // w must hold two words, with w[0] the low half, matching putDouble.
    const uint64_t bits = uint64_t(w[0]) | (uint64_t(w[1]) << 32);
    double v = 0.0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

uint32_t floatBits(float v)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

float bitsFloat(uint32_t w)
{
    float v = 0.0f;
    std::memcpy(&v, &w, sizeof v);
    return v;
}

int rangeCount(int modification)
{
    // These counts agree with rangeLimits. For any other modification the count is 0, so
    // validateConfig rejects every range of an enabled channel.
    switch (modification) {
    case 1:
        return 2;
    case 2:
        return 1;
    default:
        return 0;
    }
}

bool rangeLimits(int modification, int range, double &minV, double &maxV)
{
    if (modification == 1 && range == 0) {
        minV = -10.0;
        maxV = 10.0;
        return true;
    }
    if (modification == 1 && range == 1) {
        minV = -1.0;
        maxV = 1.0;
        return true;
    }
    if (modification == 2 && range == 0) {
        minV = -2.0;
        maxV = 20.0;
        return true;
    }
    return false;
}

double code24ToVolts(int32_t code, double minV, double maxV)
{
    // Scales the signed 24-bit code by 2^23 around the middle of the range. For -10..+10 V, code 0
    // gives 0 V and code 4194304 gives 5 V.
    const double mid = (maxV + minV) / 2.0;
    const double half = (maxV - minV) / 2.0;
    return mid + double(code) / 8388608.0 * half;
}

uint32_t dividerForFreq(double freqHz)
{
    // `!(exact > DividerMin)` also catches a NaN quotient and a negative freqHz. freqHz 0 gives an
    // infinite quotient, which takes the DividerMax branch.
    const double exact = ClockHz / freqHz;
    if (!(exact > DividerMin))
        return DividerMin;
    if (exact >= DividerMax)
        return DividerMax;
    // Here DividerMin < exact < DividerMax, so lo and hi stay within the limits. With an 18432000
    // Hz clock, 50000 Hz gives exact 368.64. Divider 368 gives 50086.96 Hz (error 86.96) and 369
    // gives 49951.22 Hz (error 48.78), so 369 is chosen; on a tie, lo is chosen.
    const uint32_t lo = uint32_t(std::floor(exact)); // faster rate
    const uint32_t hi = lo + 1;                      // slower rate
    const double errLo = ClockHz / lo - freqHz;
    const double errHi = freqHz - ClockHz / hi;
    return errLo <= errHi ? lo : hi;
}

uint32_t turnsToAcc(double turns)
{
    // Keeps only the fraction of a turn, so -0.25 becomes 0.75. That fraction is rounded to one of
    // 2^32 accumulator steps, so 0.25 becomes 1073741824.
    double frac = turns - std::floor(turns);
    const double acc = std::floor(frac * 4294967296.0 + 0.5);
    // A fraction within half a step of 1 rounds to 2^32 and wraps to 0, because a full turn is
    // phase zero.
    return acc >= 4294967296.0 ? 0u : uint32_t(acc);
}

double accToTurns(uint32_t acc)
{
    return double(acc) / 4294967296.0;
}

std::vector<uint32_t> encodeConfig(const ModuleConfig &cfg)
{
    // The word order here must match decodeConfig word for word.
    std::vector<uint32_t> w;
    w.reserve(ConfigWords);
    for (const ChannelConfig &ch : cfg.ch) {
        // enabled goes in byte 0, range in byte 1 and source in byte 2; byte 3 stays zero.
        w.push_back(uint32_t(ch.enabled) | (uint32_t(ch.range) << 8) | (uint32_t(ch.source) << 16));
        putDouble(w, ch.amplitude);
        putDouble(w, ch.offset);
    }
    for (const ArithConfig &g : cfg.arith) {
        putDouble(w, g.phase);
        putDouble(w, g.phaseStep);
    }
    w.push_back(uint32_t(cfg.mode) | (uint32_t(cfg.dataFormat) << 8));
    w.push_back(cfg.flags);
    w.push_back(uint32_t(cfg.inMode) | (uint32_t(cfg.echoChannel) << 8)
                | (uint32_t(cfg.inSelect) << 16) | (uint32_t(cfg.divPower) << 24));
    w.push_back(uint32_t(cfg.syncMode) | (uint32_t(cfg.slaveEdge) << 8)
                | (uint32_t(cfg.divider) << 16));
    w.push_back(cfg.correction.enable);
    putDouble(w, cfg.correction.fd0);
    putDouble(w, cfg.correction.f0);
    for (double k : cfg.correction.k)
        putDouble(w, k);
    return w;
}

bool decodeConfig(const uint32_t *w, uint32_t n, ModuleConfig &cfg)
{
    if (n < ConfigWords)
        return false;
    // Decoding goes into a local record, so cfg is written only when n holds a whole block.
    ModuleConfig c;
    for (ChannelConfig &ch : c.ch) {
        ch.enabled = uint8_t(w[0]);
        ch.range = uint8_t(w[0] >> 8);
        ch.source = uint8_t(w[0] >> 16);
        ch.amplitude = getDouble(w + 1);
        ch.offset = getDouble(w + 3);
        w += 5;
    }
    for (ArithConfig &g : c.arith) {
        g.phase = getDouble(w);
        g.phaseStep = getDouble(w + 2);
        w += 4;
    }
    c.mode = uint8_t(w[0]);
    c.dataFormat = uint8_t(w[0] >> 8);
    c.flags = w[1];
    c.inMode = uint8_t(w[2]);
    c.echoChannel = uint8_t(w[2] >> 8);
    c.inSelect = uint8_t(w[2] >> 16);
    c.divPower = uint8_t(w[2] >> 24);
    c.syncMode = uint8_t(w[3]);
    c.slaveEdge = uint8_t(w[3] >> 8);
    c.divider = uint16_t(w[3] >> 16);
    w += 4;
    c.correction.enable = uint8_t(w[0]);
    c.correction.fd0 = getDouble(w + 1);
    c.correction.f0 = getDouble(w + 3);
    // Five words: the enable word, then fd0 and f0 with two words each.
    w += 5;
    for (double &k : c.correction.k) {
        k = getDouble(w);
        w += 2;
    }
    cfg = c;
    return true;
}

int validateConfig(const ModuleConfig &cfg, int modification, int dacChCnt)
{
    if (cfg.mode > 1)
        return StMode;
    if (cfg.divider < DividerMin || cfg.divider > DividerMax)
        return StFreq;
    for (int i = 0; i < DacChannels; ++i) {
        const ChannelConfig &ch = cfg.ch[i];
        // The enabled flag is checked even on disabled channels. Range, source and signal values
        // are checked only on enabled channels.
        if (ch.enabled > 1)
            return StInvalidParam;
        if (!ch.enabled)
            continue;
        if (i >= dacChCnt)
            return StChannel;
        if (ch.range >= rangeCount(modification))
            return StRange;
        // Source 0 is memory; 1..2*ArithGens are the sine and cosine outputs of the generators.
        if (ch.source > 2 * ArithGens)
            return StArithSrc;
        if (!std::isfinite(ch.amplitude) || !std::isfinite(ch.offset))
            return StSignalParams;
    }
    // Every generator is checked, including one that no channel uses.
    for (const ArithConfig &g : cfg.arith) {
        if (!std::isfinite(g.phase) || !std::isfinite(g.phaseStep))
            return StSignalParams;
    }
    if (cfg.inMode > 2 || cfg.echoChannel >= DacChannels)
        return StInStream;
    if (cfg.inMode == 2) {
        if (cfg.inSelect < 1 || cfg.inSelect > 3 || cfg.divPower > 15)
            return StInStream;
        // Both inputs at the full bit rate would need twice the word rate the link carries.
        if (cfg.inSelect == 3 && cfg.divPower == 0)
            return StInStream;
    }
    if (cfg.syncMode > 2 || cfg.slaveEdge > 1)
        return StSyncStart;
    const Correction &c = cfg.correction;
    if (c.enable > 1)
        return StCorrection;
    // fd0, f0 and k are checked only when enable is 1. `!(x > 0.0)` rejects NaN as well as zero
    // and negative values.
    if (c.enable) {
        if (!(c.fd0 > 0.0) || !(c.f0 > 0.0) || !std::isfinite(c.fd0) || !std::isfinite(c.f0))
            return StCorrection;
        for (double k : c.k) {
            if (!(k > 0.0) || !std::isfinite(k))
                return StCorrection;
        }
    }
    return StOk;
}

std::vector<uint32_t> encodeStatus(const ModuleStatus &st)
{
    // Each 64-bit counter is split into two words, low word first, as decodeStatus expects.
    return {st.flags,
            st.fifoFill,
            st.underflows,
            st.inStreamOverflows,
            uint32_t(st.pointsPlayed),
            uint32_t(st.pointsPlayed >> 32),
            uint32_t(st.consumed),
            uint32_t(st.consumed >> 32)};
}

bool decodeStatus(const uint32_t *w, uint32_t n, ModuleStatus &st)
{
    if (n < StatusWords)
        return false;
    st.flags = w[0];
    st.fifoFill = w[1];
    st.underflows = w[2];
    st.inStreamOverflows = w[3];
    st.pointsPlayed = uint64_t(w[4]) | (uint64_t(w[5]) << 32);
    st.consumed = uint64_t(w[6]) | (uint64_t(w[7]) << 32);
    return true;
}

} // namespace vkm58wire
