#pragma once

#include "platform/wire/FrameDecoder.h"
#include "platform/wire/WireFormat.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace vkmapi {

using Clock = std::chrono::steady_clock;

// One open TCP connection to the crate server (a record's VkmSession holds it).
//
// Threads: request(), sendWords() and recvWords() may run in several threads at once. One thread
// at a time holds the writer role and writes a whole frame; replies are matched to requests by
// id. Whichever waiting
// thread finds no reader active becomes the reader for a while (leader/follower), so no thread
// of the library's own is needed. Construction and destruction: one thread, no other call.
class VkmConnection
{
public:
    struct Target
    {
        uint32_t addr = 0; // IPv4, host order
        uint16_t port = 0;
        vkmwire::ConnKind kind = vkmwire::ConnKind::Service;
        uint8_t iface = 0;
        uint16_t slot = 0;
        const char *serial = "";
    };

    // Connects and shakes hands, both within toutMs. Returns 0 or a VKM_ERR_* code.
    static int open(const Target &target, uint32_t toutMs, std::unique_ptr<VkmConnection> &out);

    ~VkmConnection();
    VkmConnection(const VkmConnection &) = delete;
    VkmConnection &operator=(const VkmConnection &) = delete;

    vkmwire::ConnKind kind() const { return m_kind; }
    // 0 while usable, otherwise the reason it broke (VKM_ERR_*).
    int brokenStatus() const;

    // One request and its reply within toutMs. params is the request payload; on success reply
    // holds the reply payload after its status. Returns the reply status or a local VKM_ERR_*.
    int request(vkmwire::MsgType type, const std::vector<uint8_t> &params,
                std::vector<uint8_t> &reply, uint32_t toutMs);

    // Module channel word transfer (see VKM_Send / VKM_Recv).
    int sendWords(const uint32_t *words, uint32_t n, uint32_t toutMs);
    int recvWords(uint32_t *words, uint32_t *marks, uint32_t n, uint32_t toutMs);
    // One receive that the server answers as soon as words wait (see VKM_RecvReady).
    int recvReady(uint32_t *words, uint32_t *marks, uint32_t n, uint32_t toutMs, uint32_t gatherMs);
    // Ends the connection's use: every waiting call returns VKM_ERR_NOT_OPENED at once, and so do
    // later calls. Any thread, also while other calls run.
    void shutdown();

private:
    struct Reply
    {
        uint16_t type = 0;
        std::vector<uint8_t> payload;
    };

    explicit VkmConnection(int fd, vkmwire::ConnKind kind);

    uint32_t registerRequest();
    void forgetRequest(uint32_t id);
    // Writes one frame (header, params, then words) before the deadline.
    int writeFrame(uint16_t type, uint32_t id, const std::vector<uint8_t> &params,
                   const uint32_t *words, size_t nWords, Clock::time_point deadline);
    // Waits for the reply with this id; returns its status (payload after it in reply) or a local
    // error. Marks the connection broken on timeout: a late reply could not be told apart.
    // keepsReading: the caller comes back for the next receive at once (a receiving loop), so
    // when it leaves the reader role others need not take it over (see m_readerAwayUntil).
    int waitReply(uint32_t id, uint16_t expectedType, std::vector<uint8_t> &reply,
                  Clock::time_point deadline, bool keepsReading = false);
    // Reader role: one poll and read, frames delivered under m_mutex. 0 or a VKM_ERR_* code.
    int readOnce(Clock::time_point deadline);
    void markBrokenLocked(int status);
    // Copies the words (and marks) of a receive reply of at most max words; the count or
    // VKM_ERR_PROTOCOL (and the connection is broken).
    int takeRecvReply(const std::vector<uint8_t> &reply, uint32_t max, uint32_t *words,
                      uint32_t *marks);
    int transact(uint16_t type, const std::vector<uint8_t> &params, const uint32_t *words,
                 size_t nWords, std::vector<uint8_t> &reply, Clock::time_point writeDeadline,
                 Clock::time_point replyDeadline, bool keepsReading = false);

    const int m_fd;
    const vkmwire::ConnKind m_kind;

    mutable std::mutex m_mutex; // guards everything below
    // A reply arrived, the reader or writer role is free, or the connection broke. Notified only
    // when a thread waits for what happened (m_writersWaiting, m_replyWaiters): every needless
    // wake-up of a thread costs as much as the work.
    std::condition_variable m_cv;
    bool m_writerActive = false; // a thread is writing a frame: frames of two threads never mix
    int m_writersWaiting = 0;
    int m_replyWaiters = 0; // threads waiting for a reply while another one reads
    // A receiving loop left the reader role and comes back before this time: the others go on
    // sleeping rather than take the role for a moment each (they look again at the latest then).
    Clock::time_point m_readerAwayUntil{};
    uint32_t m_nextId = 1;
    std::set<uint32_t> m_waiting;        // ids of requests whose caller still waits
    std::map<uint32_t, Reply> m_replies; // replies received for waiting ids
    bool m_readerActive = false;         // a thread holds the reader role
    int m_broken = 0;                    // 0, or the reason the connection is unusable

    // Only the thread holding the reader role touches these.
    vkmwire::FrameDecoder m_decoder;
};

} // namespace vkmapi
