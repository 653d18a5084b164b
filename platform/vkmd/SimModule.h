#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vkmd {

struct ServerSettings;
class StatusFacts;
class WiredLines;

// What the control CLI asks of a digital input line ("vkmd-ctl di ...").
enum class DigitalInputAction {
    Low,  // hold the line at 0
    High, // hold the line at 1
    Rise, // 0 then 1 (an edge even when the line was already high)
    Fall, // 1 then 0
    Pulse // an edge away from the current level and back
};

// Plays an action on a line that simply holds a level, as the levels it passes through, starting
// from the line's current level.
template<typename SetLevel>
void playDigitalInputAction(DigitalInputAction action, int current, SetLevel setLevel)
{
    switch (action) {
    case DigitalInputAction::Low:
        setLevel(0);
        break;
    case DigitalInputAction::High:
        setLevel(1);
        break;
    case DigitalInputAction::Rise:
        setLevel(0);
        setLevel(1);
        break;
    case DigitalInputAction::Fall:
        setLevel(1);
        setLevel(0);
        break;
    case DigitalInputAction::Pulse:
        setLevel(1 - current);
        setLevel(current);
        break;
    }
}

// Simulation of the module in one crate slot. The crate layer knows a module only by its id and
// this interface: the module channel is a pipe of 32-bit words in each direction between the
// client (VKM_Send / VKM_Recv) and this object.
//
// Ownership: the crate simulation creates one object per occupied slot at start-up through the
// factory registered for the slot's module id (SimModuleRegistry) and destroys it at shutdown,
// after the last call. A module that runs threads of its own joins them in its destructor.
//
// Thread rule: the server's loop thread makes every call below. A module with threads of its own
// guards what they share with these calls itself and reaches the host from them only through
// ModuleHost::wake(). No call may block: the loop serves every client of the server.
//
// Words to the module: feed() gets the words a client sent, in order. The module takes what it
// can now and returns the count; the host keeps the rest of that client request and offers it
// again after each tick() and wake(), until the request's timeout ends, and then tells the
// client how many words were taken (VKM_Send returns fewer than asked). A full intake is
// therefore backpressure, never loss. Several requests of one client (two threads) are offered
// one after the other; a module may take words of a later request (a command) while an earlier
// one waits for room. The control CLI's "stall" makes the host stop calling feed() altogether.
//
// Words to the client: the module pushes them with ModuleHost::pushToClient() from any of these
// calls; the host stamps each with the crate's mark value and keeps them in the receive buffer
// (server parameter 513) until the client's VKM_Recv takes them.
//
// Time: tick() advances the simulation to the simulated time given (ns since the server started;
// it runs clockScale times faster than real time). It returns the simulated delay in ns after
// which it wants the next tick, or kTickIdle when it needs none until the next feed(), control
// call or wake(). The host ticks no more often than every 250 us and no less than every second,
// except that it ticks a lazily ticked module (schedule()) also right before a request or a mark.
class SimModule
{
public:
    static constexpr int64_t kTickIdle = -1;

    virtual ~SimModule() = default;

    // Id reported in the crate's module list (0x2323 for the VKM58).
    virtual uint16_t moduleId() const = 0;
    // Short type name for statistics and status (at most 31 ASCII characters), e.g. "VKM58-1-8".
    virtual std::string typeName() const = 0;

    // A client opened the module channel. Nothing of an earlier client is pending in the host.
    virtual void clientOpened() {}
    // The client closed the channel, vanished or was dropped by the control CLI. The host has
    // already dropped its pending requests and the words queued for it; the module forgets any
    // half-received command so that the next client starts clean.
    virtual void clientClosed() {}

    // Words of the client, in order; returns how many were taken (0..n).
    virtual size_t feed(const uint32_t *words, size_t n) = 0;

    virtual int64_t tick(int64_t simNowNs) = 0;

    // A module whose outputs, input stream and answers follow from the simulated time alone
    // (points played = f(time)) may be ticked late without a difference. It says so here, asked
    // after every tick, and the host then ticks it only when something depends on it: at
    // deadlineNs (what happens at a time whoever watches: a periodic status, a page switch, a
    // FIFO about to run dry), before each receive request, before a send when the last tick is
    // older than tick()'s delay, at the timeouts of pending requests, before a mark of its
    // crate, and, while it produces input stream words and a client waits for them, as late as
    // the receive's gather time allows. Otherwise (lazy false, the default, or while any module
    // of the server follows wired lines) the host ticks at the delays tick() returns.
    struct Schedule
    {
        bool lazy = false;
        int64_t deadlineNs = -1; // simulated ns since the server started; -1: none
        bool producing = false;  // input stream words are coming
    };
    virtual Schedule schedule() const { return Schedule(); }
    // True while the module reads the output lines of another module or the crate's start-mark
    // line (a wired input it waits on or samples): those must then be known as they are played,
    // and marks made as they are made.
    virtual bool followsWiredLines() const { return false; }

    // Server settings changed (also called once right after creation): buffer sizes from server
    // parameters 512 and 513, clock scale, capture directory.
    virtual void applySettings(const ServerSettings &settings) = 0;

    // Digital input line (1-based, as printed on the module) from the control CLI. Returns false
    // with a reason when the module has no such line.
    virtual bool setDigitalInput(int line, DigitalInputAction action, std::string &error)
    {
        (void)line;
        (void)action;
        error = "module has no digital inputs";
        return false;
    }

    // The module's digital output lines as the history other simulations wire their inputs to;
    // nullptr when it has none.
    virtual const WiredLines *wiredLines() const { return nullptr; }

    // Module-specific control command: "vkmd-ctl module SERIAL SLOT ARGS...". Returns false with
    // a reason in reply when the command is unknown or invalid; reply is shown to the operator.
    virtual bool control(const std::vector<std::string> &args, std::string &reply)
    {
        (void)args;
        reply = "module has no control commands";
        return false;
    }

    // Status for "vkmd-ctl status": one or more lines "key: value" without a trailing newline.
    virtual std::string statusText() const = 0;
    // The same for "vkmd-ctl status --format=kv" (StatusFacts; keys below the slot's "module").
    virtual void statusFacts(StatusFacts &facts) const = 0;
};

} // namespace vkmd
