#pragma once

#include "platform/wire/WireFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vkmwire {

// Cuts a received byte stream into frames. The caller reads from its socket into prepare() and
// reports the byte count with commit(); next() then yields whole frames. A header with a wrong
// magic or an announced payload above kMaxPayload is malformed: the stream cannot be trusted
// after it and the connection has to be closed. Not thread-safe: one reader at a time.
class FrameDecoder
{
public:
    enum class Result { NeedMore, Frame, Malformed };

    // At least n writable bytes at the returned address. Invalidates earlier payload pointers.
    uint8_t *prepare(size_t n);
    void commit(size_t n) { m_end += n; }

    // On Frame, header and payload (header.length bytes) stay valid until the next prepare().
    Result next(FrameHeader &header, const uint8_t *&payload, std::string &error);

    size_t buffered() const { return m_end - m_start; }
    // Bytes the buffer holds allocated.
    size_t capacity() const { return m_buf.capacity(); }
    // Bytes still to receive before the frame at the front is whole (a header counts when none
    // is there yet); 0 when next() has a frame (or a malformed header) to hand out.
    size_t missing() const;
    // Gives the buffer back when nothing is buffered and it grew beyond keep bytes (one large
    // frame must not keep its memory for the rest of the connection).
    void shrink(size_t keep);

private:
    std::vector<uint8_t> m_buf;
    size_t m_start = 0; // first byte not yet handed out
    size_t m_end = 0;   // end of the received bytes
};

} // namespace vkmwire
