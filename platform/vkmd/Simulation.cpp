/*
 * Builds the simulated crates and slots from the configuration and then drives them from the
 * server loop. poll() first works out whether any module follows wired lines. It then polls each
 * crate with the simulated time and each of its slots with the real time. nextEvent() tells the
 * loop when to poll again. The simulated clock is the real time since construction multiplied by
 * clockScale, and realTimeAt() maps it back to real time. setParam() resizes the module buffers
 * only while the total stays within the buffer budget, and restores the old size if an allocation
 * fails part way.
 */
#include "platform/vkmd/Simulation.h"

#include "platform/vkmapi/vkmapi.h"
#include "platform/vkmd/ServerLog.h"
#include "platform/vkmd/SimCrate.h"
#include "platform/vkmd/SimSlot.h"
#include "platform/vkmd/StatusFacts.h"
#include "platform/wire/WireFormat.h"

#include <algorithm>
#include <new>
#include <sstream>

namespace vkmd {

Simulation::Simulation()
    : m_start(Clock::now())
{}

Simulation::~Simulation() = default;

// The budget check counts one send buffer per configured slot and one receive ring for a single
// client. For example, 4 slots of 65536 send words take 1048576 bytes, and a receive ring of 65536
// words at 9 bytes a word adds 589824 bytes. The message shows 1638400 >> 20, which is 1 MiB,
// because the shift truncates.
bool Simulation::build(const ServerConfig &cfg, std::string &error)
{
    m_version = cfg.version;
    m_settings = cfg.settings;
    // Checked before any module allocates its intake.
    const uint64_t need = uint64_t(cfg.slots.size()) * m_settings.sendBufWords * sizeof(uint32_t)
                          + uint64_t(m_settings.recvBufWords) * SimSlot::kRingBytesPerWord;
    if (need > m_settings.bufferBudgetBytes) {
        error = "the module buffers (send_buf_words for each of the "
                + std::to_string(cfg.slots.size())
                + " modules, recv_buf_words for one client) take " + std::to_string(need >> 20)
                + " MiB, more than buffer_budget_mib = "
                + std::to_string(m_settings.bufferBudgetBytes >> 20);
        return false;
    }
    // Every crate exists before any slot is placed, so each slot can find its crate by serial in
    // the loop below.
    for (const CrateConfig &c : cfg.crates)
        m_crates.push_back(std::make_unique<SimCrate>(*this, c));
    for (const SlotConfig &s : cfg.slots) {
        SimCrate *c = crate(s.crateSerial);
        if (!c) {
            error = "slot " + std::to_string(s.slot) + " names unknown crate " + s.crateSerial;
            return false;
        }
        auto slot = std::make_unique<SimSlot>(*this, *c, s.slot, s.moduleId);
        // createModule() fills in error itself, and build stops at the first slot whose module is
        // rejected.
        if (!slot->createModule(s, error))
            return false;
        c->setSlot(s.slot, std::move(slot));
    }
    // This is only a warning, and build() still succeeds.
    if (m_crates.size() > VKM_MAX_CRATES)
        ServerLog::write(LogLevel::Warning, std::to_string(m_crates.size())
                                                + " crates configured; clients of the older "
                                                  "enumeration see only the first 16");
    return true;
}

// The checks run in order: the parameter id, then the size of the value, then the range, then an
// unchanged value, then the budget. Each rejection returns before any field changes.
int Simulation::setParam(uint32_t id, const uint8_t *value, uint32_t size)
{
    if (id != VKM_PARAM_MODULE_SEND_BUF_SIZE && id != VKM_PARAM_MODULE_RECV_BUF_SIZE)
        return VKM_ERR_UNKNOWN_PARAM;
    if (size != 4)
        return VKM_ERR_PARAM_VALUE;
    // The value is read little-endian, so the bytes 00 00 01 00 give 65536.
    const uint32_t v = uint32_t(value[0]) | uint32_t(value[1]) << 8 | uint32_t(value[2]) << 16
                       | uint32_t(value[3]) << 24;
    if (v < VKM_BUF_SIZE_MIN || v > VKM_BUF_SIZE_MAX)
        return VKM_ERR_PARAM_VALUE;
    const bool send = id == VKM_PARAM_MODULE_SEND_BUF_SIZE;
    const char *what = send ? "send" : "receive";
    uint32_t &field = send ? m_settings.sendBufWords : m_settings.recvBufWords;
    // An unchanged size returns success without touching any slot.
    if (field == v)
        return 0;
    // Unlike build(), this counts a receive ring only for the channels a client holds right now.
    const uint64_t need = bufferBytes(send ? v : m_settings.sendBufWords,
                                      send ? m_settings.recvBufWords : v, heldChannels());
    if (need > m_settings.bufferBudgetBytes) {
        m_sizeRefusals.write(std::string("module ") + what + " buffer size of " + std::to_string(v)
                             + " words refused: the module buffers would take "
                             + std::to_string(need >> 20) + " MiB, above the budget of "
                             + std::to_string(m_settings.bufferBudgetBytes >> 20) + " MiB");
        return VKM_ERR_RESOURCES;
    }
    const uint32_t old = field;
    field = v;
    // applySettings() may allocate and throw bad_alloc, possibly after some slots have already
    // switched to the new size.
    try {
        applyToSlots();
    } catch (const std::bad_alloc &) {
        // Some modules may have the new size already: all go back to the old one, which fitted
        // before (shrinking back frees more than it takes).
        field = old;
        try {
            applyToSlots();
        } catch (const std::bad_alloc &) {
            ServerLog::write(LogLevel::Error, "out of memory restoring the module buffers");
        }
        m_sizeRefusals.write(std::string("module ") + what + " buffer size of " + std::to_string(v)
                             + " words refused: out of memory");
        return VKM_ERR_RESOURCES;
    }
    ServerLog::write(LogLevel::Info, std::string("module ") + what + " buffer size set to "
                                         + std::to_string(v) + " words");
    return 0;
}

// Crate slot numbers run from 1 to slotCount() inclusive, and an empty position gives null.
void Simulation::applyToSlots()
{
    for (const auto &c : m_crates) {
        for (int n = 1; n <= c->slotCount(); ++n) {
            if (SimSlot *s = c->slot(n))
                s->applySettings(m_settings);
        }
    }
}

// With 2 slots of 1024 send words and 3 held channels of 2048 receive words, the total is 2*1024*4
// + 3*2048*9 = 8192 + 55296 = 63488 bytes.
uint64_t Simulation::bufferBytes(uint32_t sendWords, uint32_t recvWords, size_t heldChannels) const
{
    return uint64_t(slotCount()) * sendWords * sizeof(uint32_t)
           + uint64_t(heldChannels) * recvWords * SimSlot::kRingBytesPerWord;
}

// This counts the channel about to be opened as held.
bool Simulation::roomForChannel() const
{
    return bufferBytes(m_settings.sendBufWords, m_settings.recvBufWords, heldChannels() + 1)
           <= m_settings.bufferBudgetBytes;
}

size_t Simulation::heldChannels() const
{
    size_t n = 0;
    for (const auto &c : m_crates) {
        for (int i = 1; i <= c->slotCount(); ++i) {
            if (const SimSlot *s = c->slot(i))
                n += s->holder() ? 1 : 0;
        }
    }
    return n;
}

// This counts occupied slots across all crates, not slot positions.
size_t Simulation::slotCount() const
{
    size_t n = 0;
    for (const auto &c : m_crates) {
        for (int i = 1; i <= c->slotCount(); ++i)
            n += c->slot(i) ? 1 : 0;
    }
    return n;
}

SimCrate *Simulation::crate(const std::string &serial) const
{
    for (const auto &c : m_crates) {
        if (c->serial() == serial)
            return c.get();
    }
    return nullptr;
}

SimCrate *Simulation::crate(const std::string &serial, uint8_t iface) const
{
    SimCrate *c = crate(serial);
    // An iface other than VKM_IFACE_ANY must match the crate's configured link, otherwise a crate
    // with the right serial still gives null.
    if (c && iface != VKM_IFACE_ANY && c->config().iface != iface)
        return nullptr;
    return c;
}

int64_t Simulation::simNowNs() const
{
    const auto real = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_start);
    // With clockScale 2 and 1.5 s of real time, the simulated time is 3e9 ns.
    return int64_t(double(real.count()) * m_settings.clockScale);
}

int64_t Simulation::uptimeSeconds() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_start).count();
}

void Simulation::wakeLoop() const
{
    // Before setWakeLoop() is called, this does nothing.
    if (m_wake)
        m_wake();
}

Simulation::Clock::time_point Simulation::realTimeAt(int64_t simNs) const
{
    // This inverts simNowNs(): with clockScale 0.5, simNs 1e9 gives 2e9 real ns, which is m_start
    // plus 2 s.
    const double realNs = double(simNs) / m_settings.clockScale;
    // Far-off times become time_point::max(), which keeps the int64 conversion and the addition to
    // m_start within range.
    if (realNs >= 1e18)
        return Clock::time_point::max();
    return m_start
           + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(int64_t(realNs)));
}

// Each slot skips its own catch-up while its module is the one being called.
void Simulation::catchUp()
{
    for (const auto &c : m_crates) {
        for (int n = 1; n <= c->slotCount(); ++n) {
            if (SimSlot *s = c->slot(n))
                s->catchUp();
        }
    }
}

void Simulation::poll()
{
    // The flag is settled over all slots before any slot polls, so every slot in this round sees
    // the same linesFollowed(). Once one module follows wired lines, the || operator stops asking
    // the others.
    bool follow = false;
    for (const auto &c : m_crates) {
        for (int n = 1; n <= c->slotCount(); ++n) {
            if (const SimSlot *s = c->slot(n))
                follow = follow || s->module()->followsWiredLines();
        }
    }
    m_linesFollowed = follow;
    // Both times are taken once, so every crate and slot in this round shares the same instant.
    const int64_t simNow = simNowNs();
    const Clock::time_point now = Clock::now();
    for (const auto &c : m_crates) {
        // A crate is polled before its own slots.
        c->poll(simNow);
        for (int n = 1; n <= c->slotCount(); ++n) {
            if (SimSlot *s = c->slot(n))
                s->poll(now);
        }
    }
}

Simulation::Clock::time_point Simulation::nextEvent() const
{
    Clock::time_point t = Clock::time_point::max();
    const int64_t simNow = simNowNs();
    for (const auto &c : m_crates) {
        const int64_t mark = c->nextMarkSimNs();
        // A negative value means the crate has no mark due. A mark already passed is clamped to 0,
        // which gives now.
        if (mark >= 0) {
            // With a mark at 5e9 sim ns, simNow at 4e9 and clockScale 2, the wait is 1e9 / 2 = 5e8
            // ns, so the result is now plus 0.5 s.
            const double realNs
                = double(std::max<int64_t>(mark - simNow, 0)) / m_settings.clockScale;
            t = std::min(t, Clock::now()
                                + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::nanoseconds(int64_t(realNs))));
        }
        for (int n = 1; n <= c->slotCount(); ++n) {
            if (const SimSlot *s = c->slot(n))
                t = std::min(t, s->nextEvent());
        }
    }
    return t;
}

std::string Simulation::statusText() const
{
    std::ostringstream s;
    s << "vkmd " << ServerConfig::versionText(m_version)
      << " (SIMULATED crates and modules; protocol " << vkmwire::kProtocolMajor << "."
      << vkmwire::kProtocolMinor << ")\n"
      << "uptime " << uptimeSeconds() << " s, clock scale " << m_settings.clockScale << ", opens "
      << (m_refuseOpens ? "REFUSED" : "accepted") << "\n"
      << "module buffers: send " << m_settings.sendBufWords << " words, receive "
      << m_settings.recvBufWords << " words";
    // An empty capture directory leaves this line out.
    if (!m_settings.captureDir.empty())
        s << "\ncapture directory: " << m_settings.captureDir;
    // The link line appears when either a rate or a latency is set. A rate of 0 reads as unlimited
    // speed.
    if (m_settings.linkBytesPerSec > 0 || m_settings.linkLatencyMs > 0)
        s << "\neach connection a link of "
          << (m_settings.linkBytesPerSec > 0
                  ? std::to_string(m_settings.linkBytesPerSec) + " bytes/s"
                  : std::string("unlimited speed"))
          << ", latency " << m_settings.linkLatencyMs << " ms";
    for (const auto &c : m_crates)
        s << "\n" << c->statusText();
    return s.str();
}

void Simulation::serverFacts(StatusFacts &server) const
{
    server.add("version", ServerConfig::versionText(m_version));
    server.flag("simulated", true);
    server.add("protocol", std::to_string(vkmwire::kProtocolMajor) + "."
                               + std::to_string(vkmwire::kProtocolMinor));
    server.add("uptime_s", uptimeSeconds());
    server.add("clock_scale", m_settings.clockScale);
    server.add("opens", m_refuseOpens ? "refused" : "accepted");
    server.add("send_buf_words", m_settings.sendBufWords);
    server.add("recv_buf_words", m_settings.recvBufWords);
    server.add("capture_dir", m_settings.captureDir);
    server.add("link_rate", m_settings.linkBytesPerSec);
    server.add("link_latency_ms", m_settings.linkLatencyMs);
    std::string serials;
    // Serials are escaped with keyName() and separated by single spaces, so the list splits on
    // spaces.
    for (const auto &c : m_crates)
        serials += (serials.empty() ? "" : " ") + StatusFacts::keyName(c->serial());
    server.add("crates", serials);
}

void Simulation::crateFacts(StatusFacts &facts) const
{
    for (const auto &c : m_crates) {
        // Each crate writes under the prefix "crate.SERIAL." on the same output text.
        StatusFacts crate = facts.under("crate." + StatusFacts::keyName(c->serial()));
        c->statusFacts(crate);
    }
}

} // namespace vkmd
