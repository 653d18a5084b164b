#pragma once

#include "platform/vkmd/ServerLog.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vkmd {

class WiredLines;

// What the crate simulation offers the module simulation of one slot. Owned by the crate; it
// outlives the module it serves.
//
// Thread rule: every function is for the server's loop thread (the thread that calls the
// SimModule), except wake(), which any thread may call.
class ModuleHost
{
public:
    virtual ~ModuleHost() = default;

    // Queues words for the client of the module channel (acknowledgements, input stream, echo),
    // each stamped with the crate's current mark value. Returns the count taken; the rest did not
    // fit into the receive buffer (server parameter 513) and is dropped and counted by the host.
    // Words pushed while no client holds the channel are dropped the same way.
    virtual size_t pushToClient(const uint32_t *words, size_t n) = 0;
    // Input stream words (samples, echo) for the client: queued like pushToClient, but marked so
    // that dropQueuedInput() can take them back while they wait.
    virtual size_t pushInputToClient(const uint32_t *words, size_t n) = 0;
    // Drops the input stream words still waiting in the receive buffer, keeping every other word
    // in order: a module that starts over (new setting, new run) drops its old input so that the
    // client never takes it for the new one's.
    virtual void dropQueuedInput() = 0;
    // Ends the client's send requests queued in front of the one being fed now: each is answered
    // with the words the module took of it, and the rest never reaches the module. A module calls
    // it from feed() when a command (a stop) makes data sent before the command void, so that it
    // cannot play after it.
    virtual void endEarlierSends() = 0;
    // Words that pushToClient would take now.
    virtual size_t clientRoom() const = 0;
    // The words queued so far answer a waiting receive at once rather than after the client's
    // gather time: for answers and events, which the client is waiting for.
    virtual void expediteToClient() = 0;
    // True while a client holds the module channel.
    virtual bool clientConnected() const = 0;

    // Simulated time in ns since the server started (real time times the clock scale).
    virtual int64_t simNowNs() const = 0;
    // Asks the loop thread to call SimModule::tick() soon and to retry pending sends. Any thread.
    virtual void wake() = 0;

    virtual void log(LogLevel level, const std::string &text) = 0;

    // Lines to wire an input to: slot 1..16 gives the digital outputs of the module in that
    // slot, slot 0 the start-mark line of the crate (line 1). nullptr when there is no such
    // crate or slot or the module offers no lines. The pointer stays valid while the server runs.
    virtual const WiredLines *findLines(const std::string &crateSerial, int slot) = 0;
    // Makes a start mark in the module's crate at the tick given (not before the last one): a
    // master module announcing its start.
    virtual void makeStartMark(int64_t tick) = 0;

    virtual const std::string &crateSerial() const = 0;
    virtual int slot() const = 0;
};

} // namespace vkmd
