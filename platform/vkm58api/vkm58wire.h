#pragma once

// Word format of the VKM58 module channel, shared by the module API (vkm58api) and the simulated
// module in vkmd. Everything a word means is defined here and nowhere else; docs/vkm58-words.md
// describes the same format for people. Plain C++17, no Qt, no state: safe from any thread.

#include <cmath>
#include <cstdint>
#include <vector>

namespace vkm58wire {

// ---- Words from the client to the module (downstream) -------------------------------------
// bits 31..28 kind; the rest depends on the kind.
enum DownKind : uint32_t {
    DownDac1 = 0x1,  // [27] end of point, [26..24] channel, [23..0] 24-bit code (20-bit code << 4)
    DownDout1 = 0x2, // [27] end of point, [23..0] digital output bits 0..23
    DownDac2 = 0x3, // [27] end of point, [26..24] channel; the next word is the code, sign-extended
    DownDout2 = 0x4,  // [27] end of point; the next word holds all 32 digital output bits
    DownCommand = 0xF // [27..20] command, [19..12] sequence, [11..0] payload words that follow
};

// ---- Words from the module to the client (upstream) ---------------------------------------
enum UpKind : uint32_t {
    UpEcho = 0x8,   // [26..24] channel, [23..0] the channel's 24-bit code at one output point
    UpDin = 0x9,    // [25..24] input select, [23..0] 24 samples, bit 0 the oldest
    UpEvent = 0xA,  // [27..20] event, [11..0] payload words that follow
    UpStatus = 0xC, // [11..0] payload words that follow (StatusWords of them)
    UpReply = 0xE   // [27..20] command, [19..12] sequence, [11..0] payload; payload[0] = status
};

enum Command : uint32_t {
    CmdGetInfo = 0x01,
    CmdGetCalibr = 0x02,
    CmdGetFactoryCorrection = 0x03,
    CmdConfigure = 0x04,
    CmdGetConfig = 0x05,
    CmdSwitchPage = 0x06,
    CmdStreamStartRequest = 0x07,
    CmdStreamStart = 0x08,
    CmdStop = 0x09,
    CmdSetArithAmp = 0x0A,
    CmdSetArithDelta = 0x0B,
    CmdDinRead = 0x0C,
    CmdGetStatus = 0x0D
};

// Events carry [sequence of the request they finish, status].
enum Event : uint32_t {
    EvStarted = 0x01,     // a stream start request (or a cycle start) took effect
    EvPageSwitched = 0x02 // a cycle page switch (or a cycle start) took effect
};

constexpr uint32_t InfoMagic = 0x5635384D; // "V58M": first word of the info reply
constexpr uint32_t ProtocolVersion = 1;
constexpr uint32_t PayloadMax = 0xFFF;
constexpr int DacChannels = 8;
constexpr int ArithGens = 4;

constexpr uint32_t kindOf(uint32_t w)
{
    return w >> 28;
}
constexpr bool endOfPoint(uint32_t w)
{
    return (w >> 27) & 1u;
}
constexpr int channelOf(uint32_t w)
{
    return int((w >> 24) & 7u);
}
constexpr uint32_t low24(uint32_t w)
{
    return w & 0xFFFFFFu;
}
constexpr int32_t signExtend24(uint32_t v)
{
    return int32_t(v & 0x800000u ? (v | 0xFF000000u) : (v & 0xFFFFFFu));
}
// Whether a downstream header word is followed by one payload word.
constexpr bool hasPayloadWord(uint32_t w)
{
    return kindOf(w) == DownDac2 || kindOf(w) == DownDout2;
}
constexpr bool isDataKind(uint32_t kind)
{
    return kind >= DownDac1 && kind <= DownDout2;
}

constexpr uint32_t header(uint32_t kind, uint32_t code, uint32_t seq, uint32_t payload)
{
    return (kind << 28) | ((code & 0xFFu) << 20) | ((seq & 0xFFu) << 12) | (payload & PayloadMax);
}
constexpr uint32_t codeOf(uint32_t w)
{
    return (w >> 20) & 0xFFu;
}
constexpr uint32_t seqOf(uint32_t w)
{
    return (w >> 12) & 0xFFu;
}
constexpr uint32_t payloadOf(uint32_t w)
{
    return w & PayloadMax;
}

constexpr uint32_t dacWord1(int ch, int32_t code24, bool eop)
{
    return (uint32_t(DownDac1) << 28) | (eop ? 1u << 27 : 0u) | (uint32_t(ch & 7) << 24)
           | (uint32_t(code24) & 0xFFFFF0u);
}
constexpr uint32_t doutWord1(uint32_t bits, bool eop)
{
    return (uint32_t(DownDout1) << 28) | (eop ? 1u << 27 : 0u) | (bits & 0xFFFFFFu);
}
constexpr uint32_t dacHeader2(int ch, bool eop)
{
    return (uint32_t(DownDac2) << 28) | (eop ? 1u << 27 : 0u) | (uint32_t(ch & 7) << 24);
}
constexpr uint32_t doutHeader2(bool eop)
{
    return (uint32_t(DownDout2) << 28) | (eop ? 1u << 27 : 0u);
}
constexpr uint32_t echoWord(int ch, int32_t code24)
{
    return (uint32_t(UpEcho) << 28) | (uint32_t(ch & 7) << 24) | (uint32_t(code24) & 0xFFFFFFu);
}
constexpr uint32_t dinWord(uint32_t select, uint32_t samples)
{
    return (uint32_t(UpDin) << 28) | ((select & 3u) << 24) | (samples & 0xFFFFFFu);
}

// ---- Doubles and texts in payloads ------------------------------------------------------------
void putDouble(std::vector<uint32_t> &out, double v);
double getDouble(const uint32_t *w);
uint32_t floatBits(float v);
float bitsFloat(uint32_t w);

// ---- Ranges, codes and calibration ------------------------------------------------------------
constexpr int32_t Code24Min = -8388608;
constexpr int32_t Code24Max = 8388607;

// Number of output ranges of a modification (1: 2, 2: 1, other: 0).
int rangeCount(int modification);
// Limits in volts; false for a range the modification does not offer.
bool rangeLimits(int modification, int range, double &minV, double &maxV);
// Ideal 24-bit code of a voltage (the midpoint of the range is code 0), clamped. Inline: it runs
// once per sample when a cycle or a stream block is converted.
inline int32_t voltsToCode24(double volts, double minV, double maxV)
{
    const double mid = (maxV + minV) / 2.0;
    const double half = (maxV - minV) / 2.0;
    const double code = std::floor((volts - mid) / half * 8388608.0 + 0.5);
    if (!(code > double(Code24Min))) // also catches NaN
        return Code24Min;
    if (code > double(Code24Max))
        return Code24Max;
    return int32_t(code);
}
// Ideal voltage of a 24-bit code.
double code24ToVolts(int32_t code, double minV, double maxV);
// Keeps the upper 20 bits of a 24-bit code, rounding to the nearest 20-bit code.
inline int32_t roundTo20(int32_t code24)
{
    // Nearest multiple of 16, staying inside the 24-bit range.
    int64_t c = (int64_t(code24) + 8) & ~int64_t(15);
    if (c > Code24Max)
        c = Code24Max & ~15;
    return int32_t(c);
}

// ---- Rates and phases ---------------------------------------------------------------------------
constexpr double ClockHz = 18432000.0;
constexpr uint32_t DividerMin = 96;
constexpr uint32_t DividerMax = 512;
// The divider whose rate is nearest to freqHz (freqHz > 0, finite).
uint32_t dividerForFreq(double freqHz);
// Phase in turns as a 32-bit phase accumulator value (one turn = 2^32).
uint32_t turnsToAcc(double turns);
double accToTurns(uint32_t acc);

// ---- Configuration block -------------------------------------------------------------------
// The module's configuration as carried by CmdConfigure and CmdGetConfig (a copy of the API's
// TVKM58_CONFIG plus the correction block, independent of the API header).
struct ChannelConfig
{
    uint8_t enabled = 0;
    uint8_t range = 0;
    uint8_t source = 0;
    double amplitude = 0.0;
    double offset = 0.0;
};
struct ArithConfig
{
    double phase = 0.0;     // turns
    double phaseStep = 0.0; // turns per point
};
struct Correction
{
    uint8_t enable = 0; // 1: these values; 0: the module's factory values
    double fd0 = 192000.0;
    double f0 = 10000.0;
    double k[DacChannels] = {0.16, 0.16, 0.16, 0.16, 0.16, 0.16, 0.16, 0.16};
};
struct ModuleConfig
{
    ChannelConfig ch[DacChannels];
    ArithConfig arith[ArithGens];
    uint8_t mode = 0;
    uint8_t dataFormat = 2;
    uint32_t flags = 0;
    uint8_t inMode = 0;
    uint8_t echoChannel = 0;
    uint8_t inSelect = 0;
    uint8_t divPower = 0;
    uint8_t syncMode = 0;
    uint8_t slaveEdge = 0;
    uint16_t divider = DividerMin;
    Correction correction;
};
constexpr uint32_t ConfigWords = 8 * 5 + 4 * 4 + 4 + 21;
std::vector<uint32_t> encodeConfig(const ModuleConfig &cfg);
bool decodeConfig(const uint32_t *w, uint32_t n, ModuleConfig &cfg);

// Checks a configuration against a module of this modification and channel count; returns 0 or a
// negative vkm58api status (the codes are repeated here so that vkmd needs no API header).
int validateConfig(const ModuleConfig &cfg, int modification, int dacChCnt);

// Status codes of the module catalogue used by the module itself in replies and events.
enum Status : int32_t {
    StOk = 0,
    StArithSrc = -10202,
    StChannel = -10203,
    StRange = -10204,
    StFreq = -10205,
    StDataFormat = -10206,
    StSignalParams = -10208,
    StInStream = -10209,
    StSyncStart = -10210,
    StProtocol = -10212,
    StPageOverflow = -10214,
    StMode = -10216,
    StCorrection = -10217,
    StInvalidParam = -10218,
    StRunning = -10221
};

// Status payload (UpStatus, and the reply to CmdGetStatus after its status word).
enum StatusFlag : uint32_t {
    StatusRunning = 1u << 0,
    StatusStreaming = 1u << 1,
    StatusWaitingStart = 1u << 2
};
struct ModuleStatus
{
    uint32_t flags = 0;
    uint32_t fifoFill = 0;
    uint32_t underflows = 0;
    uint32_t inStreamOverflows = 0;
    uint64_t pointsPlayed = 0;
    uint64_t consumed = 0; // data words the module took since its client opened the channel
};
constexpr uint32_t StatusWords = 8;
std::vector<uint32_t> encodeStatus(const ModuleStatus &st);
bool decodeStatus(const uint32_t *w, uint32_t n, ModuleStatus &st);

} // namespace vkm58wire
