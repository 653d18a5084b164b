#pragma once

#include <cstdint>

namespace vkmd {

// Digital lines that one simulation offers another for wiring: the digital outputs of a module,
// the start-mark line of a crate. Times are ticks of the crate clock (CrateClock).
//
// History is final before linesKnownUntil(): a line may still change at that tick or later (the
// module has not played that far yet), so a follower never decides about a tick it cannot know
// yet; it waits and decides later, at the exact tick.
//
// Thread rule: the server's loop thread only.
class WiredLines
{
public:
    virtual ~WiredLines() = default;

    // Level (0/1) of line (1-based) at tick, -1 when there is no such line. nextChange receives
    // the tick of the line's next change after tick when it is known, else INT64_MAX.
    virtual int lineAt(int line, int64_t tick, int64_t &nextChange) const = 0;
    // The first tick whose level is not final yet.
    virtual int64_t linesKnownUntil() const = 0;
};

} // namespace vkmd
