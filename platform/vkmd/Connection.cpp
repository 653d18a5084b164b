#include "platform/vkmd/Connection.h"

#include "platform/vkmapi/vkmapi.h"
#include "platform/vkmd/ControlCommands.h"
#include "platform/vkmd/IoBudget.h"
#include "platform/vkmd/RateLimitedLog.h"
#include "platform/vkmd/RequestTable.h"
#include "platform/vkmd/ServerLog.h"
#include "platform/vkmd/SimCrate.h"
#include "platform/vkmd/SimSlot.h"
#include "platform/vkmd/Simulation.h"
#include "platform/wire/ErrorText.h"
#include "platform/wire/PayloadReader.h"
#include "platform/wire/PayloadWriter.h"
#include "platform/wire/RecordCodec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vkmd {

using vkmwire::ConnKind;
using vkmwire::MsgType;
using vkmwire::PayloadReader;
using vkmwire::PayloadWriter;

namespace {
// Reads take what the frame at the front still needs and more while a client keeps them full,
// within these bounds: a client that sends little never makes the server hold a large buffer.
constexpr size_t kMinRead = 16 * 1024;
constexpr size_t kMaxRead = 256 * 1024;
// Served in one turn of the loop before it turns to other clients: a module channel's holder
// (a stream's sends and receives, a cycle load) more than the others.
constexpr int kReadsPerTurn = 4;
constexpr int kFramesPerTurn = 64;
constexpr int kControlReadsPerTurn = 1;
constexpr int kControlFramesPerTurn = 8;
// Buffers kept for the next request and reply; a module channel's holder keeps larger ones
// (a stream reuses them), any other connection gives them back when they are empty.
constexpr size_t kKeepModuleBuffer = 1u << 20;
// Socket send buffer of every connection but a module channel (the kernel doubles it).
constexpr size_t kControlSocketBuffer = 64 * 1024;
constexpr auto kCloseGrace = std::chrono::seconds(1);

const char *kindName(ConnKind kind)
{
    switch (kind) {
    case ConnKind::Service:
        return "server control";
    case ConnKind::Crate:
        return "crate control";
    case ConnKind::Module:
        return "module channel";
    case ConnKind::Admin:
        return "vkmd-ctl";
    }
    return "?";
}
} // namespace

Connection::Connection(int fd, int epollFd, std::string peer, uint32_t peerAddr, bool loopbackPeer,
                       const ConnectionContext &context)
    : m_fd(fd)
    , m_epollFd(epollFd)
    , m_peer(std::move(peer))
    , m_peerAddr(peerAddr)
    , m_loopbackPeer(loopbackPeer)
    , m_sim(context.sim)
    , m_control(context.control)
    , m_budget(context.budget)
    , m_memoryTrouble(context.memoryTrouble)
    , m_helloDeadline(Clock::now() + std::chrono::milliseconds(vkmwire::kHelloTimeoutMs))
    , m_lastRequest(Clock::now())
    , m_link(m_sim.settings().linkBytesPerSec, m_sim.settings().linkLatencyMs)
{
    updateInterest();
}

Connection::~Connection()
{
    release();
    m_budget.update(m_counted, 0);
    ::close(m_fd);
}

size_t Connection::heldBytes() const
{
    return m_out.capacity() + m_decoder.capacity() + m_linkQueue.heldBytes();
}

void Connection::release()
{
    if (m_slot) {
        ServerLog::write(LogLevel::Info, "client " + m_peer + " released crate "
                                             + m_slot->crateSerial() + " slot "
                                             + std::to_string(m_slot->slot()));
        m_slot->detach();
        m_slot = nullptr;
    }
}

bool Connection::heldBack() const
{
    return m_budget.tight() && !holdsModule() && (pendingOutput() > 0 || !m_linkQueue.empty());
}

bool Connection::takingRequests() const
{
    return !m_closing && !m_writeError && pendingOutput() < kMaxPendingOutput
           && m_linkQueue.heldBytes() < kMaxQueuedInput && !heldBack();
}

bool Connection::readAllowed() const
{
    return takingRequests() && m_decoder.missing() > 0;
}

bool Connection::hasBacklog() const
{
    return takingRequests() && m_decoder.buffered() > 0 && m_decoder.missing() == 0;
}

bool Connection::hasWaitingRequests() const
{
    return !m_linkQueue.empty() || (m_slot && m_slot->pendingCount() > 0);
}

void Connection::updateInterest()
{
    // A client that hangs up is noticed even while it is not read (its output at the cap, or
    // held back by the budget), so that what it held is given back at once.
    uint32_t events = EPOLLRDHUP;
    if (readAllowed())
        events |= EPOLLIN;
    if (m_outPos < releasedEnd(Clock::now()) && !m_writeError)
        events |= EPOLLOUT;
    m_budget.update(m_counted, heldBytes());
    if (m_registered && events == m_interest)
        return;
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = m_fd;
    ::epoll_ctl(m_epollFd, m_registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, m_fd, &ev);
    m_registered = true;
    m_interest = events;
}

bool Connection::handleOne(const vkmwire::FrameHeader &h, const uint8_t *payload,
                           std::string &reason, bool &malformed)
{
    std::string error;
    bool ok = true;
    try {
        ok = handleFrame(h, payload, error);
    } catch (const std::bad_alloc &) {
        // Out of memory for this request: a reply begun is withdrawn (nothing of it went out
        // yet) and the client learns why, if even that fits.
        if (m_replyOpen) {
            m_out.resize(m_replyStart);
            m_replyOpen = false;
        }
        m_memoryTrouble.write("client " + m_peer + ": out of memory for a request of type "
                              + std::to_string(h.type));
        try {
            replyStatus(h.type, h.requestId, VKM_ERR_RESOURCES);
        } catch (const std::bad_alloc &) {
            reason = "out of memory";
            return false;
        }
        if (h.type == static_cast<uint16_t>(MsgType::Hello)) {
            release();
            startClosing();
        }
    }
    if (!ok) {
        reason = "malformed frame: " + error;
        malformed = true;
    }
    return ok;
}

bool Connection::dispatch(int &frames, std::string &reason, bool &malformed)
{
    // The cap is checked before every request, not per read: a batch of small requests with
    // large replies (status) would otherwise grow the output far beyond it.
    for (; frames > 0 && takingRequests(); --frames) {
        vkmwire::FrameHeader h;
        const uint8_t *payload = nullptr;
        std::string error;
        const auto res = m_decoder.next(h, payload, error);
        if (res == vkmwire::FrameDecoder::Result::NeedMore)
            break;
        if (res == vkmwire::FrameDecoder::Result::Malformed) {
            reason = "malformed frame: " + error;
            malformed = true;
            return false;
        }
        m_lastRequest = Clock::now();
        if (m_helloDone && m_link.active()) {
            // The request crosses the link first; a send's words trickle in from its first.
            const bool send = h.type == static_cast<uint16_t>(MsgType::Send);
            const size_t bytes = vkmwire::kHeaderSize + h.length;
            const LinkThrottle::Arrival a
                = m_link.inbound(bytes, send ? vkmwire::kHeaderSize + 8 : bytes, Clock::now());
            m_linkQueue.push(a.lead, a.lead, h, payload);
            continue;
        }
        if (!handleOne(h, payload, reason, malformed))
            return false;
    }
    m_decoder.shrink(holdsModule() ? kKeepModuleBuffer : 0);
    if (!handleArrived(Clock::now(), reason, malformed))
        return false;
    if (m_writeError) {
        // The client is gone: no reply can reach it, so none is worked out.
        reason = "write error";
        return false;
    }
    return true;
}

bool Connection::onReadable(std::string &reason, bool &malformed)
{
    malformed = false;
    const bool module = holdsModule();
    int frames = module ? kFramesPerTurn : kControlFramesPerTurn;
    const int reads = module ? kReadsPerTurn : kControlReadsPerTurn;
    if (!dispatch(frames, reason, malformed))
        return false;
    for (int i = 0; i < reads && frames > 0 && readAllowed(); ++i) {
        const size_t want = std::min(std::max(m_decoder.missing(), m_readSize), kMaxRead);
        uint8_t *buf = m_decoder.prepare(want);
        const ssize_t got = ::recv(m_fd, buf, want, MSG_DONTWAIT);
        if (got == 0) {
            reason.clear();
            return false;
        }
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                break;
            reason = std::string("read error: ") + std::strerror(errno);
            return false;
        }
        m_decoder.commit(size_t(got));
        // A client that keeps the reads full (a stream) gets larger ones, one that does not
        // smaller ones again.
        if (size_t(got) == want)
            m_readSize = std::min(want * 2, kMaxRead);
        else if (size_t(got) < want / 4)
            m_readSize = std::max(m_readSize / 2, kMinRead);
        if (!dispatch(frames, reason, malformed))
            return false;
        if (size_t(got) < want)
            break;
    }
    updateInterest();
    return true;
}

bool Connection::handleArrived(Clock::time_point now, std::string &reason, bool &malformed)
{
    // The output cap holds here too: requests that crossed the link wait while it is reached.
    while (!m_linkQueue.empty() && !m_closing && !m_writeError
           && pendingOutput() < kMaxPendingOutput && m_linkQueue.frontDue() <= now) {
        vkmwire::FrameHeader h;
        const uint8_t *payload = m_linkQueue.front(h);
        m_wordsFrom = m_linkQueue.frontWordsFrom();
        const bool ok = handleOne(h, payload, reason, malformed);
        m_wordsFrom = Clock::time_point{};
        m_linkQueue.popFront();
        if (!ok)
            return false;
    }
    return true;
}

bool Connection::onTimer(Clock::time_point now, std::string &reason, bool &malformed)
{
    malformed = false;
    if (!m_link.active())
        return true;
    if (!handleArrived(now, reason, malformed))
        return false;
    flush();
    return !m_writeError;
}

void Connection::sendWordsUnsent(size_t words)
{
    if (m_link.active())
        m_link.unsent(words * 4, Clock::now());
}

size_t Connection::releasedEnd(Clock::time_point now)
{
    while (!m_outReleases.empty() && m_outReleases.front().at <= now)
        m_outReleases.pop_front();
    // Replies are released in order: everything before the first one still on its way.
    return m_outReleases.empty() ? m_out.size() : m_outReleases.front().start;
}

bool Connection::onWritable()
{
    flush();
    return !m_writeError;
}

void Connection::flush()
{
    const size_t end = releasedEnd(Clock::now());
    while (m_outPos < end && !m_writeError) {
        const ssize_t sent
            = ::send(m_fd, m_out.data() + m_outPos, end - m_outPos, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                m_writeError = true;
            break;
        }
        m_outPos += size_t(sent);
    }
    if (m_outPos == m_out.size()) {
        // A client that read everything leaves nothing held but a buffer for the next reply.
        if (m_out.capacity() > (holdsModule() ? kKeepModuleBuffer : 0) && !m_replyOpen)
            std::vector<uint8_t>().swap(m_out);
        else
            m_out.clear();
        m_outPos = 0;
    } else if (m_outPos > (1u << 20) && m_outPos > m_out.size() / 2) {
        m_out.erase(m_out.begin(), m_out.begin() + long(m_outPos));
        for (OutRelease &r : m_outReleases)
            r.start -= m_outPos;
        m_outPos = 0;
    }
    updateInterest();
}

std::vector<uint8_t> &Connection::beginReply(uint16_t type, uint32_t id, int32_t status)
{
    m_replyStart = m_out.size();
    m_out.resize(m_replyStart + vkmwire::kHeaderSize);
    m_replyOpen = true;
    vkmwire::FrameHeader h;
    h.type = type;
    h.requestId = id;
    vkmwire::encodeHeader(h, m_out.data() + m_replyStart);
    PayloadWriter(m_out).i32(status);
    return m_out;
}

void Connection::endReply()
{
    vkmwire::FrameHeader h = vkmwire::decodeHeader(m_out.data() + m_replyStart);
    h.length = uint32_t(m_out.size() - m_replyStart - vkmwire::kHeaderSize);
    vkmwire::encodeHeader(h, m_out.data() + m_replyStart);
    m_replyOpen = false;
    if (m_link.active())
        m_outReleases.push_back(
            OutRelease{m_link.outbound(m_out.size() - m_replyStart, Clock::now()), m_replyStart});
    flush();
}

void Connection::replyStatus(uint16_t requestType, uint32_t id, int32_t status)
{
    vkmd::replyStatus(*this, requestType, id, status);
}

void Connection::startClosing()
{
    m_closing = true;
    m_closeDeadline = Clock::now() + kCloseGrace;
    updateInterest();
}

void Connection::closeWithNotice(int32_t reason)
{
    release();
    beginReply(static_cast<uint16_t>(MsgType::Notice), 0, reason);
    endReply();
    startClosing();
}

bool Connection::readyToClose(Clock::time_point now) const
{
    // A connection that cannot be written to any more goes as well: nothing would close it.
    return m_writeError || (m_closing && (m_outPos == m_out.size() || now >= m_closeDeadline));
}

Connection::Clock::time_point Connection::deadline() const
{
    Clock::time_point t = Clock::time_point::max();
    if (!m_linkQueue.empty() && !m_closing && pendingOutput() < kMaxPendingOutput)
        t = m_linkQueue.frontDue();
    if (!m_outReleases.empty())
        t = std::min(t, m_outReleases.front().at);
    if (m_closing)
        return std::min(t, m_closeDeadline);
    if (!m_helloDone)
        return std::min(t, m_helloDeadline);
    return t;
}

void Connection::limitSocketSendBuffer()
{
    // The kernel would otherwise grow the buffer to megabytes for a peer that does not read,
    // memory that no budget of the server sees; a control connection's replies are small.
    const int bytes = int(kControlSocketBuffer);
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

bool Connection::handleHello(const vkmwire::FrameHeader &h, const uint8_t *payload,
                             std::string &error)
{
    PayloadReader r(payload, h.length);
    const uint16_t major = r.u16();
    r.u16(); // minor: a newer client may know more message types; it learns ours from replies
    const uint8_t kind = r.u8();
    const uint8_t iface = r.u8();
    const uint16_t slotNo = r.u16();
    char serial[VKM_SERIAL_SIZE];
    r.fixedText(serial, sizeof serial);
    if (!r.atEnd() || kind > static_cast<uint8_t>(ConnKind::Admin)) {
        error = "invalid handshake";
        return false;
    }
    m_helloDone = true;
    m_kind = static_cast<ConnKind>(kind);
    if (m_kind != ConnKind::Module)
        limitSocketSendBuffer();

    int status = 0;
    if (major != vkmwire::kProtocolMajor) {
        status = VKM_ERR_VERSION;
    } else if (m_kind == ConnKind::Crate || m_kind == ConnKind::Module) {
        SimCrate *crate = m_sim.crate(serial, iface);
        if (m_sim.refuseOpens())
            status = VKM_ERR_REFUSED;
        else if (!crate || iface > VKM_IFACE_ETHERNET)
            status = VKM_ERR_CRATE_NOT_FOUND;
        else if (!crate->ready())
            status = VKM_ERR_CRATE_STATE;
        else if (m_kind == ConnKind::Module) {
            SimSlot *slot = crate->slot(slotNo);
            if (slotNo < 1 || slotNo > crate->slotCount())
                status = VKM_ERR_SLOT;
            else if (!slot)
                status = VKM_ERR_NO_MODULE;
            else if (slot->holder())
                status = VKM_ERR_BUSY;
            else if (!m_sim.roomForChannel() || !slot->attach(this))
                status = VKM_ERR_RESOURCES;
            else
                m_slot = slot;
        }
        if (status == 0)
            m_crate = crate;
    }

    std::vector<uint8_t> &out = beginReply(vkmwire::replyType(MsgType::Hello), h.requestId, status);
    PayloadWriter w(out);
    w.u16(vkmwire::kProtocolMajor);
    w.u16(vkmwire::kProtocolMinor);
    w.u32(m_sim.version());
    w.u32(vkmwire::kServerSimulated);
    endReply();

    std::string what = std::string(kindName(m_kind));
    if (m_kind == ConnKind::Crate || m_kind == ConnKind::Module)
        what += std::string(" of crate ") + serial;
    if (m_kind == ConnKind::Module)
        what += " slot " + std::to_string(slotNo);
    if (status != 0) {
        ServerLog::write(LogLevel::Info, "client " + m_peer + ": " + what
                                             + " refused: " + vkmwire::errorText(status));
        startClosing();
    } else {
        ServerLog::write(m_kind == ConnKind::Module ? LogLevel::Info : LogLevel::Debug,
                         "client " + m_peer + " opened " + what);
    }
    return true;
}

bool Connection::handleFrame(const vkmwire::FrameHeader &h, const uint8_t *payload,
                             std::string &error)
{
    if ((h.type & vkmwire::kReplyBit) || h.type == static_cast<uint16_t>(MsgType::Notice)) {
        error = "a client sent a reply or notice type";
        return false;
    }
    if (!m_helloDone) {
        if (h.type != static_cast<uint16_t>(MsgType::Hello)) {
            error = "request before the handshake";
            return false;
        }
        return handleHello(h, payload, error);
    }

    if (h.type == static_cast<uint16_t>(MsgType::Hello)) {
        error = "second handshake";
        return false;
    }
    const RequestRule *rule = findRequestRule(h.type);
    if (!rule) {
        // A well-formed request of a newer protocol minor version.
        replyStatus(h.type, h.requestId, VKM_ERR_NOT_SUPPORTED);
        return true;
    }
    if (rule->fixedLength >= 0 ? h.length != uint32_t(rule->fixedLength)
                               : !rule->wellFormed(payload, h.length)) {
        error = "wrong payload length " + std::to_string(h.length) + " for message type "
                + std::to_string(h.type);
        return false;
    }
    if (!channelAllows(rule->channel, m_kind, m_slot)) {
        replyStatus(h.type, h.requestId, VKM_ERR_WRONG_CHANNEL);
        return true;
    }
    const RequestScope scope{
        *this,
        m_sim,
        m_control,
        m_kind,
        m_crate,
        m_slot,
        m_loopbackPeer,
        SimSlot::Trickle{m_wordsFrom, m_link.active() ? m_link.wordsPerSec() : 0.0}};
    return rule->handle(scope, h, payload, error);
}

} // namespace vkmd
