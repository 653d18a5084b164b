// What changes a crate: its configuration and its synchronization marks (RequestHandlers.h).

#include "platform/vkmd/RequestHandlers.h"
#include "platform/vkmd/SimCrate.h"
#include "platform/wire/PayloadReader.h"

namespace vkmd::handlers {

using vkmwire::FrameHeader;
using vkmwire::MsgType;
using vkmwire::PayloadReader;

// Reads exactly seven u16 values in payload order and passes them to configure, whose result
// becomes the reply status.
bool crateConfig(const RequestScope &s, const FrameHeader &h, const uint8_t *payload, std::string &)
{
    PayloadReader r(payload, h.length);
    uint16_t values[7];
    for (uint16_t &v : values)
        v = r.u16();
    replyStatus(s.client, h.type, h.requestId, s.crate->configure(values));
    return true;
}

// Serves two message types: MakeStartMark goes to makeStartMark, and any other type routed here
// goes to startSecondMark, both with the u32 mode.
bool mark(const RequestScope &s, const FrameHeader &h, const uint8_t *payload, std::string &)
{
    PayloadReader r(payload, h.length);
    const uint32_t mode = r.u32();
    const int status = h.type == static_cast<uint16_t>(MsgType::MakeStartMark)
                           ? s.crate->makeStartMark(mode)
                           : s.crate->startSecondMark(mode);
    replyStatus(s.client, h.type, h.requestId, status);
    return true;
}

// Takes no payload; only the crate's result is sent back.
bool stopSecondMark(const RequestScope &s, const FrameHeader &h, const uint8_t *, std::string &)
{
    replyStatus(s.client, h.type, h.requestId, s.crate->stopSecondMark());
    return true;
}

} // namespace vkmd::handlers
