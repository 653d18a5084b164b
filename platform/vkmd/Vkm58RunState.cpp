/*
 * Keeps a module's run as plain state, with no clock or I/O of its own: waitForEdge and start set
 * the kind and the facts of a run, played, dataCame and ranDry count its points and underflows,
 * and statusFlags, name and token read the kind out for the status.
 */
#include "platform/vkmd/Vkm58RunState.h"

namespace vkmd {

void Vkm58RunState::waitForEdge(Kind kind, vkm58wire::Event ev, uint32_t seq, int64_t from)
{
    m_kind = Kind::Waiting;
    m_waitKind = kind;
    m_waitEvent = ev;
    m_waitSeq = seq;
    m_edgeFrom = from;
}

void Vkm58RunState::start(Kind kind, int64_t at, bool master)
{
    // A new run's counters start from zero, and m_number makes the first run 1, the next 2, and so
    // on.
    m_kind = kind;
    m_start = at;
    m_master = master;
    m_frames = 0;
    m_dataPoints = 0;
    m_underflows = 0;
    m_hadData = false;
    m_inUnderflow = false;
    ++m_number;
}

void Vkm58RunState::makeSynchronous()
{
    // The start tick and the counters stay; clearing m_hadData means underflows count only once
    // the next data has come.
    m_kind = Kind::StreamSync;
    m_hadData = false;
    m_inUnderflow = false;
}

void Vkm58RunState::ranDry(bool insidePoint)
{
    // Before its first data a stream is not late, only early; inside a point it is late at once.
    if (m_kind == Kind::StreamSync && (m_hadData || insidePoint) && !m_inUnderflow) {
        ++m_underflows;
        m_inUnderflow = true;
    }
}

uint32_t Vkm58RunState::statusFlags() const
{
    uint32_t flags = 0;
    if (playing())
        flags |= vkm58wire::StatusRunning;
    if (streaming())
        flags |= vkm58wire::StatusStreaming;
    if (waiting())
        flags |= vkm58wire::StatusWaitingStart;
    return flags;
}

const char *Vkm58RunState::name() const
{
    // Indexed by Kind, so both lists must follow the enum's order: Stopped, Waiting, Cycle,
    // StreamSync, StreamAsync.
    static const char *const names[] = {"stopped", "waiting for the DI2 edge", "running (cycle)",
                                        "running (stream)", "running (asynchronous stream)"};
    return names[int(m_kind)];
}

const char *Vkm58RunState::token() const
{
    static const char *const names[]
        = {"stopped", "waiting", "running_cycle", "running_stream", "running_async_stream"};
    return names[int(m_kind)];
}

} // namespace vkmd
