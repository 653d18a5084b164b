/*
 * Packs the 12-byte frame header into a buffer and reads it back, little-endian on any host: magic
 * at offset 0, type at 2, request id at 4, payload length at 8.
 */
#include "platform/wire/WireFormat.h"

namespace vkmwire {

namespace {
void put16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint16_t get16(const uint8_t *p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t get32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

void encodeHeader(const FrameHeader &header, uint8_t *out)
{
    put16(out, header.magic);
    put16(out + 2, header.type);
    put32(out + 4, header.requestId);
    put32(out + 8, header.length);
}

// Takes the fields as they are; nothing here checks the magic or the length, and in must hold
// kHeaderSize bytes.
FrameHeader decodeHeader(const uint8_t *in)
{
    FrameHeader h;
    h.magic = get16(in);
    h.type = get16(in + 2);
    h.requestId = get32(in + 4);
    h.length = get32(in + 8);
    return h;
}

} // namespace vkmwire
