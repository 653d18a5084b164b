#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace vkmd {

class ModuleHost;

// One simulated digital input line (DI1 or DI2) of a VKM58: its level as a function of simulated
// time. The level follows a source from the server configuration (constant, square wave, or the
// digital output line of another simulated module) until the control CLI sets it; from then on
// it follows the CLI's levels and edges.
//
// Times are simulated ns since the server started. Callers ask about times that do not decrease
// (older history is forgotten), except that an edge made now may be looked at once more.
// Thread rule: the server's loop thread only.
class Vkm58DigitalInput
{
public:
    enum class Source { Constant, Square, Wired };

    // Parses "0", "1", "low", "high", "square FREQ_HZ [DUTY]" or "wire SERIAL SLOT LINE".
    bool parse(const std::string &text, std::string &error);
    std::string describe() const;

    // Level (0/1) at time t; nextChange receives the earliest time after t at which the level
    // may change (INT64_MAX when never, t + 1 ms for a wired line, which is polled).
    int levelAt(int64_t t, int64_t &nextChange);
    int levelAt(int64_t t)
    {
        int64_t ignored = 0;
        return levelAt(t, ignored);
    }

    // First edge in (t0, t1] going to level `to` (1 = rising, 0 = falling); false when none.
    bool firstEdge(int64_t t0, int64_t t1, int to, int64_t &at);

    // Control CLI at simulated time now: levels and edges (an edge away from a level the line
    // already holds is made by a 1 ms excursion first, so that it can be seen and counted).
    void cliLow(int64_t now);
    void cliHigh(int64_t now);
    void cliRise(int64_t now);
    void cliFall(int64_t now);
    void cliPulse(int64_t now);

    // A wired line samples the remote output; call at every tick. host resolves the module.
    void poll(ModuleHost &host, int64_t now);

    // Drops CLI history before t (keeps the level in force at t).
    void forgetBefore(int64_t t);

private:
    struct Change
    {
        int64_t at;
        int level;
    };
    int baseLevel(int64_t t, int64_t &nextChange) const;
    void addChange(int64_t at, int level);

    Source m_source = Source::Constant;
    int m_constLevel = 0;
    double m_periodNs = 0.0;
    double m_highNs = 0.0;
    std::string m_wireSerial;
    int m_wireSlot = 0;
    int m_wireLine = 0;
    int m_wiredLevel = 0;
    bool m_wirePolled = false;

    // Level changes, in time order: the CLI's (manual) and a wired line's observed ones. Once a
    // CLI change exists the base source no longer matters from its time on.
    std::deque<Change> m_changes;
    bool m_manual = false;
    int64_t m_manualFrom = 0;
};

} // namespace vkmd
