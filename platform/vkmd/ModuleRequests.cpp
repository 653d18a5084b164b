// A module channel's words: sends and receives, answered when the module has taken or produced
// them (RequestHandlers.h).

#include "platform/vkmd/RequestHandlers.h"
#include "platform/vkmd/SimSlot.h"
#include "platform/wire/PayloadReader.h"

namespace vkmd::handlers {

using vkmwire::FrameHeader;
using vkmwire::MsgType;
using vkmwire::PayloadReader;

namespace {
// A client that keeps more requests waiting than any of its threads could is hostile.
bool roomForOneMore(const SimSlot &slot, std::string &error)
{
    // Requests still waiting in the slot count against kMaxPending; at that count a new send or
    // receive is refused, with error set and false returned.
    if (slot.pendingCount() < SimSlot::kMaxPending)
        return true;
    error = "more than " + std::to_string(SimSlot::kMaxPending) + " requests pending";
    return false;
}

bool recvShapeOf(const uint8_t *payload, uint32_t length, bool ready)
{
    PayloadReader r(payload, length);
    r.u32();
    // Field order is timeout, max words, flags, and the gather time only for RecvReady; the reader
    // must end right after the last field, and max must stay within kMaxWordsPerFrame.
    const uint32_t max = r.u32();
    r.u32();
    if (ready)
        r.u32();
    return r.atEnd() && max <= vkmwire::kMaxWordsPerFrame;
}
} // namespace

bool sendShape(const uint8_t *payload, uint32_t length)
{
    PayloadReader r(payload, length);
    r.u32();
    const uint32_t n = r.u32();
    // The payload is timeout, count n, then exactly n words: e.g. n = 3 needs 12 bytes after the
    // two fields, 20 bytes in all.
    return r.ok() && n <= vkmwire::kMaxWordsPerFrame && r.remaining() == size_t(n) * 4;
}

bool recvShape(const uint8_t *payload, uint32_t length)
{
    return recvShapeOf(payload, length, false);
}

bool recvReadyShape(const uint8_t *payload, uint32_t length)
{
    return recvShapeOf(payload, length, true);
}

bool send(const RequestScope &s, const FrameHeader &h, const uint8_t *payload, std::string &error)
{
    if (!roomForOneMore(*s.slot, error))
        return false;
    PayloadReader r(payload, h.length);
    const uint32_t tout = r.u32();
    const uint32_t n = r.u32();
    // The words go to the slot with the request id, timeout and the scope's trickle flag; the
    // reply comes once the module has taken them.
    s.slot->onSend(h.requestId, tout, r.raw(size_t(n) * 4), n, s.trickle);
    return true;
}

bool recv(const RequestScope &s, const FrameHeader &h, const uint8_t *payload, std::string &error)
{
    if (!roomForOneMore(*s.slot, error))
        return false;
    const bool ready = h.type == static_cast<uint16_t>(MsgType::RecvReady);
    PayloadReader r(payload, h.length);
    const uint32_t tout = r.u32();
    const uint32_t max = r.u32();
    const uint32_t flags = r.u32();
    // A plain receive carries no gather time and passes 0.
    const uint32_t gatherMs = ready ? r.u32() : 0;
    s.slot->onRecv(h.requestId, tout, max, (flags & vkmwire::kRecvWantMarks) != 0, ready, gatherMs);
    return true;
}

} // namespace vkmd::handlers
