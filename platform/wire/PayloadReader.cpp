/*
 * Every read checks for room through take(), which fails once fewer bytes remain than asked and,
 * through m_ok, keeps failing afterwards; a failed read does not advance m_pos.
 */
#include "platform/wire/PayloadReader.h"

#include <cstring>

namespace vkmwire {

bool PayloadReader::take(size_t n)
{
    if (!m_ok || m_size - m_pos < n) {
        m_ok = false;
        return false;
    }
    return true;
}

uint8_t PayloadReader::u8()
{
    if (!take(1))
        return 0;
    return m_data[m_pos++];
}

uint16_t PayloadReader::u16()
{
    if (!take(2))
        return 0;
    const uint8_t *p = m_data + m_pos;
    m_pos += 2;
    // Little-endian: the bytes 0x34 0x12 give 0x1234.
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t PayloadReader::u32()
{
    if (!take(4))
        return 0;
    const uint8_t *p = m_data + m_pos;
    m_pos += 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t PayloadReader::u64()
{
    // The low half comes first; after a failed first half the second fails too, giving 0.
    const uint64_t low = u32();
    const uint64_t high = u32();
    return low | high << 32;
}

void PayloadReader::fixedText(char *out, size_t size)
{
    if (size == 0)
        return;
    if (!take(size)) {
        out[0] = '\0';
        return;
    }
    std::memcpy(out, m_data + m_pos, size);
    // The last byte is overwritten with NUL, so a 16-byte field carries at most 15 characters.
    out[size - 1] = '\0';
    m_pos += size;
}

std::string PayloadReader::text(size_t maxSize)
{
    const uint32_t n = u32();
    // A length above maxSize fails even when that many bytes are present.
    if (n > maxSize) {
        m_ok = false;
        return {};
    }
    if (!take(n))
        return {};
    std::string s(reinterpret_cast<const char *>(m_data + m_pos), n);
    m_pos += n;
    return s;
}

void PayloadReader::words(uint32_t *out, size_t n)
{
    // An n larger than the payload size fails early, which keeps n * 4 within four times that
    // size.
    if (n > m_size || !take(n * sizeof(uint32_t))) {
        m_ok = false;
        return;
    }
    // No words (a receive of 0 words into a null buffer, which the API allows): memcpy's
    // pointers must not be null even then.
    if (n == 0)
        return;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // On a little-endian host the wire order is the memory order, so one copy replaces per-word
    // decoding.
    std::memcpy(out, m_data + m_pos, n * sizeof(uint32_t));
    m_pos += n * sizeof(uint32_t);
#else
    for (size_t i = 0; i < n; ++i)
        out[i] = u32();
#endif
}

const uint8_t *PayloadReader::raw(size_t n)
{
    if (!take(n))
        return nullptr;
    const uint8_t *p = m_data + m_pos;
    m_pos += n;
    return p;
}

} // namespace vkmwire
