/*
 * Client side of one TCP connection to the crate server. open() connects a non-blocking socket and
 * sends a Hello frame, both within one deadline, and accepts the server only if its protocol major
 * matches. Every later call registers an id, writes one frame under the writer role, then waits
 * for the reply with that id. A waiting thread that finds no reader takes the reader role, decodes
 * incoming frames and files them in m_replies for any still-waiting id. The first failure is
 * stored once in m_broken and shuts the socket down, so every waiting and later call returns that
 * status.
 */
#include "platform/vkmapi/VkmConnection.h"

#include "platform/vkmapi/vkmapi.h"
#include "platform/wire/PayloadReader.h"
#include "platform/wire/PayloadWriter.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace vkmapi {

namespace {
// Space reserved in the decoder for each recv(); one read may carry several frames, and readOnce()
// decodes all of them.
constexpr size_t kReadChunk = 256 * 1024;
// A receiving loop that leaves the reader role with its answer comes back within microseconds
// (milliseconds on a loaded machine); the others wait this long for it before they read
// themselves, and look this often whether it has left.
constexpr auto kReaderAway = std::chrono::milliseconds(20);
// Followers sleep at most this long while another thread holds the reader role; while it is away
// they sleep until m_readerAwayUntil instead.
constexpr auto kReaderCheck = std::chrono::milliseconds(50);

// Milliseconds until the deadline for poll(): 0 when passed, rounded up so that a wait never
// ends before the deadline.
int pollMs(Clock::time_point deadline)
{
    // Example: 2.4 ms left is truncated to 2 and then raised to 3, so poll() never wakes before
    // the deadline. The one-hour cap keeps the value inside an int.
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
    return int(std::min<long long>(ms, 1000LL * 3600));
}

// Returns 1 when the socket is ready, or when poll() timed out early under the one-hour cap (the
// caller then just retries its send or recv). Returns 0 once the deadline has passed and -1 on a
// poll error. After EINTR the timeout is recomputed from the deadline.
int waitFd(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, pollMs(deadline));
        if (r > 0)
            return 1;
        if (r == 0)
            return Clock::now() >= deadline ? 0 : 1;
        if (errno != EINTR)
            return -1;
    }
}

// Hello payload, in this order: protocol major and minor, connection kind, iface, slot, and the
// serial as a fixed field of VKM_SERIAL_SIZE bytes.
std::vector<uint8_t> helloParams(const VkmConnection::Target &t)
{
    std::vector<uint8_t> p;
    vkmwire::PayloadWriter w(p);
    w.u16(vkmwire::kProtocolMajor);
    w.u16(vkmwire::kProtocolMinor);
    w.u8(static_cast<uint8_t>(t.kind));
    w.u8(t.iface);
    w.u16(t.slot);
    w.fixedText(t.serial, VKM_SERIAL_SIZE);
    return p;
}
} // namespace

// Takes ownership of fd; only the destructor closes it.
VkmConnection::VkmConnection(int fd, vkmwire::ConnKind kind)
    : m_fd(fd)
    , m_kind(kind)
{}

VkmConnection::~VkmConnection()
{
    ::close(m_fd);
}

int VkmConnection::open(const Target &target, uint32_t toutMs, std::unique_ptr<VkmConnection> &out)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(toutMs);
    // Non-blocking, so connect() returns EINPROGRESS and its wait can be bounded by the deadline
    // shared with the handshake.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return VKM_ERR_RESOURCES;
    // Sends small request frames at once instead of holding them back; a failure here is ignored.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(target.port);
    sa.sin_addr.s_addr = htonl(target.addr);
    // An immediate success skips the wait; EINPROGRESS means the result arrives later.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
        if (errno != EINPROGRESS) {
            ::close(fd);
            return VKM_ERR_CONNECT;
        }
        // Writability only says the connect attempt ended; SO_ERROR tells success from failure.
        const int w = waitFd(fd, POLLOUT, deadline);
        if (w <= 0) {
            ::close(fd);
            return w == 0 ? VKM_ERR_CONNECT_TIMEOUT : VKM_ERR_CONNECT;
        }
        int soError = 0;
        socklen_t len = sizeof soError;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 || soError != 0) {
            ::close(fd);
            return VKM_ERR_CONNECT;
        }
    }

    // From here the object owns fd, so every early return closes it through the destructor.
    std::unique_ptr<VkmConnection> conn(new VkmConnection(fd, target.kind));
    std::vector<uint8_t> reply;
    const int status = conn->transact(static_cast<uint16_t>(vkmwire::MsgType::Hello),
                                      helloParams(target), nullptr, 0, reply, deadline, deadline);
    // A connection lost during the handshake is reported as a connect failure. Any other local
    // error or a negative server status is returned unchanged.
    if (status != 0)
        return status == VKM_ERR_CONNECTION_LOST ? VKM_ERR_CONNECT : status;
    // Hello reply: u16 major, u16 minor, u32 version, u32 flags; a shorter reply leaves r.ok()
    // false.
    vkmwire::PayloadReader r(reply.data(), reply.size());
    const uint16_t major = r.u16();
    r.u16(); // minor: newer servers only add message types
    r.u32(); // server version: asked explicitly by VKM_GetServerVersion
    r.u32(); // server flags
    if (!r.ok())
        return VKM_ERR_PROTOCOL;
    if (major != vkmwire::kProtocolMajor)
        return VKM_ERR_VERSION;
    out = std::move(conn);
    return 0;
}

int VkmConnection::brokenStatus() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_broken;
}

// Caller holds m_mutex. The first reason wins, and later calls keep it. Closing the descriptor
// here instead could let its number be reused while other threads still poll it.
void VkmConnection::markBrokenLocked(int status)
{
    if (m_broken != 0)
        return;
    m_broken = status;
    // Wakes every thread polling the socket; the descriptor stays valid until destruction.
    ::shutdown(m_fd, SHUT_RDWR);
    m_cv.notify_all();
}

// The id is registered before its frame is written. A reply read by another thread before
// waitReply() starts is therefore kept, because readOnce() stores replies only for waiting ids.
// Ids wrap at 2^32, and 0 is skipped.
uint32_t VkmConnection::registerRequest()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    uint32_t id = m_nextId++;
    if (id == 0) // 0 is reserved for server notices
        id = m_nextId++;
    m_waiting.insert(id);
    return id;
}

// Also drops a reply that may already have been filed for this id.
void VkmConnection::forgetRequest(uint32_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waiting.erase(id);
    m_replies.erase(id);
}

// Example: 8 bytes of params and 100 words give a header length of 408.
int VkmConnection::writeFrame(uint16_t type, uint32_t id, const std::vector<uint8_t> &params,
                              const uint32_t *words, size_t nWords, Clock::time_point deadline)
{
    std::vector<uint8_t> head(vkmwire::kHeaderSize);
    vkmwire::FrameHeader h;
    h.type = type;
    h.requestId = id;
    h.length = uint32_t(params.size() + nWords * sizeof(uint32_t));
    vkmwire::encodeHeader(h, head.data());
    head.insert(head.end(), params.begin(), params.end());

#if !(defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
    vkmwire::PayloadWriter(head).words(words, nWords);
    nWords = 0;
#endif
    iovec iov[2];
    iov[0].iov_base = head.data();
    iov[0].iov_len = head.size();
    iov[1].iov_base = const_cast<uint32_t *>(words);
    iov[1].iov_len = nWords * sizeof(uint32_t);
    int iovCount = nWords ? 2 : 1;
    iovec *cur = iov;

    {
        // A timeout while waiting for the writer role has written nothing, so the stream stays
        // intact and the connection is not marked broken.
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_writersWaiting;
        const bool free
            = m_cv.wait_until(lock, deadline, [this] { return !m_writerActive || m_broken; });
        --m_writersWaiting;
        if (!free)
            return VKM_ERR_TIMEOUT;
        if (m_broken)
            return m_broken;
        m_writerActive = true;
    }
    // Hands the writer role on however the loop below ends.
    struct WriterRole
    {
        VkmConnection *c;
        ~WriterRole()
        {
            std::lock_guard<std::mutex> lock(c->m_mutex);
            c->m_writerActive = false;
            if (c->m_writersWaiting > 0)
                c->m_cv.notify_all();
        }
    } role{this};
    // Checks m_broken on every pass, so shutdown() from another thread stops a write that is
    // blocked on a full socket.
    for (;;) {
        {
            std::lock_guard<std::mutex> state(m_mutex);
            if (m_broken)
                return m_broken;
        }
        msghdr msg{};
        msg.msg_iov = cur;
        msg.msg_iovlen = size_t(iovCount);
        // MSG_NOSIGNAL makes a closed peer give EPIPE rather than SIGPIPE.
        const ssize_t sent = ::sendmsg(m_fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                const int w = waitFd(m_fd, POLLOUT, deadline);
                if (w > 0)
                    continue;
                std::lock_guard<std::mutex> state(m_mutex);
                // Part of a frame may be out: the stream can no longer be trusted.
                markBrokenLocked(w == 0 ? VKM_ERR_TIMEOUT : VKM_ERR_CONNECTION_LOST);
                return m_broken;
            }
            std::lock_guard<std::mutex> state(m_mutex);
            markBrokenLocked(VKM_ERR_CONNECTION_LOST);
            return m_broken;
        }
        // Skips the iovecs sent in full and trims the first partial one. Example: head 20 bytes,
        // words 400 bytes, 50 sent: the head is done, and words continue at offset 30 with 370
        // bytes left.
        size_t left = size_t(sent);
        while (iovCount > 0 && left >= cur->iov_len) {
            left -= cur->iov_len;
            ++cur;
            --iovCount;
        }
        if (iovCount == 0)
            return 0;
        cur->iov_base = static_cast<uint8_t *>(cur->iov_base) + left;
        cur->iov_len -= left;
    }
}

// Returns 0 also when nothing arrived or the deadline passed; waitReply() then looks again.
int VkmConnection::readOnce(Clock::time_point deadline)
{
    const int w = waitFd(m_fd, POLLIN, deadline);
    if (w < 0)
        return VKM_ERR_CONNECTION_LOST;
    if (w == 0)
        return 0;
    // Only the bytes actually received are committed; a partial frame stays in the decoder for the
    // next read.
    uint8_t *buf = m_decoder.prepare(kReadChunk);
    const ssize_t got = ::recv(m_fd, buf, kReadChunk, MSG_DONTWAIT);
    if (got == 0)
        return VKM_ERR_CONNECTION_LOST;
    if (got < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                   ? 0
                   : VKM_ERR_CONNECTION_LOST;
    m_decoder.commit(size_t(got));

    // Frames are decoded without the lock and handed over together under one lock.
    std::vector<std::pair<uint32_t, Reply>> frames;
    int status = 0;
    for (;;) {
        vkmwire::FrameHeader h;
        const uint8_t *payload = nullptr;
        std::string error;
        const auto res = m_decoder.next(h, payload, error);
        if (res == vkmwire::FrameDecoder::Result::NeedMore)
            break;
        if (res == vkmwire::FrameDecoder::Result::Malformed) {
            status = VKM_ERR_PROTOCOL;
            break;
        }
        // A Notice ends the connection. A negative reason becomes the broken status, anything else
        // means CONNECTION_LOST, and frames after it in this read are dropped.
        if (h.type == static_cast<uint16_t>(vkmwire::MsgType::Notice)) {
            vkmwire::PayloadReader r(payload, h.length);
            const int32_t reason = r.i32();
            status = (r.ok() && reason < 0) ? reason : VKM_ERR_CONNECTION_LOST;
            break;
        }
        frames.emplace_back(h.requestId,
                            Reply{h.type, std::vector<uint8_t>(payload, payload + h.length)});
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replies whose caller has stopped waiting (timed out, or the write failed) are discarded
    // here. Frames decoded before a malformed one are still delivered.
    for (auto &f : frames) {
        if (m_waiting.count(f.first))
            m_replies[f.first] = std::move(f.second);
    }
    if (status != 0)
        markBrokenLocked(status);
    return status;
}

// Each pass takes this id's reply if it is filed, otherwise returns on a broken connection or a
// passed deadline, otherwise reads or sleeps.
int VkmConnection::waitReply(uint32_t id, uint16_t expectedType, std::vector<uint8_t> &reply,
                             Clock::time_point deadline, bool keepsReading)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        const auto it = m_replies.find(id);
        if (it != m_replies.end()) {
            Reply r = std::move(it->second);
            m_replies.erase(it);
            m_waiting.erase(id);
            // A reply starts with an i32 status. A wrong type or a payload under 4 bytes breaks
            // the connection. A negative server status is returned but leaves the connection
            // usable.
            if (r.type != expectedType || r.payload.size() < 4) {
                markBrokenLocked(VKM_ERR_PROTOCOL);
                return VKM_ERR_PROTOCOL;
            }
            vkmwire::PayloadReader pr(r.payload.data(), r.payload.size());
            const int32_t status = pr.i32();
            reply.assign(r.payload.begin() + 4, r.payload.end());
            return status;
        }
        if (m_broken) {
            m_waiting.erase(id);
            return m_broken;
        }
        if (Clock::now() >= deadline) {
            m_waiting.erase(id);
            markBrokenLocked(VKM_ERR_TIMEOUT);
            return VKM_ERR_TIMEOUT;
        }
        const Clock::time_point now = Clock::now();
        // A thread takes the role if nobody reads and either it is a receiving loop or the away
        // window has ended. The window stops others from grabbing the role between a loop's
        // consecutive receives.
        if (!m_readerActive && (keepsReading || now >= m_readerAwayUntil)) {
            m_readerActive = true;
            m_readerAwayUntil = Clock::time_point();
            lock.unlock();
            // The read runs unlocked so that writers and other waiters can proceed meanwhile.
            const int st = readOnce(deadline);
            lock.lock();
            m_readerActive = false;
            if (st != 0)
                markBrokenLocked(st); // wakes everyone
            // Others are woken for their replies, and to take over reading when this thread
            // leaves with its own (a receiving loop only if it does not come back soon).
            const bool mine = m_replies.count(id) != 0;
            // Example: a receiving loop gets its reply and sets a 20 ms window; followers sleep
            // until then, and the loop, coming back at once, takes the role again despite the
            // window.
            if (mine && keepsReading)
                m_readerAwayUntil = Clock::now() + kReaderAway;
            // Wakes waiters only if replies for others arrived (beyond this thread's own) or this
            // thread leaves the role for good.
            if (m_replyWaiters > 0
                && (m_replies.size() > (mine ? 1u : 0u) || (mine && !keepsReading)))
                m_cv.notify_all();
        } else {
            // Looks again now and then: a receiving loop that left may not come back.
            ++m_replyWaiters;
            // Sleeps at most kReaderCheck while someone reads, otherwise until the away window
            // ends (now, if it already has), and never past the deadline.
            const Clock::time_point until
                = m_readerActive ? now + kReaderCheck : std::max(m_readerAwayUntil, now);
            m_cv.wait_until(lock, std::min(deadline, until));
            --m_replyWaiters;
        }
    }
}

// The expected reply type is the request type with kReplyBit set. A failed write unregisters the
// id so that no late reply is kept for it.
int VkmConnection::transact(uint16_t type, const std::vector<uint8_t> &params,
                            const uint32_t *words, size_t nWords, std::vector<uint8_t> &reply,
                            Clock::time_point writeDeadline, Clock::time_point replyDeadline,
                            bool keepsReading)
{
    const uint32_t id = registerRequest();
    const int w = writeFrame(type, id, params, words, nWords, writeDeadline);
    if (w != 0) {
        forgetRequest(id);
        return w;
    }
    return waitReply(id, uint16_t(type | vkmwire::kReplyBit), reply, replyDeadline, keepsReading);
}

int VkmConnection::request(vkmwire::MsgType type, const std::vector<uint8_t> &params,
                           std::vector<uint8_t> &reply, uint32_t toutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(toutMs);
    return transact(static_cast<uint16_t>(type), params, nullptr, 0, reply, deadline, deadline);
}

// Each frame carries the milliseconds left of the caller's timeout. The reply deadline adds
// VKM_REPLY_GRACE_MS so that the server can still answer after its own wait ends.
int VkmConnection::sendWords(const uint32_t *words, uint32_t n, uint32_t toutMs)
{
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::milliseconds(toutMs);
    const Clock::time_point replyEnd = end + std::chrono::milliseconds(VKM_REPLY_GRACE_MS);
    uint32_t done = 0;
    std::vector<uint8_t> params;
    std::vector<uint8_t> reply;
    // At least one request even for n == 0, so that a dead connection is reported.
    do {
        // Example: n = 0 gives chunk 0, and exactly one request goes out.
        const uint32_t chunk = std::min(n - done, vkmwire::kMaxWordsPerFrame);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        params.clear();
        vkmwire::PayloadWriter w(params);
        // A timeout already used up is sent as 0 rather than a negative count.
        w.u32(uint32_t(std::max<long long>(left.count(), 0)));
        w.u32(chunk);
        const int status = transact(static_cast<uint16_t>(vkmwire::MsgType::Send), params,
                                    words + done, chunk, reply, replyEnd, replyEnd);
        // Words already accepted are reported; the failure shows again on the next call.
        if (status != 0)
            return done > 0 ? int(done) : status;
        vkmwire::PayloadReader r(reply.data(), reply.size());
        const uint32_t accepted = r.u32();
        // Accepting more than was sent breaks the connection as a protocol error.
        if (!r.ok() || accepted > chunk) {
            std::lock_guard<std::mutex> lock(m_mutex);
            markBrokenLocked(VKM_ERR_PROTOCOL);
            return VKM_ERR_PROTOCOL;
        }
        done += accepted;
        // A short acceptance ends the call; the count accepted so far is returned.
        if (accepted < chunk)
            break;
    } while (done < n);
    return int(done);
}

// Like sendWords(), but with no words in the request; the third field asks the server for marks
// when the caller wants them.
int VkmConnection::recvWords(uint32_t *words, uint32_t *marks, uint32_t n, uint32_t toutMs)
{
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::milliseconds(toutMs);
    const Clock::time_point replyEnd = end + std::chrono::milliseconds(VKM_REPLY_GRACE_MS);
    uint32_t done = 0;
    std::vector<uint8_t> params;
    std::vector<uint8_t> reply;
    do {
        const uint32_t chunk = std::min(n - done, vkmwire::kMaxWordsPerFrame);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        params.clear();
        vkmwire::PayloadWriter w(params);
        w.u32(uint32_t(std::max<long long>(left.count(), 0)));
        w.u32(chunk);
        w.u32(marks ? vkmwire::kRecvWantMarks : 0);
        const int status = transact(static_cast<uint16_t>(vkmwire::MsgType::Recv), params, nullptr,
                                    0, reply, replyEnd, replyEnd);
        // Words already received are handed out; the failure shows again on the next call.
        if (status != 0)
            return done > 0 ? int(done) : status;
        // On a malformed reply, words already copied by earlier frames are not reported; the
        // protocol error is returned.
        const int got = takeRecvReply(reply, chunk, words + done, marks ? marks + done : nullptr);
        if (got < 0)
            return got;
        done += uint32_t(got);
        // A short answer before the deadline means the server's buffer was full: ask again.
        if (uint32_t(got) < chunk && Clock::now() >= end)
            break;
    } while (done < n);
    return int(done);
}

// Reply layout: u32 count, u32 flags, count words, then count marks if the flag is set. Marks sent
// without being asked for are skipped. Marks asked for but missing, a count above max, or trailing
// bytes break the connection.
int VkmConnection::takeRecvReply(const std::vector<uint8_t> &reply, uint32_t max, uint32_t *words,
                                 uint32_t *marks)
{
    vkmwire::PayloadReader r(reply.data(), reply.size());
    const uint32_t got = r.u32();
    const uint32_t flags = r.u32();
    const bool withMarks = (flags & vkmwire::kRecvWantMarks) != 0;
    if (r.ok() && got <= max && (withMarks || !marks)) {
        r.words(words, got);
        if (withMarks) {
            if (marks)
                r.words(marks, got);
            else
                r.raw(size_t(got) * 4);
        }
        if (r.atEnd())
            return int(got);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    markBrokenLocked(VKM_ERR_PROTOCOL);
    return VKM_ERR_PROTOCOL;
}

// One frame only, with toutMs passed to the server unchanged. keepsReading is set, so this caller
// stays the reader across consecutive calls.
int VkmConnection::recvReady(uint32_t *words, uint32_t *marks, uint32_t n, uint32_t toutMs,
                             uint32_t gatherMs)
{
    const uint32_t chunk = std::min(n, vkmwire::kMaxWordsPerFrame);
    const Clock::time_point replyEnd = Clock::now() + std::chrono::milliseconds(toutMs)
                                       + std::chrono::milliseconds(VKM_REPLY_GRACE_MS);
    std::vector<uint8_t> params;
    vkmwire::PayloadWriter w(params);
    w.u32(toutMs);
    w.u32(chunk);
    w.u32(marks ? vkmwire::kRecvWantMarks : 0);
    w.u32(gatherMs);
    std::vector<uint8_t> reply;
    const int status = transact(static_cast<uint16_t>(vkmwire::MsgType::RecvReady), params, nullptr,
                                0, reply, replyEnd, replyEnd, true);
    if (status != 0)
        return status;
    return takeRecvReply(reply, chunk, words, marks);
}

// The status of calls already running and of all later ones becomes VKM_ERR_NOT_OPENED, unless the
// connection had already broken for another reason.
void VkmConnection::shutdown()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    markBrokenLocked(VKM_ERR_NOT_OPENED);
}

} // namespace vkmapi
