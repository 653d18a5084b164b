#include "platform/vkmd/Simulation.h"

#include "platform/vkmapi/vkmapi.h"
#include "platform/vkmd/ServerLog.h"
#include "platform/vkmd/SimCrate.h"
#include "platform/vkmd/SimSlot.h"
#include "platform/wire/WireFormat.h"

#include <algorithm>
#include <sstream>

namespace vkmd {

Simulation::Simulation()
    : m_start(Clock::now())
{}

Simulation::~Simulation() = default;

bool Simulation::build(const ServerConfig &cfg, std::string &error)
{
    m_version = cfg.version;
    m_settings = cfg.settings;
    for (const CrateConfig &c : cfg.crates)
        m_crates.push_back(std::make_unique<SimCrate>(*this, c));
    for (const SlotConfig &s : cfg.slots) {
        SimCrate *c = crate(s.crateSerial);
        if (!c) {
            error = "slot " + std::to_string(s.slot) + " names unknown crate " + s.crateSerial;
            return false;
        }
        auto slot = std::make_unique<SimSlot>(*this, *c, s.slot, s.moduleId);
        if (!slot->createModule(s, error))
            return false;
        c->setSlot(s.slot, std::move(slot));
    }
    if (m_crates.size() > VKM_MAX_CRATES)
        ServerLog::write(LogLevel::Warning, std::to_string(m_crates.size())
                                                + " crates configured; clients of the older "
                                                  "enumeration see only the first 16");
    return true;
}

int Simulation::setParam(uint32_t id, const uint8_t *value, uint32_t size)
{
    if (id != VKM_PARAM_MODULE_SEND_BUF_SIZE && id != VKM_PARAM_MODULE_RECV_BUF_SIZE)
        return VKM_ERR_UNKNOWN_PARAM;
    if (size != 4)
        return VKM_ERR_PARAM_VALUE;
    const uint32_t v = uint32_t(value[0]) | uint32_t(value[1]) << 8 | uint32_t(value[2]) << 16
                       | uint32_t(value[3]) << 24;
    if (v < VKM_BUF_SIZE_MIN || v > VKM_BUF_SIZE_MAX)
        return VKM_ERR_PARAM_VALUE;
    uint32_t &field
        = id == VKM_PARAM_MODULE_SEND_BUF_SIZE ? m_settings.sendBufWords : m_settings.recvBufWords;
    if (field == v)
        return 0;
    field = v;
    ServerLog::write(LogLevel::Info,
                     std::string("module ")
                         + (id == VKM_PARAM_MODULE_SEND_BUF_SIZE ? "send" : "receive")
                         + " buffer size set to " + std::to_string(v) + " words");
    for (const auto &c : m_crates) {
        for (int n = 1; n <= c->slotCount(); ++n) {
            if (SimSlot *s = c->slot(n))
                s->applySettings(m_settings);
        }
    }
    return 0;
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
    if (c && iface != VKM_IFACE_ANY && c->config().iface != iface)
        return nullptr;
    return c;
}

int64_t Simulation::simNowNs() const
{
    const auto real = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_start);
    return int64_t(double(real.count()) * m_settings.clockScale);
}

int64_t Simulation::uptimeSeconds() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_start).count();
}

void Simulation::wakeLoop() const
{
    if (m_wake)
        m_wake();
}

void Simulation::poll()
{
    const int64_t simNow = simNowNs();
    const Clock::time_point now = Clock::now();
    for (const auto &c : m_crates) {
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
        if (mark >= 0) {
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
    if (!m_settings.captureDir.empty())
        s << "\ncapture directory: " << m_settings.captureDir;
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

} // namespace vkmd
