#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace vkmd {

class ModuleHost;
class WiredLines;

// One simulated digital input line (DI1 or DI2) of a VKM58: its level as a function of the crate
// clock (ticks, CrateClock). The level follows a source from the server configuration (constant,
// square wave, a digital output line of another simulated module, or the start-mark line of a
// crate) until the control CLI sets it; from then on it follows the CLI's levels and edges.
//
// A wired line reads the other simulation's history of its line, so an edge is seen at the tick
// it was made, not when this module happens to look; knownUntil() says how far that history is
// final. Callers ask about ticks that do not decrease (older CLI history is forgotten), except
// that an edge made now may be looked at once more.
// Thread rule: the server's loop thread only.
class Vkm58DigitalInput
{
public:
    enum class Source { Constant, Square, Wired, CrateStart };

    // Parses "0", "1", "low", "high", "square FREQ_HZ [DUTY]", "wire SERIAL SLOT LINE" or
    // "wire SERIAL 0 start".
    bool parse(const std::string &text, std::string &error);
    std::string describe() const;

    // Follows an output line of another simulated module or the crate's start-mark line.
    bool wired() const { return m_source == Source::Wired || m_source == Source::CrateStart; }

    // Finds the wired simulation (once; its address stays valid while the server runs).
    void resolve(ModuleHost &host);

    // Level (0/1) at tick t; nextChange receives the earliest tick after t at which the level
    // may change (INT64_MAX when never).
    int levelAt(int64_t t, int64_t &nextChange);
    int levelAt(int64_t t)
    {
        int64_t ignored = 0;
        return levelAt(t, ignored);
    }
    // The first tick whose level may still change, at the tick nowTick: the level of every
    // earlier tick is final.
    int64_t knownUntil(int64_t nowTick) const;

    // First edge in (t0, t1] going to level `to` (1 = rising, 0 = falling); false when none.
    bool firstEdge(int64_t t0, int64_t t1, int to, int64_t &at);

    // Control CLI at the tick now: levels and edges (an edge away from a level the line already
    // holds is made by a 1 ms excursion first, so that it can be seen and counted).
    void cliLow(int64_t now);
    void cliHigh(int64_t now);
    void cliRise(int64_t now);
    void cliFall(int64_t now);
    void cliPulse(int64_t now);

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
    double m_periodTicks = 0.0;
    double m_highTicks = 0.0;
    std::string m_wireSerial;
    int m_wireSlot = 0;
    int m_wireLine = 0;
    const WiredLines *m_remote = nullptr; // set by resolve(); null: nothing there (level 0)
    bool m_resolved = false;

    // Level changes made by the CLI, in time order. Once one exists the configured source no
    // longer matters from its time on.
    std::deque<Change> m_changes;
    bool m_manual = false;
    int64_t m_manualFrom = 0;
};

} // namespace vkmd
