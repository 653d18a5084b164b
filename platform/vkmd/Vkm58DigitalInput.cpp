/*
 * Computes the level of a simulated digital input line over the crate clock. parse() picks the
 * source from configuration text, and resolve() looks up a wired source's line history once.
 * levelAt() returns a level plus the next tick at which it may change, taken from the source or,
 * once the CLI has set the line, from the recorded changes. firstEdge() walks those change ticks
 * to find an edge. The cli* calls add changes one tick in the future, and forgetBefore() trims
 * them as callers move forward in time.
 */
#include "platform/vkmd/Vkm58DigitalInput.h"

#include "platform/vkmd/CrateClock.h"
#include "platform/vkmd/ModuleHost.h"
#include "platform/vkmd/WiredLines.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace vkmd {

namespace {

// 1 ms: long enough for every input bit rate to see it.
constexpr int64_t ExcursionTicks = CrateClock::Hz / 1000;

// Splits on whitespace, so repeated or leading blanks give no empty words, and blank text gives an
// empty list that matches no form below.
std::vector<std::string> words(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// Accepts only text that strtod consumes entirely with a finite result: "10x", "inf" and "nan" are
// rejected.
bool toDouble(const std::string &s, double &v)
{
    char *end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return end && *end == '\0' && std::isfinite(v);
}

} // namespace

bool Vkm58DigitalInput::parse(const std::string &text, std::string &error)
{
    const std::vector<std::string> w = words(text);
    // A lone 0, low, 1 or high is a constant level; any other single word falls through to the
    // final error.
    if (w.size() == 1 && (w[0] == "0" || w[0] == "low" || w[0] == "1" || w[0] == "high")) {
        m_source = Source::Constant;
        m_constLevel = (w[0] == "1" || w[0] == "high") ? 1 : 0;
        return true;
    }
    if (!w.empty() && w[0] == "square" && (w.size() == 2 || w.size() == 3)) {
        double freq = 0.0;
        double duty = 0.5;
        // Below 0.001 Hz a period (in crate clock ticks, kept in 64 bits) would be too long to
        // be useful and, far below, too long to represent.
        if (!toDouble(w[1], freq) || !(freq >= 1e-3) || freq > 1e7
            || (w.size() == 3 && (!toDouble(w[2], duty) || !(duty > 0.0) || !(duty < 1.0)))) {
            error = "square wave needs a frequency of 0.001 Hz to 10 MHz and a duty ratio "
                    "between 0 and 1 (\"square 1000 0.5\")";
            return false;
        }
        m_source = Source::Square;
        // The period is kept as a double, so fractional periods keep their phase; e.g. duty 0.25
        // makes the line high for the first quarter of each Hz / freq ticks.
        m_periodTicks = double(CrateClock::Hz) / freq;
        m_highTicks = m_periodTicks * duty;
        return true;
    }
    if (w.size() == 4 && w[0] == "wire" && w[2] == "0" && w[3] == "start") {
        m_source = Source::CrateStart;
        m_wireSerial = w[1];
        m_wireSlot = 0;
        m_wireLine = 1;
        return true;
    }
    if (w.size() == 4 && w[0] == "wire") {
        char *end = nullptr;
        const long slot = std::strtol(w[2].c_str(), &end, 10);
        char *end2 = nullptr;
        const long line = std::strtol(w[3].c_str(), &end2, 10);
        // After strtol, end and end2 point at the first unparsed character, so a trailing letter
        // is rejected; e.g. "wire X 17 3" fails on the slot.
        if (*end != '\0' || *end2 != '\0' || slot < 1 || slot > 16 || line < 1 || line > 32) {
            error = "a wired input needs \"wire CRATE_SERIAL SLOT LINE\" with slot 1..16 and "
                    "output line 1..32, or \"wire CRATE_SERIAL 0 start\"";
            return false;
        }
        m_source = Source::Wired;
        m_wireSerial = w[1];
        m_wireSlot = int(slot);
        m_wireLine = int(line);
        return true;
    }
    error = "digital input source must be 0, 1, \"square FREQ_HZ [DUTY]\", \"wire SERIAL SLOT "
            "LINE\" or \"wire SERIAL 0 start\"";
    return false;
}

std::string Vkm58DigitalInput::describe() const
{
    std::ostringstream s;
    if (m_manual)
        s << "set by vkmd-ctl";
    else if (m_source == Source::Constant)
        s << "constant " << m_constLevel;
    else if (m_source == Source::Square)
        s << "square " << double(CrateClock::Hz) / m_periodTicks << " Hz, duty "
          << m_highTicks / m_periodTicks;
    else if (m_source == Source::CrateStart)
        s << "wired to the start marks of crate " << m_wireSerial;
    else
        s << "wired to " << m_wireSerial << " slot " << m_wireSlot << " output " << m_wireLine;
    // The note appears only after resolve() found no line source; before resolve() it is left out.
    if ((m_source == Source::Wired || m_source == Source::CrateStart) && m_resolved && !m_remote)
        s << " (nothing there)";
    return s.str();
}

void Vkm58DigitalInput::resolve(ModuleHost &host)
{
    // Runs once: a failed lookup leaves m_remote null and is not retried, so such an input reads 0
    // from then on.
    if (m_resolved || (m_source != Source::Wired && m_source != Source::CrateStart))
        return;
    m_resolved = true;
    m_remote = host.findLines(m_wireSerial, m_wireSlot);
}

int Vkm58DigitalInput::baseLevel(int64_t t, int64_t &nextChange) const
{
    switch (m_source) {
    case Source::Square: {
        // The phase within the current period decides the level; e.g. period 1000, high 250, t
        // 2300: phase 300, start 2000, low, next change at 3000.
        const double phase = std::fmod(double(t), m_periodTicks);
        const double start = double(t) - phase;
        const bool high = phase < m_highTicks;
        const double next = std::ceil(start + (high ? m_highTicks : m_periodTicks));
        // Ticks from 9e18 up would overflow int64_t and count as never; the max with t + 1 keeps
        // nextChange strictly after t.
        nextChange = next >= 9e18 ? INT64_MAX : std::max<int64_t>(t + 1, int64_t(next));
        return high ? 1 : 0;
    }
    case Source::Wired:
    case Source::CrateStart: {
        if (!m_remote) {
            nextChange = INT64_MAX;
            return 0;
        }
        int64_t next = INT64_MAX;
        const int level = m_remote->lineAt(m_wireLine, t, next);
        // Beyond the known history the level is asked again.
        nextChange = std::min(next, std::max(t + 1, m_remote->linesKnownUntil()));
        // A negative answer from lineAt is read as low.
        return std::max(level, 0);
    }
    case Source::Constant:
    default:
        nextChange = INT64_MAX;
        return m_constLevel;
    }
}

int Vkm58DigitalInput::levelAt(int64_t t, int64_t &nextChange)
{
    // The configured source rules while there is no CLI history or t comes before it; e.g. first
    // change at 101, t 100: the source level, with nextChange capped at 101 so the caller asks
    // again when the CLI takes over.
    if (!m_manual || m_changes.empty() || t < m_manualFrom || t < m_changes.front().at) {
        int level = baseLevel(t, nextChange);
        if (m_manual && !m_changes.empty() && m_changes.front().at > t)
            nextChange = std::min(nextChange, m_changes.front().at);
        return level;
    }
    // Last change at or before t.
    size_t i = 0;
    // Linear scan from the front; forgetBefore() keeps the deque short by dropping changes callers
    // have passed.
    while (i + 1 < m_changes.size() && m_changes[i + 1].at <= t)
        ++i;
    nextChange = i + 1 < m_changes.size() ? m_changes[i + 1].at : INT64_MAX;
    return m_changes[i].level;
}

int64_t Vkm58DigitalInput::knownUntil(int64_t nowTick) const
{
    // CLI changes are made at the tick after now; a wired line as far as its source has played.
    int64_t known = nowTick + 1;
    // Wired history limits what is final only while the source still rules; once the CLI has taken
    // over by nowTick, its changes alone decide, and none is set earlier than nowTick + 1.
    if ((m_source == Source::Wired || m_source == Source::CrateStart) && m_remote
        && (!m_manual || nowTick < m_manualFrom))
        known = std::min(known, m_remote->linesKnownUntil());
    return known;
}

bool Vkm58DigitalInput::firstEdge(int64_t t0, int64_t t1, int to, int64_t &at)
{
    // Steps from one possible change to the next as levelAt reports them, one call per change
    // rather than per tick; a reported change with no level difference is passed over, and an edge
    // at t0 itself is not counted.
    int64_t next = 0;
    int level = levelAt(t0, next);
    while (next <= t1) {
        int64_t after = 0;
        const int now = levelAt(next, after);
        if (now != level && now == to) {
            at = next;
            return true;
        }
        level = now;
        // A source whose next change does not move forward would otherwise repeat the same tick
        // for ever.
        if (after <= next)
            break;
        next = after;
    }
    return false;
}

void Vkm58DigitalInput::addChange(int64_t at, int level)
{
    // A new change replaces every recorded change at or after its tick, so ticks stay strictly
    // increasing; e.g. changes at 105 and 110, then addChange(105, 0), leave one change at 105
    // with level 0.
    while (!m_changes.empty() && m_changes.back().at >= at)
        m_changes.pop_back();
    m_changes.push_back(Change{at, level});
}

// CLI changes take effect 1 tick after now, so that an edge check over (last, now] that already
// ran for this instant still sees them at the next one.
void Vkm58DigitalInput::cliLow(int64_t now)
{
    // Only the first CLI call sets m_manualFrom, so the source keeps ruling before that tick.
    if (!m_manual) {
        m_manual = true;
        m_manualFrom = now + 1;
    }
    addChange(now + 1, 0);
}

void Vkm58DigitalInput::cliHigh(int64_t now)
{
    if (!m_manual) {
        m_manual = true;
        m_manualFrom = now + 1;
    }
    addChange(now + 1, 1);
}

void Vkm58DigitalInput::cliRise(int64_t now)
{
    // A line already high dips low for ExcursionTicks and comes back high, so that a rising edge
    // exists; e.g. now 100: low at 101, high at 101 + ExcursionTicks. The low must be added first,
    // since adding it later would pop the later high.
    if (levelAt(now + 1) == 1) {
        cliLow(now);
        addChange(now + 1 + ExcursionTicks, 1);
    } else {
        cliHigh(now);
    }
}

void Vkm58DigitalInput::cliFall(int64_t now)
{
    if (levelAt(now + 1) == 0) {
        cliHigh(now);
        addChange(now + 1 + ExcursionTicks, 0);
    } else {
        cliLow(now);
    }
}

void Vkm58DigitalInput::cliPulse(int64_t now)
{
    // The pulse goes to the opposite of the level in force at now + 1 (CLI or source) and back to
    // that level after ExcursionTicks.
    const int level = levelAt(now + 1);
    if (level == 1)
        cliLow(now);
    else
        cliHigh(now);
    addChange(now + 1 + ExcursionTicks, level);
}

void Vkm58DigitalInput::forgetBefore(int64_t t)
{
    // Keeps the last change at or before t and always at least one entry, so levelAt(t) still
    // finds the level in force at t.
    while (m_changes.size() > 1 && m_changes[1].at <= t)
        m_changes.pop_front();
}

} // namespace vkmd
