/*
 * Keeps received bytes in one vector between m_start and m_end: prepare() makes room after m_end,
 * commit() advances it, and next() hands out frames from m_start without copying.
 */
#include "platform/wire/FrameDecoder.h"

#include <cstring>

namespace vkmwire {

uint8_t *FrameDecoder::prepare(size_t n)
{
    // Once everything is handed out, both indices return to 0 and the buffer is reused from its
    // front.
    if (m_start == m_end) {
        m_start = 0;
        m_end = 0;
    } else if (m_start > 0 && m_buf.size() - m_end < n) {
        std::memmove(m_buf.data(), m_buf.data() + m_start, m_end - m_start);
        m_end -= m_start;
        m_start = 0;
    }
    if (m_buf.size() - m_end < n)
        m_buf.resize(m_end + n);
    return m_buf.data() + m_end;
}

size_t FrameDecoder::missing() const
{
    const size_t have = m_end - m_start;
    if (have < kHeaderSize)
        return kHeaderSize - have;
    const FrameHeader h = decodeHeader(m_buf.data() + m_start);
    // A bad header yields 0 so that next() is called and reports it.
    if (h.magic != kMagic || h.length > kMaxPayload)
        return 0;
    const size_t whole = kHeaderSize + h.length;
    return have < whole ? whole - have : 0;
}

void FrameDecoder::shrink(size_t keep)
{
    if (m_start == m_end && m_buf.size() > keep) {
        // Swapping with an empty vector releases the memory, which clear() would keep.
        std::vector<uint8_t>().swap(m_buf);
        m_start = 0;
        m_end = 0;
    }
}

FrameDecoder::Result FrameDecoder::next(FrameHeader &header, const uint8_t *&payload,
                                        std::string &error)
{
    if (m_end - m_start < kHeaderSize)
        return Result::NeedMore;
    header = decodeHeader(m_buf.data() + m_start);
    if (header.magic != kMagic) {
        error = "bad frame magic";
        return Result::Malformed;
    }
    if (header.length > kMaxPayload) {
        error = "frame payload of " + std::to_string(header.length) + " bytes exceeds the limit";
        return Result::Malformed;
    }
    if (m_end - m_start < kHeaderSize + header.length)
        return Result::NeedMore;
    payload = m_buf.data() + m_start + kHeaderSize;
    m_start += kHeaderSize + header.length;
    return Result::Frame;
}

} // namespace vkmwire
