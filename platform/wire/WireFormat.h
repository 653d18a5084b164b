#pragma once

#include <cstddef>
#include <cstdint>

// The wire format shared by the crate API (client) and the crate server vkmd. Described for
// people in docs/vkmd-protocol.md; the two must change together.
namespace vkmwire {

// Protocol version carried in the handshake. A server accepts clients of its own major version
// only; a higher minor version adds message types, which older peers answer with
// VKM_ERR_NOT_SUPPORTED instead of closing the connection.
constexpr uint16_t kProtocolMajor = 1;
constexpr uint16_t kProtocolMinor = 1; // 1: RecvReady

// Every frame starts with this header, all integers little-endian:
//   u16 magic, u16 type, u32 request id, u32 payload length in bytes.
constexpr uint16_t kMagic = 0x4B56; // "VK" on the wire
constexpr size_t kHeaderSize = 12;
// Largest payload either side sends or accepts; a larger announced length is a malformed frame.
constexpr uint32_t kMaxPayload = 1u << 20;
// Words of one SEND request or RECV reply; the client splits larger calls.
constexpr uint32_t kMaxWordsPerFrame = 65536;
// Bytes of one text in a control request or reply.
constexpr uint32_t kMaxTextSize = 256 * 1024;
// Arguments of one control request.
constexpr uint32_t kMaxControlArgs = 64;
// A connection must complete the handshake within this time.
constexpr int kHelloTimeoutMs = 5000;

// Replies carry the request's type with this bit set and the request's id, and their payload
// begins with an i32 status (0 or a VKM_ERR_* code).
constexpr uint16_t kReplyBit = 0x8000;

enum class MsgType : uint16_t {
    Hello = 0x0001,            // u16 major, u16 minor, u8 kind, u8 iface, u16 slot, char[16] serial
                               // -> u16 major, u16 minor, u32 server version, u32 server flags
    GetServerVersion = 0x0002, // -> u32 version
    SetParam = 0x0003,         // u32 id, u32 size, size bytes (size <= 64)
    GetCrates = 0x0004,        // -> u32 n (<= 16), n x char[16]
    GetCratesEx = 0x0005,      // u32 max, u32 flags -> u32 found, u32 n, n x (char[16], u8, u8)
    GetCrateInfo = 0x0006,     // -> u8 type, u8 iface
    GetCrateDescr = 0x0007,    // u8 iface, char[16] serial -> description record
    GetCrateStat = 0x0008,     // u8 iface, char[16] serial -> crate statistics record
    GetModuleStat = 0x0009,    // u8 iface, char[16] serial, u16 slot -> module statistics record
    GetCrateModules = 0x000A,  // -> 16 x u16
    CrateConfig = 0x000B,      // 7 x u16
    MakeStartMark = 0x000C,    // u32 mode
    StartSecondMark = 0x000D,  // u32 mode
    StopSecondMark = 0x000E,   //
    Send = 0x0010,             // u32 tout ms, u32 n, n x u32 -> u32 accepted
    Recv = 0x0011,             // u32 tout ms, u32 max, u32 flags -> u32 n, u32 flags, n x u32
                               // words, [n x u32 marks when flags bit 0]
    RecvReady = 0x0012,        // u32 tout ms, u32 max, u32 flags, u32 gather ms -> as Recv
    Control = 0x0020,          // u32 argc, argc x text -> text (text = u32 length, bytes)
    Notice = 0x00F0            // server to client, id 0, no reply: i32 status, then it closes
};

constexpr uint32_t kRecvWantMarks = 1u;

// Connection kinds of the handshake.
enum class ConnKind : uint8_t {
    Service = 0, // server control
    Crate = 1,   // crate control (serial, iface)
    Module = 2,  // module channel (serial, iface, slot)
    Admin = 3    // vkmd-ctl
};

// Server flags of the handshake reply.
constexpr uint32_t kServerSimulated = 1u; // crates and modules are simulated

struct FrameHeader
{
    uint16_t magic = kMagic;
    uint16_t type = 0;
    uint32_t requestId = 0;
    uint32_t length = 0;
};

void encodeHeader(const FrameHeader &header, uint8_t *out);
FrameHeader decodeHeader(const uint8_t *in);

constexpr uint16_t replyType(MsgType request)
{
    return static_cast<uint16_t>(static_cast<uint16_t>(request) | kReplyBit);
}

} // namespace vkmwire
