#include "platform/vkmd/SimSlot.h"

#include "platform/vkmd/ClientLink.h"
#include "platform/vkmd/NullModule.h"
#include "platform/vkmd/ServerConfig.h"
#include "platform/vkmd/SimCrate.h"
#include "platform/vkmd/SimModule.h"
#include "platform/vkmd/SimModuleRegistry.h"
#include "platform/vkmd/Simulation.h"
#include "platform/vkmd/StatusFacts.h"
#include "platform/wire/PayloadWriter.h"
#include "platform/wire/WireFormat.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>

namespace vkmd {

namespace {
// Host tick bounds in real time (see SimModule).
constexpr auto kMinTickGap = std::chrono::microseconds(250);
constexpr auto kMaxTickGap = std::chrono::seconds(1);

std::string hexId(uint16_t id)
{
    std::ostringstream s;
    s << "0x" << std::hex << id;
    return s.str();
}
} // namespace

SimSlot::SimSlot(Simulation &sim, SimCrate &crate, int slot, uint16_t moduleId)
    : m_sim(sim)
    , m_crate(crate)
    , m_slot(slot)
    , m_moduleId(moduleId)
    , m_capacity(sim.settings().recvBufWords)
{}

SimSlot::~SimSlot() = default;

bool SimSlot::createModule(const SlotConfig &cfg, std::string &error)
{
    const std::string where = "crate " + m_crate.serial() + " slot " + std::to_string(m_slot);
    if (SimModuleRegistry::contains(m_moduleId)) {
        SimModuleContext ctx{*this, cfg.settings, m_sim.settings()};
        m_module = SimModuleRegistry::create(m_moduleId, ctx, error);
        if (!m_module) {
            if (error.empty())
                error = where + ": the module simulation refused its settings";
            return false;
        }
        for (const std::string &key : cfg.settings.unreadKeys())
            ServerLog::write(LogLevel::Warning, cfg.settings.where(key) + ": key \"" + key
                                                    + "\" is not used by the "
                                                    + m_module->typeName() + " simulation");
    } else {
        m_module = std::make_unique<NullModule>(m_moduleId);
        ServerLog::write(LogLevel::Info, where + ": no simulation for module id "
                                             + hexId(m_moduleId)
                                             + "; it is listed and discards what it is sent");
    }
    m_typeName = m_module->typeName().substr(0, 31);
    m_module->applySettings(m_sim.settings());
    return true;
}

bool SimSlot::attach(ClientLink *client)
{
    m_head = 0;
    m_count = 0;
    m_expedited = false;
    // The ring grows when words come (growRing): a client that reads what it gets, or nothing,
    // never makes the server touch the whole receive buffer.
    m_holder = client;
    m_module->clientOpened();
    m_tickDue = true;
    return true;
}

void SimSlot::detach()
{
    if (!m_holder)
        return;
    m_holder = nullptr;
    m_sends.clear();
    m_recvs.clear();
    m_head = 0;
    m_count = 0;
    m_expedited = false;
    // Free the ring: a slot without a client keeps no buffer.
    std::vector<uint32_t>().swap(m_ringWords);
    std::vector<uint32_t>().swap(m_ringMarks);
    std::vector<uint8_t>().swap(m_ringInput);
    std::vector<uint32_t>().swap(m_sendWords);
    m_module->clientClosed();
    m_tickDue = true;
}

void SimSlot::onSend(uint32_t id, uint32_t toutMs, const uint8_t *words, uint32_t n,
                     const Trickle &trickle)
{
    const Clock::time_point now = Clock::now();
    const Clock::time_point deadline = now + std::chrono::milliseconds(toutMs);
    // The words in host order, in a buffer kept between requests (the payload need not be
    // aligned for 32-bit reads).
    m_sendWords.resize(n);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (n)
        std::memcpy(m_sendWords.data(), words, size_t(n) * 4);
#else
    for (uint32_t i = 0; i < n; ++i)
        m_sendWords[i] = uint32_t(words[4 * i]) | uint32_t(words[4 * i + 1]) << 8
                         | uint32_t(words[4 * i + 2]) << 16 | uint32_t(words[4 * i + 3]) << 24;
#endif
    // A lazily ticked module plays what is due first, as if it had been ticked all along.
    if (lazy() && now >= m_nextTick)
        tick(now);
    if (m_sends.empty() && m_holder) {
        // Nothing waits in front: the module is offered the words at once, and a request it
        // takes whole (a cycle page's words always are) is answered without being queued.
        PendingSend probe{id, {}, 0, deadline, trickle};
        const size_t taken = offer(m_sendWords.data(), std::min<size_t>(n, probe.arrived(now)));
        m_endEarlierSends = false; // there is no earlier request
        if (taken >= n || Clock::now() >= deadline) {
            replySend(id, taken, n);
            return;
        }
        m_sends.push_back(PendingSend{id,
                                      std::vector<uint32_t>(m_sendWords.begin(), m_sendWords.end()),
                                      taken, deadline, trickle});
        return;
    }
    m_sends.push_back(PendingSend{id, std::vector<uint32_t>(m_sendWords.begin(), m_sendWords.end()),
                                  0, deadline, trickle});
    serveSends(Clock::now());
}

void SimSlot::onRecv(uint32_t id, uint32_t toutMs, uint32_t max, bool wantMarks, bool ready,
                     uint32_t gatherMs)
{
    const Clock::time_point now = Clock::now();
    // A lazily ticked module first produces what is due: the receive finds every word made so far.
    if (lazy())
        tick(now);
    m_recvs.push_back(PendingRecv{id, max, wantMarks, now + std::chrono::milliseconds(toutMs),
                                  ready, std::chrono::milliseconds(gatherMs)});
    serveRecvs(now);
}

size_t SimSlot::offer(const uint32_t *words, size_t n)
{
    if (m_stalled || n == 0)
        return 0;
    m_inModule = true; // feed() may make a start mark, which catches up the crate's modules
    const size_t taken = std::min(m_module->feed(words, n), n);
    m_inModule = false;
    m_toModule += taken;
    if (taken > 0)
        m_tickDue = true;
    return taken;
}

size_t SimSlot::PendingSend::arrived(Clock::time_point now) const
{
    if (trickle.wordsPerSec <= 0.0)
        return words.size() > 0 ? words.size() : SIZE_MAX;
    if (now < trickle.from)
        return 0;
    const double n
        = std::chrono::duration<double>(now - trickle.from).count() * trickle.wordsPerSec;
    return n >= 1e15 ? SIZE_MAX : size_t(n) + 1;
}

size_t SimSlot::offer(PendingSend &s, Clock::time_point now)
{
    const size_t end = std::min(s.words.size(), s.arrived(now));
    if (s.offset >= end)
        return 0;
    const size_t taken = offer(s.words.data() + s.offset, end - s.offset);
    s.offset += taken;
    return taken;
}

void SimSlot::replySend(uint32_t id, size_t accepted, size_t asked)
{
    if (accepted < asked)
        m_holder->sendWordsUnsent(asked - accepted);
    std::vector<uint8_t> &out
        = m_holder->beginReply(vkmwire::replyType(vkmwire::MsgType::Send), id, 0);
    vkmwire::PayloadWriter(out).u32(uint32_t(accepted));
    m_holder->endReply();
}

void SimSlot::serveSends(Clock::time_point now)
{
    if (!m_holder)
        return;
    for (auto it = m_sends.begin(); it != m_sends.end();) {
        m_endEarlierSends = false;
        // Only words that came in before the request's time was up, however late this look is.
        offer(*it, std::min(now, it->deadline));
        if (m_endEarlierSends) {
            m_endEarlierSends = false;
            for (auto e = m_sends.begin(); e != it; ++e)
                replySend(e->id, e->offset, e->words.size());
            it = m_sends.erase(m_sends.begin(), it);
        }
        if (it->offset >= it->words.size() || now >= it->deadline) {
            replySend(it->id, it->offset, it->words.size());
            it = m_sends.erase(it);
        } else {
            ++it;
        }
    }
}

void SimSlot::replyRecv(const PendingRecv &r, uint32_t count)
{
    const auto type = r.ready ? vkmwire::MsgType::RecvReady : vkmwire::MsgType::Recv;
    std::vector<uint8_t> &out = m_holder->beginReply(vkmwire::replyType(type), r.id, 0);
    vkmwire::PayloadWriter w(out);
    w.u32(count);
    w.u32(r.wantMarks ? vkmwire::kRecvWantMarks : 0);
    const size_t cap = m_ringWords.size();
    for (int pass = 0; pass < (r.wantMarks ? 2 : 1); ++pass) {
        const std::vector<uint32_t> &src = pass == 0 ? m_ringWords : m_ringMarks;
        size_t pos = m_head;
        size_t left = count;
        while (left > 0) {
            const size_t chunk = std::min(left, cap - pos);
            w.words(src.data() + pos, chunk);
            pos = (pos + chunk) % cap;
            left -= chunk;
        }
    }
    if (count > 0) {
        m_head = (m_head + count) % cap;
        m_count -= count;
        m_fromModule += count;
        m_tickDue = true; // room in the receive buffer may unblock the module
        if (m_count == 0)
            m_expedited = false;
    }
    m_holder->endReply();
}

bool SimSlot::recvDue(const PendingRecv &r, Clock::time_point now) const
{
    // A full buffer answers at once: the client asks again for the rest.
    const bool full = m_count > 0 && m_count >= m_capacity;
    if (m_count >= r.max || full || now >= r.deadline)
        return true;
    return r.ready && m_count > 0 && (m_expedited || now >= m_oldestAt + r.gather);
}

void SimSlot::serveRecvs(Clock::time_point now)
{
    if (!m_holder)
        return;
    // In order: the first request takes words first; a later one that expires meanwhile ends
    // with what it got, which is nothing.
    bool first = true;
    for (auto it = m_recvs.begin(); it != m_recvs.end();) {
        if (first && recvDue(*it, now)) {
            replyRecv(*it, uint32_t(std::min<size_t>(m_count, it->max)));
            it = m_recvs.erase(it);
            continue;
        }
        if (!first && now >= it->deadline) {
            replyRecv(*it, 0);
            it = m_recvs.erase(it);
            continue;
        }
        first = false;
        ++it;
    }
}

void SimSlot::tick(Clock::time_point now)
{
    m_inModule = true;
    const int64_t next = m_module->tick(m_sim.simNowNs());
    m_inModule = false;
    m_lastTickAt = now;
    m_schedule = m_module->schedule();
    m_deadline = m_schedule.lazy && m_schedule.deadlineNs >= 0
                     ? std::max(m_sim.realTimeAt(m_schedule.deadlineNs), now + kMinTickGap)
                     : Clock::time_point::max();
    Clock::duration gap = kMaxTickGap;
    if (next != SimModule::kTickIdle && next >= 0) {
        const double realNs = double(next) / m_sim.settings().clockScale;
        gap = realNs >= 1e9 ? Clock::duration(kMaxTickGap)
                            : std::chrono::duration_cast<Clock::duration>(
                                std::chrono::nanoseconds(int64_t(realNs)));
        gap = std::max<Clock::duration>(gap, kMinTickGap);
    }
    m_nextTick = now + gap;
    m_tickDue = false;
}

bool SimSlot::lazy() const
{
    return m_schedule.lazy && !m_sim.linesFollowed();
}

void SimSlot::catchUp()
{
    if (!m_inModule && lazy())
        tick(Clock::now());
}

SimSlot::Clock::time_point SimSlot::requestsDue() const
{
    Clock::time_point t = Clock::time_point::max();
    for (const PendingSend &s : m_sends) {
        t = std::min(t, s.deadline);
        // Words still coming in over a throttled link: look again in a millisecond.
        if (s.trickle.wordsPerSec > 0.0 && s.arrived(Clock::now()) < s.words.size())
            t = std::min(t, std::max(s.trickle.from, Clock::now() + std::chrono::milliseconds(1)));
    }
    for (const PendingRecv &r : m_recvs)
        t = std::min(t, r.deadline);
    // Only the first receive takes words; a ready one is due once its gather time has passed.
    if (!m_recvs.empty() && m_recvs.front().ready && m_count > 0)
        t = std::min(t,
                     m_expedited ? Clock::time_point::min() : m_oldestAt + m_recvs.front().gather);
    return t;
}

SimSlot::Clock::time_point SimSlot::lazyNextTick() const
{
    if (m_tickDue)
        return Clock::time_point::min();
    // Every request is served right after a tick, so that it sees what is due by then.
    Clock::time_point t = std::min({m_deadline, m_lastTickAt + kMaxTickGap, requestsDue()});
    // Words made after the last tick: a ready receive takes them once they may have waited its
    // gather time; a plain one (which ends at a count) looks at every fine tick.
    if (!m_recvs.empty() && m_schedule.producing) {
        const PendingRecv &r = m_recvs.front();
        t = std::min(t, r.ready ? std::max(m_nextTick, m_lastTickAt + r.gather) : m_nextTick);
    }
    return t;
}

void SimSlot::poll(Clock::time_point now)
{
    if (m_wakeRequested.exchange(false))
        m_tickDue = true;
    // Ticking and serving repeat while one frees room for the other, bounded per loop pass.
    for (int round = 0; round < 4; ++round) {
        if (m_tickDue || now >= (lazy() ? lazyNextTick() : m_nextTick))
            tick(now);
        const uint64_t before = m_toModule + m_fromModule;
        serveSends(now);
        serveRecvs(now);
        if (m_toModule + m_fromModule == before || !m_tickDue)
            break;
    }
}

SimSlot::Clock::time_point SimSlot::nextEvent() const
{
    if (lazy())
        return lazyNextTick();
    return std::min(m_tickDue ? Clock::time_point::min() : m_nextTick, requestsDue());
}

void SimSlot::setStalled(bool stalled)
{
    m_stalled = stalled;
    m_tickDue = true;
}

void SimSlot::applySettings(const ServerSettings &settings)
{
    // May throw std::bad_alloc: the caller then applies the settings in force before.
    if (settings.recvBufWords != m_capacity) {
        const size_t capacity = settings.recvBufWords;
        if (!m_holder) {
            m_capacity = capacity;
        } else {
            // The ring grows only as words come, but a size the server cannot have now is
            // refused now, while the operator is there: the whole of it is reserved once
            // (address space only; the pages are never touched) and given back.
            void *volatile probe = std::malloc(capacity * 9); // volatile: not optimised away
            if (!probe)
                throw std::bad_alloc();
            std::free(probe);
            // Keep the oldest words that fit; the rest counts as dropped.
            m_capacity = capacity;
            const size_t kept = std::min(m_count, m_capacity);
            std::vector<uint32_t> words(kept), marks(kept);
            std::vector<uint8_t> input(kept);
            for (size_t i = 0; i < kept; ++i) {
                words[i] = m_ringWords[(m_head + i) % m_ringWords.size()];
                marks[i] = m_ringMarks[(m_head + i) % m_ringMarks.size()];
                input[i] = m_ringInput[(m_head + i) % m_ringInput.size()];
            }
            m_dropped += m_count - kept;
            m_ringWords.swap(words);
            m_ringMarks.swap(marks);
            m_ringInput.swap(input);
            m_head = 0;
            m_count = kept;
        }
    }
    m_module->applySettings(settings);
    m_tickDue = true;
}

bool SimSlot::control(const std::vector<std::string> &args, std::string &reply)
{
    m_inModule = true;
    const bool ok = m_module->control(args, reply);
    m_inModule = false;
    m_tickDue = true;
    return ok;
}

size_t SimSlot::pushToClient(const uint32_t *words, size_t n)
{
    return push(words, n, false);
}

size_t SimSlot::pushInputToClient(const uint32_t *words, size_t n)
{
    return push(words, n, true);
}

void SimSlot::dropQueuedInput()
{
    const size_t cap = m_ringWords.size();
    size_t kept = 0;
    for (size_t i = 0; i < m_count; ++i) {
        const size_t from = (m_head + i) % cap;
        if (m_ringInput[from])
            continue;
        const size_t to = (m_head + kept) % cap;
        m_ringWords[to] = m_ringWords[from];
        m_ringMarks[to] = m_ringMarks[from];
        m_ringInput[to] = 0;
        ++kept;
    }
    m_count = kept;
    if (m_count == 0)
        m_expedited = false;
}

void SimSlot::endEarlierSends()
{
    m_endEarlierSends = true;
}

size_t SimSlot::push(const uint32_t *words, size_t n, bool input)
{
    if (!m_holder) {
        m_dropped += n;
        return 0;
    }
    const size_t take = std::min(n, m_capacity > m_count ? m_capacity - m_count : 0);
    growRing(m_count + take);
    const size_t cap = m_ringWords.size();
    if (cap == 0) {
        m_dropped += n;
        return 0;
    }
    const uint32_t mark = m_crate.markValue();
    size_t pos = (m_head + m_count) % cap;
    size_t done = 0;
    while (done < take) {
        const size_t chunk = std::min(take - done, cap - pos);
        std::memcpy(m_ringWords.data() + pos, words + done, chunk * sizeof(uint32_t));
        std::fill_n(m_ringMarks.data() + pos, chunk, mark);
        std::fill_n(m_ringInput.data() + pos, chunk, uint8_t(input ? 1 : 0));
        pos = (pos + chunk) % cap;
        done += chunk;
    }
    // A lazily ticked module made these words at some time since its last tick: they count
    // from then, so that late ticking never adds to their wait.
    if (m_count == 0 && take > 0)
        m_oldestAt = lazy() ? std::min(m_lastTickAt, Clock::now()) : Clock::now();
    m_count += take;
    m_dropped += n - take;
    return take;
}

void SimSlot::growRing(size_t need)
{
    const size_t cap = m_ringWords.size();
    if (need <= cap)
        return;
    // Doubling: memory touched stays within twice the most words ever waiting.
    const size_t grown = std::min(m_capacity, std::max({need, 2 * cap, size_t(4096)}));
    std::vector<uint32_t> words(grown), marks(grown);
    std::vector<uint8_t> input(grown);
    for (size_t i = 0; i < m_count; ++i) {
        const size_t from = (m_head + i) % cap;
        words[i] = m_ringWords[from];
        marks[i] = m_ringMarks[from];
        input[i] = m_ringInput[from];
    }
    m_ringWords.swap(words);
    m_ringMarks.swap(marks);
    m_ringInput.swap(input);
    m_head = 0;
}

void SimSlot::expediteToClient()
{
    if (m_count > 0)
        m_expedited = true;
}

size_t SimSlot::clientRoom() const
{
    return m_holder && m_capacity > m_count ? m_capacity - m_count : 0;
}

int64_t SimSlot::simNowNs() const
{
    return m_sim.simNowNs();
}

void SimSlot::wake()
{
    m_wakeRequested = true;
    m_sim.wakeLoop();
}

void SimSlot::log(LogLevel level, const std::string &text)
{
    ServerLog::write(level,
                     "crate " + m_crate.serial() + " slot " + std::to_string(m_slot) + ": " + text);
}

const WiredLines *SimSlot::findLines(const std::string &crateSerial, int slot)
{
    SimCrate *c = m_sim.crate(crateSerial);
    if (!c)
        return nullptr;
    if (slot == 0)
        return c;
    SimSlot *s = c->slot(slot);
    return s ? s->module()->wiredLines() : nullptr;
}

void SimSlot::makeStartMark(int64_t tick)
{
    m_crate.startMarkAt(tick);
}

const std::string &SimSlot::crateSerial() const
{
    return m_crate.serial();
}

void SimSlot::fillStatistic(TVKM_MODULE_STATISTIC &stat) const
{
    std::memset(&stat, 0, sizeof stat);
    stat.module_id = m_moduleId;
    stat.slot = uint16_t(m_slot);
    stat.flags = (m_holder ? 1u : 0u) | (m_stalled ? 2u : 0u);
    stat.words_to_module = m_toModule;
    stat.words_from_module = m_fromModule;
    stat.words_dropped = m_dropped;
    stat.send_buf_size = m_sim.settings().sendBufWords;
    stat.recv_buf_size = uint32_t(m_capacity);
    stat.recv_buf_fill = uint32_t(m_count);
    std::strncpy(stat.name, m_typeName.c_str(), sizeof stat.name - 1);
}

std::string SimSlot::statusText() const
{
    std::ostringstream s;
    s << "  slot " << m_slot << ": " << hexId(m_moduleId) << " " << m_typeName;
    if (m_holder)
        s << ", held by " << m_holder->peerName();
    else
        s << ", free";
    if (m_stalled)
        s << ", intake STALLED";
    s << "\n    words to module " << m_toModule << ", to client " << m_fromModule << ", dropped "
      << m_dropped << ", receive buffer " << m_count << "/" << m_capacity << ", pending sends "
      << m_sends.size() << ", pending receives " << m_recvs.size();
    std::istringstream lines(m_module->statusText());
    std::string line;
    while (std::getline(lines, line))
        s << "\n    " << line;
    return s.str();
}

void SimSlot::statusFacts(StatusFacts &facts) const
{
    facts.add("id", hexId(m_moduleId));
    facts.add("type", m_typeName);
    facts.add("holder", m_holder ? m_holder->peerName() : std::string());
    facts.flag("stalled", m_stalled);
    facts.add("words_to_module", m_toModule);
    facts.add("words_to_client", m_fromModule);
    facts.add("dropped", m_dropped);
    facts.add("receive_buffer_words", m_count);
    facts.add("receive_buffer_capacity", m_capacity);
    facts.add("pending_sends", m_sends.size());
    facts.add("pending_receives", m_recvs.size());
    StatusFacts module = facts.under("module");
    m_module->statusFacts(module);
}

} // namespace vkmd
