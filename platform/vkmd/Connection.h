#pragma once

#include "platform/vkmd/ClientLink.h"
#include "platform/vkmd/LinkQueue.h"
#include "platform/vkmd/LinkThrottle.h"
#include "platform/wire/FrameDecoder.h"
#include "platform/wire/WireFormat.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace vkmd {

class ControlCommands;
class IoBudget;
class RateLimitedLog;
class SimCrate;
class SimSlot;
class Simulation;

// What every connection of a server shares.
struct ConnectionContext
{
    Simulation &sim;
    ControlCommands &control;
    IoBudget &budget;              // replies and requests of all connections together
    RateLimitedLog &memoryTrouble; // requests that found no memory
};

// One client connection of the server: handshake, request dispatch and buffered replies.
// Requests after the handshake go to their handlers by the RequestTable, which says for each
// type the payload's shape and the connections it is for. A malformed frame ends the connection
// (the caller closes it and logs the reason); a request that is well formed but not for this
// kind of connection gets an error reply.
//
// Memory per connection is bounded: requests are taken from the read buffer one at a time and
// none is taken while the replies not yet sent reach kMaxPendingOutput (a client that sends and
// never reads stops being read instead of growing the server); the read buffer grows only to the
// frame being received. All connections together are held to the server's IoBudget: while it is
// tight, a connection that holds replies back or has requests crossing its link takes no more
// (a module channel's holder excepted: its traffic goes first, and its memory is bounded by the
// cap). What a connection holds is counted in the bytes really allocated.
// A connection stops reading while whole requests wait in its buffer (hasBacklog()); the loop
// serves them a bounded number at a time, so one client cannot hold it up.
// Over a throttled link (LinkThrottle) requests wait in m_linkQueue until they have crossed it (a
// send from when its first word arrives: its words come in at the link's speed), and replies
// wait in m_out until they would have reached the client; the loop calls onTimer() at
// deadline().
//
// Thread rule: loop thread only.
class Connection : public ClientLink
{
public:
    using Clock = std::chrono::steady_clock;

    // Output the server holds for a client before it stops reading its requests; one reply
    // more (at most a receive reply of 512 KiB, or a control text of 256 KiB) may go beyond it.
    static constexpr size_t kMaxPendingOutput = 8u << 20;
    // Bytes held for requests still crossing a throttled link before the server stops reading.
    static constexpr size_t kMaxQueuedInput = 1u << 20;

    // peerAddr: IPv4 address of the client in host order.
    Connection(int fd, int epollFd, std::string peer, uint32_t peerAddr, bool loopbackPeer,
               const ConnectionContext &context);
    ~Connection() override;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    int fd() const { return m_fd; }

    // Reads and handles what arrived. false: close now; reason says why, malformed whether the
    // client broke the protocol (as opposed to closing or resetting the connection).
    bool onReadable(std::string &reason, bool &malformed);
    // Writes pending output; false on a write error.
    bool onWritable();
    // Whole requests wait in the read buffer and may be served now: the loop calls onReadable()
    // again without waiting for the socket.
    bool hasBacklog() const;
    // Handles requests and writes replies whose time on a throttled link has come; false: close
    // now (as onReadable).
    bool onTimer(Clock::time_point now, std::string &reason, bool &malformed);

    uint32_t peerAddr() const { return m_peerAddr; }
    // Time of the last request (or of the connect); a module channel's holder is never idle in
    // the sense of eviction (see holdsModule()).
    Clock::time_point lastRequest() const { return m_lastRequest; }
    bool holdsModule() const { return m_slot != nullptr; }
    bool hasWaitingRequests() const;
    // Holds nothing its client would miss if the server closed it: no module channel and no
    // request waiting (its client opens it again by itself).
    bool stateless() const { return !holdsModule() && !hasWaitingRequests(); }
    size_t pendingOutput() const { return m_out.size() - m_outPos; }
    // Bytes this connection holds for its client, as counted in the IoBudget.
    size_t heldBytes() const;
    // Looks again whether the connection may be read (after the IoBudget loosened).
    void refreshInterest() { updateInterest(); }

    // Set after a refused handshake or a notice: the connection closes once its output is out
    // or its closing deadline passed (at once after a write error, closing or not).
    bool closing() const { return m_closing; }
    bool readyToClose(Clock::time_point now) const;
    // Deadline of the handshake or of closing, for the loop's timeout.
    Clock::time_point deadline() const;
    bool helloExpired(Clock::time_point now) const
    {
        return !m_helloDone && now >= m_helloDeadline;
    }

    // ClientLink
    std::vector<uint8_t> &beginReply(uint16_t type, uint32_t id, int32_t status) override;
    void endReply() override;
    void closeWithNotice(int32_t reason) override;
    std::string peerName() const override { return m_peer; }
    void sendWordsUnsent(size_t words) override;

    // Frees the module channel (when held) before the connection goes.
    void release();

private:
    // Hands whole frames of the read buffer to handleFrame while the output is below its cap,
    // at most `frames` of them (counted down). false: close (reason, malformed as for onReadable).
    bool dispatch(int &frames, std::string &reason, bool &malformed);
    // Handles one request, answering VKM_ERR_RESOURCES when memory runs out for it; false:
    // close (reason, malformed as for onReadable).
    bool handleOne(const vkmwire::FrameHeader &h, const uint8_t *payload, std::string &reason,
                   bool &malformed);
    // Not closing, writable, output below its cap, link queue below its bound, and not held back
    // by the IoBudget.
    bool takingRequests() const;
    // Under a tight IoBudget: holds replies its client has not read or requests on the link.
    bool heldBack() const;
    bool readAllowed() const;
    bool handleFrame(const vkmwire::FrameHeader &h, const uint8_t *payload, std::string &error);
    bool handleHello(const vkmwire::FrameHeader &h, const uint8_t *payload, std::string &error);
    void replyStatus(uint16_t requestType, uint32_t id, int32_t status);
    // Replies a control client does not read wait in the server, where the IoBudget counts
    // them, not in the kernel.
    void limitSocketSendBuffer();
    void startClosing();
    void updateInterest();
    void flush();
    // Handles queued requests that have crossed the link; false on a malformed one.
    bool handleArrived(Clock::time_point now, std::string &reason, bool &malformed);
    // End of the output that may be written now (all of it without a throttled link).
    size_t releasedEnd(Clock::time_point now);

    const int m_fd;
    const int m_epollFd;
    const std::string m_peer;
    const uint32_t m_peerAddr;
    const bool m_loopbackPeer;
    Simulation &m_sim;
    ControlCommands &m_control;
    IoBudget &m_budget;
    RateLimitedLog &m_memoryTrouble;
    size_t m_counted = 0; // heldBytes() as last told to m_budget

    bool m_helloDone = false;
    Clock::time_point m_helloDeadline;
    vkmwire::ConnKind m_kind = vkmwire::ConnKind::Service;
    SimCrate *m_crate = nullptr; // crate and module connections
    SimSlot *m_slot = nullptr;   // module connection holding this slot

    vkmwire::FrameDecoder m_decoder;
    size_t m_readSize = 16 * 1024; // bytes a read asks for at least; adapts to the client
    std::vector<uint8_t> m_out;
    size_t m_outPos = 0;      // bytes of m_out already written
    size_t m_replyStart = 0;  // start of the reply begun by beginReply
    bool m_replyOpen = false; // beginReply without its endReply yet
    Clock::time_point m_lastRequest;
    bool m_writeError = false;
    bool m_closing = false;
    Clock::time_point m_closeDeadline;
    bool m_registered = false; // m_fd is in the epoll set
    uint32_t m_interest = 0;   // epoll events registered

    LinkThrottle m_link;
    LinkQueue m_linkQueue;
    Clock::time_point m_wordsFrom{}; // first word's arrival of the send being handled
    struct OutRelease
    {
        Clock::time_point at; // reaches the client then
        size_t start;         // offset of the reply in m_out
    };
    std::deque<OutRelease> m_outReleases;
};

} // namespace vkmd
