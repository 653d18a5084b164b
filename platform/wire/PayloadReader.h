#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vkmwire {

// Reads little-endian fields from a received payload with bounds checks: a read past the end
// yields zeros and makes ok() false for good, so a parser checks once at the end.
class PayloadReader
{
public:
    PayloadReader(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    {}

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    int32_t i32() { return static_cast<int32_t>(u32()); }
    uint64_t u64();
    // A fixed-size text field into out (size bytes), always NUL-terminated in out.
    void fixedText(char *out, size_t size);
    // A variable text of at most maxSize bytes.
    std::string text(size_t maxSize);
    void words(uint32_t *out, size_t n);
    // Pointer to n raw bytes in the payload (nullptr and not ok when too few remain).
    const uint8_t *raw(size_t n);

    bool ok() const { return m_ok; }
    bool atEnd() const { return m_ok && m_pos == m_size; }
    size_t remaining() const { return m_ok ? m_size - m_pos : 0; }

private:
    bool take(size_t n);

    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
};

} // namespace vkmwire
