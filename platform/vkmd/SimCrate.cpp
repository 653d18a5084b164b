/*
 * Simulates one crate controller: it answers the crate control operations (configure, start and
 * second marks), counts marks into the value its modules stamp into their words, and reports
 * identity, statistics, status text and status facts. Before any mark counter changes, every
 * occupied slot is caught up, so words made earlier keep the old mark value. Start-mark ticks are
 * kept in a short sorted history, so the start-mark line can be read back as one pulse per mark.
 * Input edges come from setInput, which turns level changes into edges that fire an armed start
 * mark or edge-driven second marks. poll drives the periodic second marks from simulated time.
 */
#include "platform/vkmd/SimCrate.h"

#include "platform/vkmd/CrateClock.h"
#include "platform/vkmd/ServerLog.h"
#include "platform/vkmd/SimSlot.h"
#include "platform/vkmd/Simulation.h"
#include "platform/vkmd/StatusFacts.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <sstream>

namespace vkmd {

namespace {
constexpr int64_t StartPulseTicks = CrateClock::Hz / 1000; // 1 ms: every input bit rate sees it
// Bound on the start-mark history. Older ticks drop off the front, so the line reads low at ticks
// before the oldest kept mark.
constexpr size_t StartMarksKept = 1024;

const char *ifaceName(uint8_t iface)
{
    return iface == VKM_IFACE_USB ? "usb" : iface == VKM_IFACE_ETHERNET ? "ethernet" : "unknown";
}

bool validDoutMode(uint16_t m)
{
    // Both dout modes in a configure call must be one of these six values.
    return m == VKM_DOUT_CONST0 || m == VKM_DOUT_CONST1 || m == VKM_DOUT_DIN1 || m == VKM_DOUT_DIN2
           || m == VKM_DOUT_START_MARKS || m == VKM_DOUT_SECOND_MARKS;
}

const char *markModeName(uint32_t mode)
{
    switch (mode) {
    case VKM_MARK_OFF:
        return "off";
    case VKM_MARK_DIN1_RISE:
        return "din1 rise";
    case VKM_MARK_DIN1_FALL:
        return "din1 fall";
    case VKM_MARK_DIN2_RISE:
        return "din2 rise";
    case VKM_MARK_DIN2_FALL:
        return "din2 fall";
    case VKM_MARK_INTERNAL:
        return "internal";
    }
    return "?";
}

// Mark modes 1..4 name an input line and an edge.
bool modeMatches(uint32_t mode, int line, bool rising)
{
    if (mode < 1 || mode > 4)
        return false;
    const int modeLine = mode <= 2 ? 1 : 2;
    const bool modeRising = mode % 2 == 1;
    return modeLine == line && modeRising == rising;
}
} // namespace

// The slot vector is sized by the crate type's slot count and starts with every slot empty.
SimCrate::SimCrate(Simulation &sim, const CrateConfig &cfg)
    : m_sim(sim)
    , m_cfg(cfg)
    , m_slots(size_t(CrateTypes::byCode(cfg.type).slots))
{}

SimCrate::~SimCrate() = default;

SimSlot *SimCrate::slot(int n) const
{
    // Slot numbers are 1-based, so slot n is stored at index n - 1.
    if (n < 1 || n > int(m_slots.size()))
        return nullptr;
    return m_slots[size_t(n - 1)].get();
}

void SimCrate::setSlot(int n, std::unique_ptr<SimSlot> slot)
{
    // An out-of-range number leaves the crate unchanged, and the passed slot is destroyed with its
    // unique_ptr.
    if (n >= 1 && n <= int(m_slots.size()))
        m_slots[size_t(n - 1)] = std::move(slot);
}

int SimCrate::openChannels() const
{
    int n = 0;
    for (const auto &s : m_slots) {
        // Counts the occupied slots whose holder() is set.
        if (s && s->holder())
            ++n;
    }
    return n;
}

int SimCrate::configure(const uint16_t values[7])
{
    // A crate type without sync refuses configure and every mark operation.
    if (!type().sync)
        return VKM_ERR_NO_SYNC;
    // Words 0..3 are user values stored unchecked, words 4 and 5 are dout modes, and word 6
    // enables the outputs (0 or 1). On error nothing is stored.
    if (!validDoutMode(values[4]) || !validDoutMode(values[5]) || values[6] > 1)
        return VKM_ERR_CONFIG;
    std::memcpy(m_config, values, sizeof m_config);
    m_configured = true;
    ServerLog::write(LogLevel::Info, "crate " + serial() + ": configured: dout modes "
                                         + std::to_string(values[4]) + " "
                                         + std::to_string(values[5]) + ", outputs "
                                         + (values[6] ? "enabled" : "disabled"));
    return 0;
}

void SimCrate::startMark()
{
    // The slots catch up before the counters change. m_startCount is 16 bits and wraps inside the
    // mark value, while m_startTotal keeps the 32-bit count used in statistics.
    catchUpSlots();
    ++m_startCount;
    ++m_startTotal;
    recordStartMark(CrateClock::tickAt(m_sim.simNowNs()));
}

void SimCrate::startMarkAt(int64_t tick)
{
    catchUpSlots();
    ++m_startCount;
    ++m_startTotal;
    recordStartMark(tick);
    ServerLog::write(LogLevel::Debug, "crate " + serial() + ": start mark of a master module");
}

void SimCrate::recordStartMark(int64_t tick)
{
    // Clamping keeps the history non-decreasing, which the upper_bound in lineAt needs. For
    // example, a master module's mark at tick 100 after one at tick 120 is recorded as 120.
    if (!m_startMarkTicks.empty())
        tick = std::max(tick, m_startMarkTicks.back());
    m_startMarkTicks.push_back(tick);
    if (m_startMarkTicks.size() > StartMarksKept)
        m_startMarkTicks.pop_front();
}

int SimCrate::lineAt(int line, int64_t tick, int64_t &nextChange) const
{
    nextChange = INT64_MAX;
    if (line != 1)
        return -1;
    // The pulses of marks less than a pulse apart merge into one.
    auto it = std::upper_bound(m_startMarkTicks.begin(), m_startMarkTicks.end(), tick);
    if (it != m_startMarkTicks.begin()) {
        int64_t end = *std::prev(it) + StartPulseTicks;
        if (tick < end) {
            // Later marks that start inside the current pulse extend it. With pulse length P,
            // marks at 0 and P/2, and a tick of 1, end goes from P to 1.5P, so the line stays high
            // until 1.5P.
            while (it != m_startMarkTicks.end() && *it <= end)
                end = *it++ + StartPulseTicks;
            nextChange = end;
            return 1;
        }
    }
    // The line is low here and next rises at the following mark, if there is one.
    if (it != m_startMarkTicks.end())
        nextChange = *it;
    return 0;
}

int64_t SimCrate::linesKnownUntil() const
{
    // Marks are made at the current tick or later.
    return CrateClock::tickAt(m_sim.simNowNs());
}

void SimCrate::catchUpSlots()
{
    for (const auto &s : m_slots) {
        if (s)
            s->catchUp();
    }
}

void SimCrate::secondMark()
{
    catchUpSlots();
    ++m_secondCount;
    ++m_secondTotal;
}

int SimCrate::makeStartMark(uint32_t mode)
{
    if (!type().sync)
        return VKM_ERR_NO_SYNC;
    if (mode > VKM_MARK_INTERNAL)
        return VKM_ERR_MARK_MODE;
    // Mode 5 marks at once and leaves nothing armed. Modes 1..4 arm a mark for the next matching
    // edge. Mode 0 disarms without making a mark.
    if (mode == VKM_MARK_INTERNAL) {
        m_startMode = 0;
        startMark();
    } else {
        m_startMode = mode;
    }
    ServerLog::write(LogLevel::Debug, "crate " + serial() + ": start mark " + markModeName(mode));
    return 0;
}

int SimCrate::startSecondMark(uint32_t mode)
{
    if (!type().sync)
        return VKM_ERR_NO_SYNC;
    // Mode 0 is refused here; second marks are stopped through stopSecondMark.
    if (mode < 1 || mode > VKM_MARK_INTERNAL)
        return VKM_ERR_MARK_MODE;
    m_secondMode = mode;
    // In periodic mode the first mark comes one simulated second from now. Edge modes leave this
    // time unused, because nextMarkSimNs returns -1 for them.
    m_nextSecondNs = m_sim.simNowNs() + 1000000000LL;
    ServerLog::write(LogLevel::Debug, "crate " + serial() + ": second marks " + markModeName(mode));
    return 0;
}

int SimCrate::stopSecondMark()
{
    if (!type().sync)
        return VKM_ERR_NO_SYNC;
    // Only the mode is cleared; the counters and totals keep their values.
    m_secondMode = 0;
    return 0;
}

void SimCrate::edge(int line, bool rising)
{
    // A start mark is one-shot and is disarmed before it is made, whereas matching second marks
    // keep firing on every matching edge.
    if (modeMatches(m_startMode, line, rising)) {
        m_startMode = 0;
        startMark();
    }
    if (modeMatches(m_secondMode, line, rising))
        secondMark();
}

void SimCrate::setLevel(int line, int level)
{
    // The line must be 1 or 2, which setInput checks. Setting the level a line already has is not
    // an edge, so it makes no mark.
    int &cur = m_inputs[line - 1];
    if (cur == level)
        return;
    cur = level;
    edge(line, level == 1);
}

bool SimCrate::setInput(int line, DigitalInputAction action, std::string &error)
{
    if (line < 1 || line > 2) {
        error = "the crate controller has digital inputs 1 and 2";
        return false;
    }
    // Each level the action produces goes through setLevel, so every change can fire a mark.
    playDigitalInputAction(action, m_inputs[line - 1],
                           [this, line](int level) { setLevel(line, level); });
    return true;
}

void SimCrate::poll(int64_t simNowNs)
{
    // Edge-driven and stopped modes make no marks here.
    if (m_secondMode != VKM_MARK_INTERNAL)
        return;
    // At most a few marks per pass: a long stall of the loop does not flood the counters.
    for (int i = 0; i < 4 && simNowNs >= m_nextSecondNs; ++i) {
        secondMark();
        m_nextSecondNs += 1000000000LL;
    }
    // If the loop is still behind after four marks, the schedule restarts from now. For example, a
    // 10 s stall gives four marks, and the next mark is due 1 s after now.
    if (simNowNs >= m_nextSecondNs)
        m_nextSecondNs = simNowNs + 1000000000LL;
}

void SimCrate::fillDescr(TVKM_CRATE_DESCR &d) const
{
    // Zeroing first and copying at most size - 1 bytes keeps each field NUL-terminated; longer
    // texts are cut.
    std::memset(&d, 0, sizeof d);
    std::strncpy(d.serial, m_cfg.serial.c_str(), sizeof d.serial - 1);
    std::strncpy(d.firmware_ver, m_cfg.firmware.c_str(), sizeof d.firmware_ver - 1);
    std::strncpy(d.board_rev, m_cfg.board.c_str(), sizeof d.board_rev - 1);
    std::strncpy(d.bootloader_ver, m_cfg.bootloader.c_str(), sizeof d.bootloader_ver - 1);
    std::strncpy(d.fpga_ver, m_cfg.fpga.c_str(), sizeof d.fpga_ver - 1);
}

void SimCrate::moduleIds(uint16_t ids[VKM_SLOT_COUNT]) const
{
    // Always fills VKM_SLOT_COUNT entries. Slot numbers beyond this crate's slots are out of range
    // for slot(), so they are reported as empty.
    for (int i = 0; i < VKM_SLOT_COUNT; ++i) {
        const SimSlot *s = slot(i + 1);
        ids[i] = s ? s->moduleId() : uint16_t(VKM_MODULE_ID_EMPTY);
    }
}

void SimCrate::fillStatistic(TVKM_CRATE_STATISTIC &s) const
{
    std::memset(&s, 0, sizeof s);
    s.crate_type = m_cfg.type;
    s.iface = m_cfg.iface;
    s.state = m_cfg.state;
    s.slot_count = uint16_t(slotCount());
    moduleIds(s.module_id);
    // Statistics use the 32-bit totals rather than the wrapping 16-bit counters.
    s.start_mark_count = m_startTotal;
    s.second_mark_count = m_secondTotal;
    s.start_mark_mode = uint16_t(m_startMode);
    s.second_mark_mode = uint16_t(m_secondMode);
    std::memcpy(s.config, m_config, sizeof s.config);
    s.open_channels = uint16_t(openChannels());
    s.uptime_s = uint32_t(m_sim.uptimeSeconds());
    s.flags = 1; // simulated
}

std::string SimCrate::statusText() const
{
    std::ostringstream s;
    s << "crate " << m_cfg.serial << ": " << type().name << " (type " << m_cfg.type << "), "
      << ifaceName(m_cfg.iface) << ", state " << m_cfg.state << (ready() ? "" : " (NOT READY)")
      << ", simulated\n"
      << "  firmware " << m_cfg.firmware << ", board " << m_cfg.board << ", bootloader "
      << m_cfg.bootloader << ", fpga " << m_cfg.fpga << "\n";
    // The configuration values are shown only after a successful configure.
    if (m_configured)
        s << "  config: user " << m_config[0] << " " << m_config[1] << " " << m_config[2] << " "
          << m_config[3] << ", dout modes " << m_config[4] << " " << m_config[5] << ", outputs "
          << (m_config[6] ? "enabled" : "disabled") << "\n";
    else
        s << "  config: not configured\n";
    char mark[16];
    std::snprintf(mark, sizeof mark, "0x%08x", markValue());
    s << "  marks: start " << m_startTotal << " (armed: " << markModeName(m_startMode)
      << "), second " << m_secondTotal << " (mode: " << markModeName(m_secondMode)
      << "), mark value " << mark << "\n"
      << "  controller inputs: din1 " << m_inputs[0] << ", din2 " << m_inputs[1];
    for (int n = 1; n <= slotCount(); ++n) {
        if (const SimSlot *sl = slot(n))
            s << "\n" << sl->statusText();
    }
    return s.str();
}

void SimCrate::statusFacts(StatusFacts &facts) const
{
    // Names as values: one word each.
    const auto token = [](std::string text) {
        std::replace(text.begin(), text.end(), ' ', '_');
        return text;
    };
    facts.add("type", type().name);
    facts.add("type_code", unsigned(m_cfg.type));
    facts.add("interface", ifaceName(m_cfg.iface));
    facts.add("state", unsigned(m_cfg.state));
    facts.flag("ready", ready());
    facts.add("firmware", m_cfg.firmware);
    facts.add("board", m_cfg.board);
    facts.add("bootloader", m_cfg.bootloader);
    facts.add("fpga", m_cfg.fpga);
    facts.flag("configured", m_configured);
    const auto values = [this](int from, int to) {
        std::string v;
        // The range is half-open: values(0, 4) joins user words 0..3, for example "1 2 3 4". When
        // the crate is not configured, the result is empty.
        for (int i = from; m_configured && i < to; ++i)
            v += (i > from ? " " : "") + std::to_string(m_config[i]);
        return v;
    };
    facts.add("config.user", values(0, 4));
    facts.add("config.dout_modes", values(4, 6));
    // Empty until the crate is configured.
    facts.add("config.outputs", !m_configured ? "" : m_config[6] ? "enabled" : "disabled");
    facts.add("marks.start", m_startTotal);
    facts.add("marks.start_armed", token(markModeName(m_startMode)));
    facts.add("marks.second", m_secondTotal);
    facts.add("marks.second_mode", token(markModeName(m_secondMode)));
    facts.hex("marks.value", markValue());
    facts.add("controller.din1", m_inputs[0]);
    facts.add("controller.din2", m_inputs[1]);
    std::string occupied;
    for (int n = 1; n <= slotCount(); ++n) {
        if (slot(n))
            occupied += (occupied.empty() ? "" : " ") + std::to_string(n);
    }
    facts.add("slots", occupied);
    for (int n = 1; n <= slotCount(); ++n) {
        if (const SimSlot *sl = slot(n)) {
            // Each occupied slot adds its own facts under the prefix "slot.N".
            StatusFacts slotFacts = facts.under("slot." + std::to_string(n));
            sl->statusFacts(slotFacts);
        }
    }
}

} // namespace vkmd
