#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vkmd {

// The crate simulation's view of the client connection that holds a module channel.
// Thread rule: loop thread only.
class ClientLink
{
public:
    virtual ~ClientLink() = default;

    // Starts a reply frame (type with the reply bit, the request's id, its status) in the output
    // buffer and returns the buffer, to which the caller appends the rest of the payload before
    // endReply(). No other reply may start in between.
    virtual std::vector<uint8_t> &beginReply(uint16_t type, uint32_t id, int32_t status) = 0;
    virtual void endReply() = 0;
    // Sends a notice with the reason (a VKM_ERR_* code) and closes the connection soon; the
    // channel is released before this returns.
    virtual void closeWithNotice(int32_t reason) = 0;
    virtual std::string peerName() const = 0;
    // A send request ended with `words` of its words not taken: over a throttled link the
    // client never sent them, so the link is free that much earlier.
    virtual void sendWordsUnsent(size_t words) { (void)words; }
};

} // namespace vkmd
