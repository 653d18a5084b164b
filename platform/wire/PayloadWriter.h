#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vkmwire {

// Appends little-endian fields to a byte buffer (a frame payload, or a whole frame when the
// caller reserved the header first).
class PayloadWriter
{
public:
    explicit PayloadWriter(std::vector<uint8_t> &out)
        : m_out(out)
    {}

    void u8(uint8_t v) { m_out.push_back(v); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void u64(uint64_t v);
    void bytes(const void *data, size_t n);
    // A fixed-size text field: the text cut to size - 1 bytes, then NUL padding.
    void fixedText(const char *text, size_t size);
    // A variable text: u32 length, then the bytes.
    void text(const std::string &text);
    void words(const uint32_t *words, size_t n);

private:
    std::vector<uint8_t> &m_out;
};

} // namespace vkmwire
