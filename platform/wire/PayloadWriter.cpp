/*
 * Appends integers to the caller's vector least significant byte first, so the bytes are the same
 * on any host; u64 goes as two u32 halves, low half first.
 */
#include "platform/wire/PayloadWriter.h"

#include <cstring>

namespace vkmwire {

void PayloadWriter::u16(uint16_t v)
{
    m_out.push_back(uint8_t(v));
    m_out.push_back(uint8_t(v >> 8));
}

void PayloadWriter::u32(uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    m_out.insert(m_out.end(), b, b + 4);
}

void PayloadWriter::u64(uint64_t v)
{
    u32(uint32_t(v));
    u32(uint32_t(v >> 32));
}

void PayloadWriter::bytes(const void *data, size_t n)
{
    const auto *p = static_cast<const uint8_t *>(data);
    m_out.insert(m_out.end(), p, p + n);
}

void PayloadWriter::fixedText(const char *text, size_t size)
{
    const size_t start = m_out.size();
    m_out.resize(start + size, 0);
    // resize has already zero-filled the field, so copying at most size - 1 bytes always leaves a
    // NUL: a 20-character text in a 16-byte field keeps 15 characters.
    if (text && size > 0)
        std::memcpy(m_out.data() + start, text, strnlen(text, size - 1));
}

void PayloadWriter::text(const std::string &text)
{
    u32(uint32_t(text.size()));
    bytes(text.data(), text.size());
}

void PayloadWriter::words(const uint32_t *words, size_t n)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    bytes(words, n * sizeof(uint32_t));
#else
    for (size_t i = 0; i < n; ++i)
        u32(words[i]);
#endif
}

} // namespace vkmwire
