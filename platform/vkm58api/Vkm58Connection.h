#pragma once

#include "platform/vkm58api/vkm58wire.h"
#include "platform/vkmapi/vkmapi.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// The open module channel of one TVKM58 record: a receiving thread sorts the module's words into
// command replies, events, status and the input stream; commands are sent one at a time and
// wait for their reply; data goes straight to VKM_Send, which blocks while the module has no
// room.
//
// Threads: every public function may be called from any thread while the object lives; the
// owner (VKM58_Close) destroys it when no other call runs. The receiving thread is the only
// caller of VKM_Recv on the record.
class Vkm58Connection
{
public:
    // vkm: an open module channel, owned by the caller and outliving this object.
    explicit Vkm58Connection(TVKM *vkm);
    ~Vkm58Connection();
    Vkm58Connection(const Vkm58Connection &) = delete;
    Vkm58Connection &operator=(const Vkm58Connection &) = delete;

    // 0 while the channel works, else the first failure of the receiving thread (a crate API
    // code such as VKM_ERR_CONNECTION_LOST).
    int brokenStatus() const { return m_broken.load(); }

    // Sends a command and waits at most toutMs for its reply. Returns the module's status (the
    // first reply word), a crate API code, or VKM58_ERR_NO_ANSWER; data receives the words after
    // the status. With armEvent (1 or 2) the event that finishes the command is expected from
    // before the command leaves (waitEvent); a failed command disarms it. With dropInput, a
    // successful reply drops the input stream words received before it: they belong to an
    // earlier setting or run (the module drops those it still holds when it obeys the command).
    int command(vkm58wire::Command cmd, const std::vector<uint32_t> &payload,
                std::vector<uint32_t> *data, uint32_t toutMs, uint32_t armEvent = 0,
                bool dropInput = false);

    // Sends data words (whole values only), waiting at most toutMs for room.
    int sendData(const uint32_t *words, uint32_t n, uint32_t toutMs);

    // Input stream words (echo and digital inputs) with their marks.
    int recvInStream(uint32_t *words, uint32_t *marks, uint32_t n, uint32_t toutMs);
    // Waits at most toutMs until n input stream words (at most the queue's size) wait; returns
    // the count waiting.
    int waitInStream(uint32_t n, uint32_t toutMs);

    // Forgets the expected event (after a stop: the request will never finish).
    void cancelEvent(vkm58wire::Event ev);
    // 0 or the event's failure status when the expected event came; VKM58_ERR_NOT_DONE when it
    // did not within toutMs; VKM58_ERR_MODE when nothing is expected.
    int waitEvent(vkm58wire::Event ev, uint32_t toutMs);

    // Last periodic status from the module and its arrival count (0: none yet).
    vkm58wire::ModuleStatus lastStatus(uint64_t *count) const;
    uint64_t inStreamDropped() const { return m_inDropped.load(); }

private:
    struct Pending
    {
        bool active = false;
        uint32_t code = 0;
        uint32_t seq = 0;
        bool done = false;
        bool dropInput = false;      // a successful reply drops the input words before it
        std::vector<uint32_t> reply; // status word first
    };
    struct Expected
    {
        bool armed = false;
        uint32_t seq = 0;
        bool done = false;
        int status = 0;
    };

    void receiveLoop();
    void parse(const uint32_t *words, const uint32_t *marks, uint32_t n);
    void finishFrame();
    void waitForInput(std::unique_lock<std::mutex> &lock, size_t n, uint32_t toutMs);

    TVKM *m_vkm;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_broken{0};
    std::atomic<uint64_t> m_inDropped{0};

    // Parser state of the receiving thread (no lock: that thread alone uses it).
    uint32_t m_frameHeader = 0;
    uint32_t m_frameLeft = 0;
    std::vector<uint32_t> m_frame;

    // m_cmdMutex serialises commands (one in flight); m_mutex guards everything below it and is
    // the mutex of m_cond, which is notified on replies, events, input words and breakage.
    std::mutex m_cmdMutex;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    uint32_t m_nextSeq = 1;
    Pending m_pending;
    Expected m_expected[3]; // by vkm58wire::Event (index 0 unused)
    vkm58wire::ModuleStatus m_status;
    uint64_t m_statusCount = 0;
    std::deque<uint32_t> m_inWords;
    std::deque<uint32_t> m_inMarks;
    // Counts of input words the threads waiting for them want (1 for recvInStream): the
    // receiving thread wakes them only when one of these is reached, not at every arrival.
    std::vector<size_t> m_inWanted;
};
