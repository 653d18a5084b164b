#pragma once

#include "platform/vkmapi/vkmapi.h"
#include "platform/vkmd/ModuleHost.h"
#include "platform/vkmd/SimModule.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace vkmd {

class ClientLink;
class SimCrate;
class Simulation;
class StatusFacts;
struct ServerSettings;
struct SlotConfig;

// One occupied slot of a simulated crate: the module simulation, the module channel's holder
// with its pending send and receive requests, and the receive buffer of words (with marks) that
// wait for the client.
//
// Thread rule: the loop thread only, except wake() (any thread).
class SimSlot : public ModuleHost
{
public:
    using Clock = std::chrono::steady_clock;

    SimSlot(Simulation &sim, SimCrate &crate, int slot, uint16_t moduleId);
    ~SimSlot() override;

    // Builds the module simulation from the slot's configuration; false with a message when the
    // factory rejects it.
    bool createModule(const SlotConfig &cfg, std::string &error);

    uint16_t moduleId() const { return m_moduleId; }
    SimModule *module() const { return m_module.get(); }
    const std::string &typeName() const { return m_typeName; }

    ClientLink *holder() const { return m_holder; }
    // A client opened the channel (the caller checked that it is free). false when its receive
    // buffer cannot be allocated; the channel stays free.
    bool attach(ClientLink *client);
    // The holder closed, vanished or was dropped: pending requests and queued words go.
    void detach();

    // How a send's words come in over a throttled link: from `from` on at wordsPerSec (0: all
    // at once).
    struct Trickle
    {
        Clock::time_point from;
        double wordsPerSec;
    };

    // Requests of the holder. words points to n little-endian words inside the request payload.
    void onSend(uint32_t id, uint32_t toutMs, const uint8_t *words, uint32_t n,
                const Trickle &trickle);
    // ready: answer as soon as words wait and the oldest has waited gatherMs, or at once when
    // the module expedited them (RecvReady); otherwise only for max words, a full buffer or the
    // timeout (Recv).
    void onRecv(uint32_t id, uint32_t toutMs, uint32_t max, bool wantMarks, bool ready = false,
                uint32_t gatherMs = 0);

    // Requests of the holder still waiting; a client needs a few (one per thread), so the
    // connection refuses more than kMaxPending as hostile.
    static constexpr size_t kMaxPending = 32;
    // Bytes the receive buffer of a held channel takes per word: the word, its mark and its
    // input-stream flag.
    static constexpr size_t kRingBytesPerWord = 2 * sizeof(uint32_t) + sizeof(uint8_t);
    size_t pendingCount() const { return m_sends.size() + m_recvs.size(); }

    bool stalled() const { return m_stalled; }
    void setStalled(bool stalled);
    void applySettings(const ServerSettings &settings);
    bool control(const std::vector<std::string> &args, std::string &reply);

    // Ticks the module when due and serves pending requests.
    void poll(Clock::time_point now);
    Clock::time_point nextEvent() const;
    // Brings a lazily ticked module up to now (before a mark of the crate, a status), unless it
    // is the module being called (it makes the mark).
    void catchUp();

    void fillStatistic(TVKM_MODULE_STATISTIC &stat) const;
    std::string statusText() const;
    // The same as facts (StatusFacts), under the slot's prefix; the simulation's own under
    // "module".
    void statusFacts(StatusFacts &facts) const;

    // ModuleHost
    size_t pushToClient(const uint32_t *words, size_t n) override;
    size_t pushInputToClient(const uint32_t *words, size_t n) override;
    void dropQueuedInput() override;
    void endEarlierSends() override;
    size_t clientRoom() const override;
    void expediteToClient() override;
    bool clientConnected() const override { return m_holder != nullptr; }
    int64_t simNowNs() const override;
    void wake() override;
    void log(LogLevel level, const std::string &text) override;
    const WiredLines *findLines(const std::string &crateSerial, int slot) override;
    void makeStartMark(int64_t tick) override;
    const std::string &crateSerial() const override;
    int slot() const override { return m_slot; }

private:
    struct PendingSend
    {
        uint32_t id;
        std::vector<uint32_t> words;
        size_t offset; // words taken so far
        Clock::time_point deadline;
        Trickle trickle;
        // Words that have come in by now.
        size_t arrived(Clock::time_point now) const;
    };
    struct PendingRecv
    {
        uint32_t id;
        uint32_t max;
        bool wantMarks;
        Clock::time_point deadline;
        bool ready;
        Clock::duration gather;
    };

    // Makes the ring hold at least need words (at most the capacity), keeping the waiting ones.
    void growRing(size_t need);
    // Whether the first pending receive is to be answered now.
    bool recvDue(const PendingRecv &r, Clock::time_point now) const;
    // Offers the words of pending sends to the module; replies to those done or expired.
    void serveSends(Clock::time_point now);
    void serveRecvs(Clock::time_point now);
    // Answers a send with the words taken of those asked.
    void replySend(uint32_t id, size_t accepted, size_t asked);
    void replyRecv(const PendingRecv &r, uint32_t count);
    // Words taken by the module (none while the intake is stalled).
    size_t offer(const uint32_t *words, size_t n);
    size_t offer(PendingSend &s, Clock::time_point now);
    void tick(Clock::time_point now);
    // The module is ticked only when something depends on it (SimModule::schedule).
    bool lazy() const;
    Clock::time_point lazyNextTick() const;
    // The earliest time a pending send or receive must be looked at.
    Clock::time_point requestsDue() const;
    size_t push(const uint32_t *words, size_t n, bool input);

    Simulation &m_sim;
    SimCrate &m_crate;
    const int m_slot;
    const uint16_t m_moduleId;
    std::unique_ptr<SimModule> m_module;
    std::string m_typeName;
    ClientLink *m_holder = nullptr;

    // Receive buffer: a ring of words and their marks while a client holds the channel, grown as
    // words come up to m_capacity words.
    std::vector<uint32_t> m_ringWords;
    std::vector<uint32_t> m_ringMarks;
    std::vector<uint8_t> m_ringInput; // 1: an input stream word (dropQueuedInput may drop it)
    size_t m_capacity = 0;            // words, from server parameter 513
    size_t m_head = 0;
    size_t m_count = 0;
    Clock::time_point m_oldestAt{}; // when the oldest word in the buffer arrived (m_count > 0)
    bool m_expedited = false;       // the waiting words are to go out at once

    std::deque<PendingSend> m_sends;
    bool m_endEarlierSends = false;    // set by endEarlierSends() during a feed
    std::vector<uint32_t> m_sendWords; // the words of the send request being handled
    std::deque<PendingRecv> m_recvs;
    bool m_stalled = false;

    std::atomic<bool> m_wakeRequested{false}; // set by wake() from any thread, read by the loop
    bool m_tickDue = true;
    bool m_inModule = false; // in a call of the module (catchUp() must not enter it again)
    Clock::time_point m_nextTick{};
    Clock::time_point m_lastTickAt{};
    // What the module said after its last tick; its deadline in real time.
    SimModule::Schedule m_schedule;
    Clock::time_point m_deadline = Clock::time_point::max();

    uint64_t m_toModule = 0;
    uint64_t m_fromModule = 0;
    uint64_t m_dropped = 0;
};

} // namespace vkmd
