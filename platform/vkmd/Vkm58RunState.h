#pragma once

#include "platform/vkm58api/vkm58wire.h"

#include <cstdint>

namespace vkmd {

// The run of a simulated VKM58: stopped; waiting for the DI2 edge that starts it as a slave; or
// playing a cycle, a stream or an asynchronous stream from a tick of the crate clock on (point p
// plays at startTick() + p * divider). It counts the points played (the time), the data points
// among them (each gives an echo word) and the underflows of a synchronous stream: one each time
// the stream runs dry after it had data.
//
// Thread rule: the server's loop thread (its Vkm58Sim's).
class Vkm58RunState
{
public:
    enum class Kind { Stopped, Waiting, Cycle, StreamSync, StreamAsync };

    Kind kind() const { return m_kind; }
    bool stopped() const { return m_kind == Kind::Stopped; }
    bool waiting() const { return m_kind == Kind::Waiting; }
    // Playing points: a cycle or a stream of either kind.
    bool playing() const { return !stopped() && !waiting(); }
    bool streaming() const { return m_kind == Kind::StreamSync || m_kind == Kind::StreamAsync; }

    // Waits for the DI2 edge, looking from tick `from` on; the run of `kind` starts at the edge
    // and waitEvent() with waitSeq() tells the client.
    void waitForEdge(Kind kind, vkm58wire::Event ev, uint32_t seq, int64_t from);
    Kind waitKind() const { return m_waitKind; }
    vkm58wire::Event waitEvent() const { return m_waitEvent; }
    uint32_t waitSeq() const { return m_waitSeq; }
    // The tick up to which a waiting slave has looked for its edge.
    int64_t edgeSearchedTo() const { return m_edgeFrom; }
    void setEdgeSearchedTo(int64_t tick) { m_edgeFrom = tick; }

    // Starts playing at tick `at`, counting from zero; master: a master's run (it announces its
    // start).
    void start(Kind kind, int64_t at, bool master);
    void stop() { m_kind = Kind::Stopped; }
    // An asynchronous stream becomes a synchronous one where it is, its underflows counted from
    // its next data on.
    void makeSynchronous();
    int64_t startTick() const { return m_start; }
    // A master's run, until the caller has noted the end of its start line (clearMaster()).
    bool master() const { return m_master; }
    void clearMaster() { m_master = false; }
    // Runs started since the module was made.
    int number() const { return m_number; }

    int64_t tickOf(uint64_t point, int64_t divider) const
    {
        return m_start + int64_t(point) * divider;
    }
    uint64_t frames() const { return m_frames; }
    uint64_t dataPoints() const { return m_dataPoints; }
    uint32_t underflows() const { return m_underflows; }
    // One point played; data: it had data (the stream was not dry for it).
    void played(bool data)
    {
        m_dataPoints += data ? 1 : 0;
        ++m_frames;
    }
    // A stream point whose words all came.
    void dataCame()
    {
        m_hadData = true;
        m_inUnderflow = false;
    }
    // A stream point the FIFO had nothing for (insidePoint: only part of it); a synchronous
    // stream counts an underflow once a dry spell.
    void ranDry(bool insidePoint);

    // ModuleStatus flags.
    uint32_t statusFlags() const;
    // For the status: text for people, and the fact's value.
    const char *name() const;
    const char *token() const;

private:
    Kind m_kind = Kind::Stopped;
    Kind m_waitKind = Kind::Stopped;
    vkm58wire::Event m_waitEvent = vkm58wire::EvStarted;
    uint32_t m_waitSeq = 0;
    int64_t m_edgeFrom = 0; // a waiting slave searched for its edge up to this tick
    int64_t m_start = 0;    // tick of the run's first point
    bool m_master = false;
    uint64_t m_frames = 0;     // output points since the run started (time)
    uint64_t m_dataPoints = 0; // data points played (each gives one echo word)
    uint32_t m_underflows = 0;
    bool m_hadData = false;
    bool m_inUnderflow = false;
    int m_number = 0;
};

} // namespace vkmd
