#pragma once

#include "platform/vkmapi/vkmapi.h"
#include "platform/vkmd/CrateTypes.h"
#include "platform/vkmd/ServerConfig.h"
#include "platform/vkmd/SimModule.h"
#include "platform/vkmd/WiredLines.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace vkmd {

class SimSlot;
class Simulation;
class StatusFacts;

// One simulated crate: identity, controller configuration, synchronization marks, the
// controller's two digital inputs and the occupied slots.
//
// Marks: the mark value stamped into every word the crate's modules send holds the start-mark
// counter in its upper and the second-mark counter in its lower 16 bits. A start mark is made
// at once (mode 5) or on the next matching input edge (modes 1..4, one mark, then disarmed);
// second marks come every simulated second (mode 5) or on every matching edge (1..4). A master
// module's start makes a start mark too (ModuleHost::makeStartMark).
//
// Start-mark line: the crate's line that modules may wire an input to ("wire SERIAL 0 start"):
// high for 1 ms from every start mark, however it was made (WiredLines, line 1).
//
// Thread rule: loop thread only.
class SimCrate : public WiredLines
{
public:
    using Clock = std::chrono::steady_clock;

    SimCrate(Simulation &sim, const CrateConfig &cfg);
    ~SimCrate() override;

    const std::string &serial() const { return m_cfg.serial; }
    const CrateConfig &config() const { return m_cfg; }
    CrateType type() const { return CrateTypes::byCode(m_cfg.type); }
    bool ready() const { return m_cfg.state == VKM_CRATE_STATE_READY; }
    int slotCount() const { return type().slots; }

    // Slot 1..slotCount(), nullptr when empty or out of range.
    SimSlot *slot(int n) const;
    void setSlot(int n, std::unique_ptr<SimSlot> slot);
    int openChannels() const;

    uint32_t markValue() const { return uint32_t(m_startCount) << 16 | m_secondCount; }

    // Crate control operations; 0 or a VKM_ERR_* code.
    int configure(const uint16_t values[7]);
    int makeStartMark(uint32_t mode);
    int startSecondMark(uint32_t mode);
    int stopSecondMark();
    // A start mark at a tick of the crate clock (a master module's first point).
    void startMarkAt(int64_t tick);

    // WiredLines: the start-mark line.
    int lineAt(int line, int64_t tick, int64_t &nextChange) const override;
    int64_t linesKnownUntil() const override;

    // Controller input line 1..2 from the control CLI.
    bool setInput(int line, DigitalInputAction action, std::string &error);

    // Periodic second marks.
    void poll(int64_t simNowNs);
    // Simulated time of the next periodic mark, or -1.
    int64_t nextMarkSimNs() const
    {
        return m_secondMode == VKM_MARK_INTERNAL ? m_nextSecondNs : -1;
    }

    void fillDescr(TVKM_CRATE_DESCR &d) const;
    void fillStatistic(TVKM_CRATE_STATISTIC &s) const;
    void moduleIds(uint16_t ids[VKM_SLOT_COUNT]) const;
    std::string statusText() const;
    // The same as facts (StatusFacts), under the crate's prefix.
    void statusFacts(StatusFacts &facts) const;

private:
    void edge(int line, bool rising);
    void setLevel(int line, int level);
    void startMark();
    void recordStartMark(int64_t tick);
    void secondMark();
    // Words the modules made before a mark carry the mark value of before: lazily ticked
    // modules play what is due before the value changes.
    void catchUpSlots();

    Simulation &m_sim;
    CrateConfig m_cfg;
    std::vector<std::unique_ptr<SimSlot>> m_slots; // index slot - 1

    uint16_t m_config[7] = {};
    bool m_configured = false;
    uint16_t m_startCount = 0;  // wraps, as in the mark value
    uint16_t m_secondCount = 0; // wraps, as in the mark value
    uint32_t m_startTotal = 0;
    uint32_t m_secondTotal = 0;
    uint32_t m_startMode = 0;  // armed external mode 1..4, or 0
    uint32_t m_secondMode = 0; // 0 stopped, 1..4 edges, 5 periodic
    int64_t m_nextSecondNs = 0;
    int m_inputs[2] = {0, 0};
    std::deque<int64_t> m_startMarkTicks; // recent start marks, for the start-mark line
};

} // namespace vkmd
