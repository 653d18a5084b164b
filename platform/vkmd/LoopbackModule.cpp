/*
 * Simulates the loop-back test module: feed() queues each word the client sends into a ring-buffer
 * FIFO, and drain() hands queued words to the host, never more than clientRoom() allows. With no
 * rate, feed() and tick() drain at once; with a rate, tick() builds a budget of words from the
 * simulated time between calls and drains only that. The ring starts empty, so nothing is taken
 * until applySettings() sizes it to the send buffer. Digital input changes go to the client as
 * single words outside the FIFO.
 */
#include "platform/vkmd/LoopbackModule.h"

#include "platform/vkmd/ModuleHost.h"
#include "platform/vkmd/ModuleSettings.h"
#include "platform/vkmd/ServerSettings.h"
#include "platform/vkmd/SimModuleRegistry.h"
#include "platform/vkmd/StatusFacts.h"

#include <algorithm>
#include <sstream>

namespace vkmd {

std::unique_ptr<SimModule> LoopbackModule::create(const SimModuleContext &ctx, std::string &error)
{
    double rate = 0;
    // "rate" must lie in 0..1e9 and defaults to 0 (unlimited); on a bad value getDouble fills
    // error and create returns nullptr.
    if (!ctx.settings.getDouble("rate", 0.0, 0.0, 1e9, rate, error))
        return nullptr;
    return std::make_unique<LoopbackModule>(ctx.host, rate);
}

LoopbackModule::LoopbackModule(ModuleHost &host, double wordsPerSecond)
    : m_host(host)
    , m_wordsPerSecond(wordsPerSecond)
{}

void LoopbackModule::clientClosed()
{
    m_head = 0;
    m_count = 0;
    m_budget = 0;
}

size_t LoopbackModule::drain(size_t limit)
{
    // Only what the receive buffer takes leaves the FIFO; the rest waits (backpressure).
    limit = std::min(limit, m_host.clientRoom());
    size_t moved = 0;
    while (moved < limit && m_count > 0) {
        // Each pass copies one contiguous run that ends at the array's end; e.g. ring of 8, head
        // 6, 4 queued, ample room: the first run is 2 words (6..7), head wraps to 0, and the
        // second run is 2.
        const size_t chunk = std::min({limit - moved, m_count, m_ring.size() - m_head});
        const size_t pushed = m_host.pushToClient(m_ring.data() + m_head, chunk);
        m_head = (m_head + pushed) % m_ring.size();
        m_count -= pushed;
        moved += pushed;
        if (pushed < chunk)
            break;
    }
    m_returned += moved;
    return moved;
}

size_t LoopbackModule::feed(const uint32_t *words, size_t n)
{
    if (m_ring.empty())
        return 0;
    // Older queued words go out first, so the direct push below cannot overtake them.
    if (m_wordsPerSecond <= 0)
        drain(m_count);
    size_t taken = 0;
    // With no rate limit and an empty FIFO the words go straight to the client.
    if (m_wordsPerSecond <= 0 && m_count == 0) {
        taken = std::min(n, m_host.clientRoom());
        taken = m_host.pushToClient(words, taken);
        m_returned += taken;
    }
    // What the client could not take at once is queued up to the free FIFO space; the rest stays
    // with the sender, which is the backpressure.
    while (taken < n && m_count < m_ring.size()) {
        const size_t tail = (m_head + m_count) % m_ring.size();
        const size_t chunk = std::min({n - taken, m_ring.size() - m_count, m_ring.size() - tail});
        std::copy(words + taken, words + taken + chunk, m_ring.begin() + tail);
        m_count += chunk;
        taken += chunk;
    }
    m_taken += taken;
    return taken;
}

int64_t LoopbackModule::tick(int64_t simNowNs)
{
    // The first tick only records the time, so start-up earns no budget.
    const int64_t elapsed = m_lastTickNs < 0 ? 0 : simNowNs - m_lastTickNs;
    m_lastTickNs = simNowNs;
    if (m_wordsPerSecond <= 0) {
        drain(m_count);
        return m_count ? 1000000 : kTickIdle;
    }
    // Budget grows by rate times elapsed seconds, capped at one second's worth; e.g. 1000 words/s
    // and 2.5 ms elapsed adds 2.5 words.
    m_budget = std::min(m_budget + m_wordsPerSecond * double(elapsed) * 1e-9, m_wordsPerSecond);
    if (m_count == 0) {
        // An empty FIFO discards the budget, so idle time cannot later release a burst.
        m_budget = 0;
        return kTickIdle;
    }
    // Only whole words are drained: with 2.5 budgeted, drain(2) moves at most 2, and whatever was
    // not moved (0.5, or more if the client was full) carries over.
    m_budget -= double(drain(static_cast<size_t>(m_budget)));
    return 1000000; // 1 ms of simulated time
}

void LoopbackModule::applySettings(const ServerSettings &settings)
{
    const size_t capacity = std::max<size_t>(settings.sendBufWords, 1);
    if (capacity == m_ring.size())
        return;
    // Keep queued words in order; a smaller FIFO keeps the oldest words that fit and the host
    // never offers more than the room left.
    std::vector<uint32_t> ring(capacity);
    size_t kept = 0;
    while (kept < m_count && kept < capacity) {
        ring[kept] = m_ring[(m_head + kept) % m_ring.size()];
        ++kept;
    }
    // e.g. 5 words queued and a new capacity of 3: 3 are kept and the warning reports 2 dropped.
    if (kept < m_count)
        m_host.log(LogLevel::Warning,
                   "loop-back FIFO shrunk: " + std::to_string(m_count - kept) + " words dropped");
    m_ring.swap(ring);
    m_head = 0;
    m_count = kept;
}

void LoopbackModule::setLevel(int line, int level)
{
    if (m_levels[line - 1] == level)
        return;
    m_levels[line - 1] = level;
    const uint32_t word = kDigitalInputWord | uint32_t(line) << 8 | uint32_t(level);
    // Pushed straight to the client, past the FIFO and the rate limit.
    m_host.pushToClient(&word, 1);
}

bool LoopbackModule::setDigitalInput(int line, DigitalInputAction action, std::string &error)
{
    if (line < 1 || line > 2) {
        error = "loop-back module has digital inputs 1 and 2";
        return false;
    }
    playDigitalInputAction(action, m_levels[line - 1],
                           [this, line](int level) { setLevel(line, level); });
    return true;
}

bool LoopbackModule::control(const std::vector<std::string> &args, std::string &reply)
{
    if (args.size() == 1 && args[0] == "clear") {
        // The reply counts the words before they are discarded; the budget and totals stay as they
        // are.
        reply = "cleared " + std::to_string(m_count) + " words";
        m_head = 0;
        m_count = 0;
        return true;
    }
    reply = "loop-back commands: clear";
    return false;
}

std::string LoopbackModule::statusText() const
{
    std::ostringstream s;
    s << "fifo: " << m_count << "/" << m_ring.size() << " words\n"
      << "words taken: " << m_taken << ", returned: " << m_returned << "\n"
      << "rate: ";
    if (m_wordsPerSecond > 0)
        s << m_wordsPerSecond << " words/s";
    else
        s << "unlimited";
    s << "\ndigital inputs: " << m_levels[0] << " " << m_levels[1];
    return s.str();
}

void LoopbackModule::statusFacts(StatusFacts &facts) const
{
    facts.add("fifo_words", m_count);
    facts.add("fifo_capacity", m_ring.size());
    facts.add("words_taken", m_taken);
    facts.add("words_returned", m_returned);
    facts.add("rate_words_per_s", m_wordsPerSecond); // 0: unlimited
    facts.add("di1", m_levels[0]);
    facts.add("di2", m_levels[1]);
}

} // namespace vkmd
