/*
 * Simulates a VKM58 module against the crate clock. Words from the client go through m_reader:
 * data fills the cycle pages (mode 0) or the stream FIFO, and commands are answered through reply
 * and sendEvent. Every entry point calls advance first. advance resolves the digital inputs, looks
 * for a waiting slave's DI2 edge, plays the due points, samples the inputs, and flushes the input
 * stream. Each played point consumes a page or FIFO point, computes the outputs through m_stage,
 * notes the output word in m_outHistory for wired modules, may push an echo word and hands a frame
 * to m_recorder. tick and schedule tell the host when to call next, and m_behind asks for an early
 * turn when a call's work was capped.
 */
#include "platform/vkmd/Vkm58Sim.h"

#include "platform/vkmd/CrateClock.h"
#include "platform/vkmd/ModuleHost.h"
#include "platform/vkmd/ModuleSettings.h"
#include "platform/vkmd/ServerSettings.h"
#include "platform/vkmd/SimModuleRegistry.h"
#include "platform/vkmd/StatusFacts.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

using namespace vkm58wire;

namespace vkmd {

namespace {

// What tick returns while the module is running or waiting for its edge.
constexpr int64_t TickNs = 1000000;           // 1 ms of simulated time while something runs
// Also the length of history advance keeps for the digital inputs.
constexpr int64_t StatusPeriodNs = 100000000; // periodic status every 100 ms
constexpr double TwoPi = 6.283185307179586;
// Work of one call, so that a module that falls behind real time (a slow machine, a large clock
// scale) still lets the server's loop serve everyone else between its calls.
constexpr uint64_t MaxPointsPerCall = 8192;
// Passed to the sampler as the most samples it takes in one call.
constexpr uint64_t MaxSamplesPerCall = 262144;
// A slave registers the start edge and plays its first point one of its point periods later.
constexpr int64_t SlaveStartDelayPoints = 1;
// Output history kept for modules wired to this one: none older than this much real time (a
// follower looks at least once a second).
constexpr double OutHistorySeconds = 2.0;

} // namespace

// A failed identity read returns null with error filled; on success the server settings set the
// capture directory, clock scale and buffers.
std::unique_ptr<SimModule> Vkm58Sim::create(const SimModuleContext &ctx, std::string &error)
{
    Vkm58Identity id;
    if (!id.read(ctx.settings, error))
        return nullptr;
    auto sim = std::make_unique<Vkm58Sim>(ctx.host, std::move(id));
    sim->applySettings(ctx.server);
    return sim;
}

Vkm58Sim::Vkm58Sim(ModuleHost &host, Vkm58Identity identity)
    : m_host(host)
    , m_id(std::move(identity))
    , m_stage(m_id)
    , m_input(host)
{
    // Every channel starts in range 0 before the filters are first computed.
    for (int c = 0; c < DacChannels; ++c)
        m_cfg.ch[c].range = 0;
    updateFilters();
    // Room for 4096 frames of the DAC channels plus the output word; playUntil fills it in batches
    // of that many points.
    m_frameBuf.resize(size_t(m_id.dacChannels + 1) * 4096);
}

Vkm58Sim::~Vkm58Sim()
{
    m_recorder.finish();
}

std::string Vkm58Sim::typeName() const
{
    if (m_id.dacChannels < 1)
        return "VKM58-" + std::to_string(m_id.modification);
    return "VKM58-" + std::to_string(m_id.modification) + "-" + std::to_string(m_id.dacChannels);
}

void Vkm58Sim::clientOpened()
{
    // m_consumed counts the data words taken since this client connected.
    m_consumed = 0;
    m_reader.reset();
    m_input.clear();
}

void Vkm58Sim::clientClosed()
{
    // The module keeps generating, as a real one does when its computer goes away.
    m_reader.reset();
    m_input.clear();
}

// ---- Words from the client --------------------------------------------------------------------

size_t Vkm58Sim::feed(const uint32_t *words, size_t n)
{
    return m_reader.read(words, n, *this);
}

size_t Vkm58Sim::data(const uint32_t *words, size_t n)
{
    // In cycle mode the pages take what they can; the count taken goes back to the reader, which
    // offers the rest later.
    if (m_cfg.mode == 0) {
        const size_t taken = m_pages.load(words, n);
        m_consumed += taken;
        return taken;
    }
    // Value by value, as far as the FIFO has room.
    size_t i = 0;
    // Stops at the first word that is not data, so a command that follows is left to the reader.
    while (i < n && isDataKind(kindOf(words[i]))) {
        const size_t len = hasPayloadWord(words[i]) ? 2 : 1;
        // A value with a payload word takes two words: when only its first word is in this offer,
        // or the FIFO is full, both wait for the next offer.
        if (i + len > n || !m_fifo.push(words + i, len))
            break; // the rest with the next offer
        m_consumed += len;
        i += len;
    }
    return i;
}

void Vkm58Sim::strayWord(uint32_t word)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", word);
    m_host.log(LogLevel::Warning, std::string("VKM58: word 0x") + hex
                                      + " is neither data nor a command; such words are skipped");
}

// ---- Commands ---------------------------------------------------------------------------------

void Vkm58Sim::reply(uint32_t cmd, uint32_t seq, int32_t status, const std::vector<uint32_t> &data)
{
    std::vector<uint32_t> w;
    w.reserve(data.size() + 2);
    // The length counts the status word plus the data words.
    w.push_back(header(UpReply, cmd, seq, uint32_t(data.size() + 1)));
    w.push_back(uint32_t(status));
    w.insert(w.end(), data.begin(), data.end());
    // Input stream words already produced go out first, so the reply never overtakes them.
    m_input.flush(); // keep the order of words produced so far
    m_host.pushToClient(w.data(), w.size());
    m_host.expediteToClient(); // the client waits for this answer
}

void Vkm58Sim::sendEvent(Event ev, uint32_t seq, int32_t st)
{
    const uint32_t w[3] = {header(UpEvent, ev, 0, 2), seq, uint32_t(st)};
    m_input.flush();
    m_host.pushToClient(w, 3);
    m_host.expediteToClient(); // the client waits for this event
}

ModuleStatus Vkm58Sim::status() const
{
    ModuleStatus st;
    st.flags = m_run.statusFlags();
    st.fifoFill = uint32_t(m_fifo.count());
    st.underflows = m_run.underflows();
    st.inStreamOverflows = m_input.overflows();
    st.pointsPlayed = m_run.dataPoints();
    st.consumed = m_consumed;
    return st;
}

void Vkm58Sim::sendStatus()
{
    const std::vector<uint32_t> p = encodeStatus(status());
    std::vector<uint32_t> w{header(UpStatus, 0, 0, uint32_t(p.size()))};
    w.insert(w.end(), p.begin(), p.end());
    m_input.flush();
    m_host.pushToClient(w.data(), w.size());
}

void Vkm58Sim::command(uint32_t h, const std::vector<uint32_t> &p)
{
    const uint32_t cmd = codeOf(h);
    const uint32_t seq = seqOf(h);
    const int64_t nowNs = m_host.simNowNs();
    // Points due before the command are played first, so it acts on the state of this moment.
    advance(nowNs); // everything due before the command happens first
    const int64_t now = CrateClock::tickAt(nowNs);
    switch (cmd) {
    case CmdGetInfo: {
        // Words 2 to 5 are room for the serial's 16 bytes, copied in as they lie in memory.
        std::vector<uint32_t> d{InfoMagic, ProtocolVersion, 0, 0, 0, 0};
        char serial[16] = {};
        // At most 15 characters; the rest of the 16 bytes stays zero.
        m_id.serial.copy(serial, 15);
        std::memcpy(&d[2], serial, 16);
        d.push_back(uint32_t(m_id.modification));
        d.push_back(uint32_t(m_id.dacChannels));
        d.push_back(uint32_t(m_id.fpgaVersion));
        d.push_back(uint32_t(m_id.pldVersion));
        d.push_back(uint32_t(m_fifo.capacity()));
        d.push_back(Vkm58CyclePages::kPageWordsMax);
        reply(cmd, seq, StOk, d);
        return;
    }
    case CmdGetCalibr: {
        std::vector<uint32_t> d;
        for (const auto &ch : m_id.calibration) {
            for (float f : ch)
                d.push_back(floatBits(f));
        }
        reply(cmd, seq, StOk, d);
        return;
    }
    case CmdGetFactoryCorrection: {
        std::vector<uint32_t> d;
        putDouble(d, m_id.afcFd0);
        putDouble(d, m_id.afcF0);
        for (double k : m_id.afcK)
            putDouble(d, k);
        reply(cmd, seq, StOk, d);
        return;
    }
    case CmdConfigure: {
        const int32_t st = configure(p);
        if (st == StOk) {
            // Data sent before the new setting and input of the old one are void.
            m_host.endEarlierSends();
            m_input.dropStale();
        }
        reply(cmd, seq, st);
        return;
    }
    case CmdGetConfig: {
        ModuleConfig c = m_cfg;
        // Reports the factory correction block with enable cleared, whatever the configuration
        // set.
        c.correction.enable = 0;
        c.correction.fd0 = m_id.afcFd0;
        c.correction.f0 = m_id.afcF0;
        for (int i = 0; i < DacChannels; ++i)
            c.correction.k[i] = m_id.afcK[size_t(i)];
        reply(cmd, seq, StOk, encodeConfig(c));
        return;
    }
    case CmdSwitchPage: {
        const int32_t st = switchPage(seq);
        if (st != StOk) {
            reply(cmd, seq, st);
            return;
        }
        if (m_run.stopped())
            m_input.dropStale(); // a start: the last run's input is not this one's
        // The reply goes out before requestStart, so the client gets it before any started event.
        reply(cmd, seq, StOk);
        if (m_run.stopped())
            requestStart(Run::Cycle, EvPageSwitched, seq, now);
        return;
    }
    case CmdStreamStartRequest: {
        const int32_t st = streamStartRequest(seq);
        // Input is dropped only when a stream begins: an asynchronous one turning synchronous, or
        // a start from stopped.
        if (st == StOk && (m_run.kind() == Run::StreamAsync || m_run.stopped()))
            m_input.dropStale();
        reply(cmd, seq, st);
        if (st != StOk)
            return;
        // An asynchronous stream turns synchronous and is announced at once; from stopped the
        // start may wait for the DI2 edge; a synchronous stream already playing gets only the
        // reply.
        if (m_run.kind() == Run::StreamAsync) {
            m_run.makeSynchronous();
            sendEvent(EvStarted, seq, StOk);
        } else if (m_run.stopped()) {
            requestStart(Run::StreamSync, EvStarted, seq, now);
        }
        return;
    }
    case CmdStreamStart:
        if (m_cfg.mode != 1) {
            reply(cmd, seq, StMode);
            return;
        }
        // A slave waiting for its edge gives up waiting and starts asynchronously at once; any
        // other run keeps playing, and the command is still answered OK.
        if (m_run.waiting())
            m_run.stop();
        if (m_run.stopped()) {
            m_input.dropStale();
            startRun(Run::StreamAsync, now);
        }
        reply(cmd, seq, StOk);
        return;
    case CmdStop:
        // A send still waiting for room was made for the run that ends here: what the module has
        // not taken of it must not play at the next start.
        m_host.endEarlierSends();
        stopRun();
        reply(cmd, seq, StOk);
        return;
    case CmdSetArithAmp: {
        // Payload: channel, amplitude in two words (1 and 2), offset in two words (3 and 4).
        if (p.size() < 5 || p[0] >= uint32_t(m_id.dacChannels)) {
            reply(cmd, seq, p.size() < 5 ? StProtocol : StChannel);
            return;
        }
        const double amp = getDouble(&p[1]);
        const double off = getDouble(&p[3]);
        if (!std::isfinite(amp) || !std::isfinite(off)) {
            reply(cmd, seq, StSignalParams);
            return;
        }
        m_cfg.ch[p[0]].amplitude = amp;
        m_cfg.ch[p[0]].offset = off;
        reply(cmd, seq, StOk);
        return;
    }
    case CmdSetArithDelta: {
        // Payload: generator index, then the phase step in two words.
        if (p.size() < 3 || p[0] >= uint32_t(ArithGens)) {
            reply(cmd, seq, p.size() < 3 ? StProtocol : StInvalidParam);
            return;
        }
        const double step = getDouble(&p[1]);
        if (!std::isfinite(step)) {
            reply(cmd, seq, StSignalParams);
            return;
        }
        m_cfg.arith[p[0]].phaseStep = step;
        // The accumulator keeps its phase; a running generator takes the new step from its next
        // point.
        m_step[p[0]] = turnsToAcc(step);
        reply(cmd, seq, StOk);
        return;
    }
    case CmdDinRead: {
        const uint32_t levels
            = uint32_t(m_id.din[0].levelAt(now)) | uint32_t(m_id.din[1].levelAt(now)) << 1;
        reply(cmd, seq, StOk, {levels});
        return;
    }
    case CmdGetStatus:
        reply(cmd, seq, StOk, encodeStatus(status()));
        return;
    default:
        reply(cmd, seq, StInvalidParam);
        return;
    }
}

int32_t Vkm58Sim::configure(const std::vector<uint32_t> &payload)
{
    ModuleConfig c;
    if (!decodeConfig(payload.data(), uint32_t(payload.size()), c))
        return StProtocol;
    const int st = validateConfig(c, m_id.modification, m_id.dacChannels);
    if (st != StOk)
        return st;
    stopRun();
    m_cfg = c;
    m_fifo.clear();
    m_pages.clear();
    // Memory channels start at 0 V until their first data.
    for (int ch = 0; ch < m_id.dacChannels; ++ch) {
        double lo = 0.0;
        double hi = 0.0;
        // A channel whose range rangeLimits rejects keeps its previous code.
        if (rangeLimits(m_id.modification, m_cfg.ch[ch].range, lo, hi))
            m_code[ch] = voltsToCode24(0.0, lo, hi);
    }
    updateFilters();
    return StOk;
}

int32_t Vkm58Sim::switchPage(uint32_t seq)
{
    if (m_cfg.mode != 0)
        return StMode;
    // takeOverflow reports a page overflow once, to this switch, and the switch is refused.
    if (m_pages.takeOverflow())
        return StPageOverflow;
    if (m_run.kind() == Run::Cycle) {
        // During a cycle the page switches at the cycle's end; consumeCyclePoint sends the event
        // then, with this seq.
        m_pages.switchAtCycleEnd(seq);
        return StOk;
    }
    // A stream, or a slave waiting for its edge, cannot switch pages.
    if (!m_run.stopped())
        return StRunning;
    // Stopped: the loaded page becomes the active one now; playing starts at once or at the
    // DI2 edge (requestStart).
    m_pages.switchNow();
    return StOk;
}

int32_t Vkm58Sim::streamStartRequest(uint32_t)
{
    if (m_cfg.mode != 1)
        return StMode;
    // Allowed while stopped or in a stream of either kind; the caller decides what follows.
    if (m_run.waiting() || m_run.kind() == Run::Cycle)
        return StRunning;
    return StOk;
}

// ---- Running ----------------------------------------------------------------------------------

void Vkm58Sim::requestStart(Run kind, Event ev, uint32_t seq, int64_t now)
{
    // syncMode 2 is the slave: it starts at the DI2 edge that advance finds, which also sends the
    // event.
    if (m_cfg.syncMode == 2) {
        m_run.waitForEdge(kind, ev, seq, now);
        return;
    }
    startRun(kind, now);
    sendEvent(ev, seq, StOk);
}

void Vkm58Sim::updateFilters()
{
    m_stage.updateFilters(m_cfg, rateHz());
}

void Vkm58Sim::settleOutputs()
{
    m_stage.settle(m_cfg, m_code);
}

std::string Vkm58Sim::newRecordingStem()
{
    std::string crate;
    for (char c : m_host.crateSerial())
        crate += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    // Local time as year, month, day, a hyphen, then hours, minutes and seconds.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    // The recorder takes the first free name of this stem (Vkm58Recorder).
    return m_captureDir + "/" + crate + "-slot" + std::to_string(m_host.slot()) + "-" + stamp
           + "-run" + std::to_string(m_run.number());
}

void Vkm58Sim::startRun(Run kind, int64_t at)
{
    // Only syncMode 1 runs are masters, and an asynchronous stream never is.
    m_run.start(kind, at, m_cfg.syncMode == 1 && kind != Run::StreamAsync);
    // m_lastAdvance never moves back, so the output history is noted in tick order.
    m_lastAdvance = std::max(m_lastAdvance, at);
    m_sampler.restart();
    // Each run restarts the generators from their configured phase and step.
    for (int g = 0; g < ArithGens; ++g) {
        m_acc[g] = turnsToAcc(m_cfg.arith[g].phase);
        m_step[g] = turnsToAcc(m_cfg.arith[g].phaseStep);
    }
    updateFilters();
    // Filters and output stages are set up from the current codes before the first point, so it
    // starts from a steady state.
    settleOutputs();
    if (m_run.master() && m_id.masterStart == Vkm58Identity::MasterStart::Mark)
        m_host.makeStartMark(at);
    if (!m_captureDir.empty()) {
        // One channel more than the DACs carries the output word; a frame lasts divider ticks.
        m_recorder.start(newRecordingStem(), rateHz(), m_id.dacChannels + 1,
                         Vkm58Recorder::Origin{m_host.crateSerial(), m_host.slot(), m_run.number(),
                                               at, int64_t(m_cfg.divider)});
    }
}

void Vkm58Sim::stopRun()
{
    // Points due before the stop are played first.
    if (m_run.playing())
        advance(m_host.simNowNs());
    m_run.stop();
    if (m_run.master()) {
        m_run.clearMaster();
        // Noted after clearMaster, so the word without the start line takes effect here; the tick
        // is at least m_lastAdvance, because note() takes no tick before the last one.
        recordOutputs(std::max(CrateClock::tickAt(m_host.simNowNs()), m_lastAdvance));
    }
    // A pending page switch, queued stream data and a partial input word are all dropped with the
    // run.
    m_pages.cancelSwitch();
    m_fifo.clear();
    m_sampler.dropPartialWord();
    m_recorder.finish();
    m_input.flush();
}

void Vkm58Sim::advance(int64_t nowNs)
{
    const int64_t now = CrateClock::tickAt(nowNs);
    for (Vkm58DigitalInput &d : m_id.din)
        d.resolve(m_host);
    if (m_run.waiting()) {
        // Only as far as the edge's source is known: an edge of a module that has not played
        // that far yet is found later, at its own tick.
        const int64_t horizon = std::min(now, m_id.din[1].knownUntil(now) - 1);
        if (horizon > m_run.edgeSearchedTo()) {
            int64_t at = 0;
            // slaveEdge nonzero looks for an edge to 0 (falling), else an edge to 1 (rising).
            const int to = m_cfg.slaveEdge ? 0 : 1;
            if (m_id.din[1].firstEdge(m_run.edgeSearchedTo(), horizon, to, at)) {
                // The first point lies one point period after the edge: an edge at 1000 with
                // divider 48 starts the run at 1048.
                startRun(m_run.waitKind(), at + SlaveStartDelayPoints * int64_t(m_cfg.divider));
                sendEvent(m_run.waitEvent(), m_run.waitSeq(), StOk);
            } else {
                // No edge yet: the next search begins where this one ended.
                m_run.setEdgeSearchedTo(horizon);
            }
        }
    }
    if (m_run.playing()) {
        playUntil(now);
        if (m_cfg.inMode == 2)
            sampleInputs(now);
    }
    m_lastAdvance = std::max(m_lastAdvance, now);
    // A tenth of a second of crate ticks (one status period): input history older than that before
    // m_lastAdvance is forgotten.
    const int64_t keep = int64_t(double(CrateClock::Hz) * StatusPeriodNs / 1e9);
    for (Vkm58DigitalInput &d : m_id.din)
        d.forgetBefore(m_lastAdvance - keep);
    m_input.flush();
}

int64_t Vkm58Sim::tick(int64_t now)
{
    m_lastTickNs = now;
    m_behind = false;
    advance(now);
    // A recorder error is logged once over the module's life.
    if (!m_recorderErrorLogged) {
        const std::string err = m_recorder.lastError();
        if (!err.empty()) {
            m_recorderErrorLogged = true;
            m_host.log(LogLevel::Error, "VKM58: recording failed: " + err);
        }
    }
    // Flag bit 0x100 turns periodic status off; it is sent only while a client is connected.
    const bool statusOn = !(m_cfg.flags & 0x100u) && m_host.clientConnected();
    if (statusOn && now - m_lastStatus >= StatusPeriodNs) {
        m_lastStatus = now;
        sendStatus();
    }
    // m_behind was set by a capped call in advance: 1 ns asks for the next turn as soon as the
    // host has served the others.
    if (m_behind)
        return 1; // the rest at the host's next turn, after it has served everyone else
    if (!m_run.stopped())
        return TickNs;
    return statusOn ? StatusPeriodNs : kTickIdle;
}

SimModule::Schedule Vkm58Sim::schedule() const
{
    // Everything the module does follows from the crate clock (advance() plays what is due), so
    // it needs a tick only for what has to happen at its time.
    Schedule s;
    s.lazy = true;
    const int64_t now = m_lastTickNs;
    // The deadline becomes the earliest time asked for; -1 means none yet.
    const auto at = [&s](int64_t ns) {
        if (s.deadlineNs < 0 || ns < s.deadlineNs)
            s.deadlineNs = ns;
    };
    if (m_behind)
        at(now + 1);
    if (!(m_cfg.flags & 0x100u) && m_host.clientConnected())
        at(m_lastStatus + StatusPeriodNs);
    const int64_t div = int64_t(m_cfg.divider);
    switch (m_run.kind()) {
    case Run::Stopped:
        break;
    case Run::Waiting:
        at(now + TickNs); // the edge is looked for as the lines become known
        break;
    case Run::Cycle:
        if (m_pages.switchPending()) {
            // The switch happens with the last point of the cycle.
            at(CrateClock::nsAt(
                m_run.tickOf(m_run.frames() + m_pages.pointsLeftInCycle() - 1, div)));
        }
        break;
    case Run::StreamSync:
    case Run::StreamAsync:
        // Looked at finely from a tick before the FIFO runs dry, as if ticked all the time: data
        // that comes meanwhile is played, and an underflow counted, as then. A dry FIFO changes
        // nothing until words come (a send ticks the module first).
        if (m_fifo.count() > 0) {
            // The tick of the first point the FIFO holds no whole point for; the module is ticked
            // from one TickNs before it, but never sooner than one TickNs from now.
            const int64_t dry = m_run.tickOf(m_run.frames() + m_fifo.points(), div);
            at(std::max(now + TickNs, CrateClock::nsAt(dry) - TickNs));
        }
        break;
    }
    // Input stream words come only from a run in echo (1) or input (2) mode while a client
    // listens.
    s.producing
        = m_run.playing() && (m_cfg.inMode == 1 || m_cfg.inMode == 2) && m_host.clientConnected();
    return s;
}

bool Vkm58Sim::followsWiredLines() const
{
    // A stopped module reads no lines; a running one follows them when at least one input is
    // wired.
    if (m_run.stopped())
        return false;
    for (const Vkm58DigitalInput &d : m_id.din) {
        if (d.wired())
            return true;
    }
    return false;
}

void Vkm58Sim::playUntil(int64_t now)
{
    if (now < m_run.startTick())
        return;
    const int64_t div = int64_t(m_cfg.divider);
    // Points whose tick is at or before now: start 1000, divider 48 and now 1100 give 100 / 48 + 1
    // = 3 points (ticks 1000, 1048 and 1096).
    const uint64_t due = uint64_t((now - m_run.startTick()) / div) + 1;
    uint64_t todo = due > m_run.frames() ? due - m_run.frames() : 0;
    if (todo > MaxPointsPerCall) {
        todo = MaxPointsPerCall;
        m_behind = true;
    }
    const size_t width = size_t(m_id.dacChannels + 1);
    const size_t batch = m_frameBuf.size() / width;
    // Read once per call; a recorder started later gets frames from the next call.
    const bool recording = m_recorder.active();
    while (todo > 0) {
        const size_t n = size_t(std::min<uint64_t>(todo, batch));
        for (size_t i = 0; i < n; ++i) {
            bool data = true;
            if (m_run.kind() == Run::Cycle)
                consumeCyclePoint();
            else
                data = consumeStreamPoint();
            // Without a recorder only the echo code is computed (computeOutputs gets null).
            computeOutputs(recording ? &m_frameBuf[i * width] : nullptr);
            // The word is noted at this point's tick, before played() moves the frame count on.
            recordOutputs(m_run.tickOf(m_run.frames(), div));
            // Only points with data give echo words; a dry stream point gives none.
            if (data && m_cfg.inMode == 1)
                m_input.push(echoWord(m_cfg.echoChannel, m_echoCode));
            m_run.played(data);
        }
        if (recording)
            m_recorder.append(m_frameBuf.data(), n);
        todo -= n;
    }
}

uint32_t Vkm58Sim::outputWord() const
{
    // A master's start line is high from its first point until it stops, over the data's bit.
    if (m_run.master() && m_id.masterStart == Vkm58Identity::MasterStart::Line)
        return m_dout | (1u << (m_id.masterStartLine - 1));
    return m_dout;
}

void Vkm58Sim::recordOutputs(int64_t tick)
{
    // Two seconds of real time in crate ticks, scaled by the clock scale.
    const int64_t age = int64_t(OutHistorySeconds * m_clockScale * double(CrateClock::Hz));
    m_outHistory.note(tick, outputWord(), age);
}

int Vkm58Sim::lineAt(int line, int64_t tick, int64_t &nextChange) const
{
    nextChange = INT64_MAX;
    // Modification 3 has 16 output lines, the others 8; a line out of range gives -1, with
    // nextChange left at INT64_MAX.
    const int lines = m_id.modification == 3 ? 16 : 8;
    if (line < 1 || line > lines)
        return -1;
    return m_outHistory.levelAt(1u << (line - 1), tick, nextChange);
}

int64_t Vkm58Sim::linesKnownUntil() const
{
    switch (m_run.kind()) {
    case Run::Waiting:
        // It may still start at any tick after the one searched for its edge.
        return m_run.edgeSearchedTo() + 1;
    case Run::Stopped:
        return CrateClock::tickAt(m_host.simNowNs());
    default:
        // Played up to the next point.
        return m_run.tickOf(m_run.frames(), int64_t(m_cfg.divider));
    }
}

void Vkm58Sim::applyWord(uint32_t w, uint32_t payload)
{
    switch (kindOf(w)) {
    case DownDac1:
        // The value in the word's low 24 bits, sign-extended.
        m_code[channelOf(w)] = signExtend24(low24(w));
        break;
    case DownDac2: {
        const int32_t c = int32_t(payload);
        // The payload value clamped to the 24-bit code range.
        m_code[channelOf(w)] = std::min(std::max(c, Code24Min), Code24Max);
        break;
    }
    case DownDout1:
        // Only the low 24 bits; the two-word form sets the whole word.
        m_dout = low24(w);
        break;
    case DownDout2:
        m_dout = payload;
        break;
    default:
        break;
    }
}

bool Vkm58Sim::consumeStreamPoint()
{
    // A point plays only when all its words are in; a FIFO too small for one point plays what
    // it holds.
    if (m_fifo.count() == 0 || (m_fifo.points() == 0 && m_fifo.free() > 0)) {
        m_run.ranDry(false);
        return false;
    }
    while (m_fifo.count() > 0) {
        uint32_t w = 0;
        uint32_t payload = 0;
        // Words are applied as they are popped, up to and including the word that ends the point.
        m_fifo.pop(w, payload);
        applyWord(w, payload);
        if (endOfPoint(w)) {
            m_run.dataCame();
            return true;
        }
    }
    // The FIFO ran dry inside a point: what arrived is applied, the rest is late.
    m_run.ranDry(true);
    return false;
}

void Vkm58Sim::consumeCyclePoint()
{
    uint32_t seq = 0;
    // playPoint returns true with the seq of a switch done at this point, and the switch is
    // announced then.
    if (m_pages.playPoint([this](uint32_t w, uint32_t payload) { applyWord(w, payload); }, seq))
        sendEvent(EvPageSwitched, seq, StOk);
}

bool Vkm58Sim::pointCode(int c, int32_t &code, double &lo, double &hi) const
{
    const ChannelConfig &cc = m_cfg.ch[c];
    code = 0;
    lo = 0.0;
    hi = 0.0;
    if (!cc.enabled || !rangeLimits(m_id.modification, cc.range, lo, hi))
        return false;
    if (cc.source == 0) {
        code = m_code[c];
        return true;
    }
    // The module's own conversion, with the calibration it reports.
    const int g = int(cc.source - 1) / 2;
    // The generator advanced above; this point uses the phase before the advance.
    const double ph = TwoPi * accToTurns(m_acc[g] - m_step[g]);
    const double s = (cc.source % 2 == 1) ? std::sin(ph) : std::cos(ph);
    const double volts = std::min(std::max(cc.offset + cc.amplitude * s, lo), hi);
    const auto &cal = m_id.calibration[size_t(c)];
    const bool r10 = cc.range == 1;
    // The calibration adds an offset and applies a gain: cal[0] and cal[1] for range 0, cal[2] and
    // cal[3] for the 1:10 range. 1.0 V with 0.01 and 1.002 gives 1.01 * 1.002 = 1.01202 V before
    // conversion.
    code = voltsToCode24((volts + (r10 ? cal[2] : cal[0])) * (r10 ? cal[3] : cal[1]), lo, hi);
    return true;
}

void Vkm58Sim::computeOutputs(float *frame)
{
    // The generators advance once per point, whether anything records the outputs or not.
    for (int g = 0; g < ArithGens; ++g)
        m_acc[g] += m_step[g];
    const int n = m_id.dacChannels;
    if (!frame) {
        // Nothing records the outputs: only the echo's code is wanted. The output stages are
        // settled again when a run starts, so their state left behind here is never seen.
        if (m_cfg.echoChannel < n) {
            double lo = 0.0;
            double hi = 0.0;
            // The echo channel's code only; an echo channel past the DAC count leaves the last
            // code.
            pointCode(m_cfg.echoChannel, m_echoCode, lo, hi);
        }
        return;
    }
    for (int c = 0; c < n; ++c) {
        double lo = 0.0;
        double hi = 0.0;
        int32_t code = 0;
        // A channel that is off plays 0 V through the roll-off and gives code 0 to the echo.
        const double y = pointCode(c, code, lo, hi)
                             ? m_stage.play(c, code, lo, hi, m_cfg.ch[c].range == 1)
                             : m_stage.playOff(c);
        if (c == m_cfg.echoChannel)
            m_echoCode = code;
        frame[c] = float(y);
    }
    // The output word is written as a float in the frame's last channel.
    frame[n] = float(outputWord());
}

void Vkm58Sim::sampleInputs(int64_t now)
{
    if (now < m_run.startTick())
        return;
    // 9216000 / 2^divider-power samples per second: every 2 << divider-power ticks.
    const int64_t period = int64_t(2) << m_cfg.divPower;
    const uint32_t select = m_cfg.inSelect;
    // Samples only as far as the outputs have played (a loop that fell behind does not play
    // everything at once) and a wired input's source is known; the rest comes later.
    int64_t limit = std::min(now + 1, m_run.tickOf(m_run.frames(), int64_t(m_cfg.divider)));
    for (int line = 0; line < 2; ++line) {
        // Only the selected lines bound it, each by how far its source is known.
        if (select & (1u << line))
            limit = std::min(limit, m_id.din[line].knownUntil(now));
    }
    if (limit <= m_run.startTick())
        return;
    // A sampler that stopped at its per-call cap leaves the rest to an early next turn.
    if (!m_sampler.sample(m_run.startTick(), limit, period, select, m_id.din, m_input,
                          MaxSamplesPerCall))
        m_behind = true;
}

// ---- Settings and control ---------------------------------------------------------------------

void Vkm58Sim::applySettings(const ServerSettings &settings)
{
    m_captureDir = settings.captureDir;
    m_clockScale = settings.clockScale;
    m_input.setClientBuffer(settings.recvBufWords);
    // At least two words, so that one value with its payload word fits.
    const size_t dropped = m_fifo.setCapacity(std::max<size_t>(settings.sendBufWords, 2));
    if (dropped > 0)
        m_host.log(LogLevel::Warning,
                   "VKM58: FIFO shrunk, " + std::to_string(dropped) + " words dropped");
}

bool Vkm58Sim::setDigitalInput(int line, DigitalInputAction action, std::string &error)
{
    if (line < 1 || line > 2) {
        error = "a VKM58 has digital inputs 1 (DI1) and 2 (DI2)";
        return false;
    }
    const int64_t nowNs = m_host.simNowNs();
    // Ticks up to now are played with the old level before the change is made.
    advance(nowNs);
    const int64_t now = CrateClock::tickAt(nowNs);
    Vkm58DigitalInput &d = m_id.din[line - 1];
    switch (action) {
    case DigitalInputAction::Low:
        d.cliLow(now);
        break;
    case DigitalInputAction::High:
        d.cliHigh(now);
        break;
    case DigitalInputAction::Rise:
        d.cliRise(now);
        break;
    case DigitalInputAction::Fall:
        d.cliFall(now);
        break;
    case DigitalInputAction::Pulse:
        d.cliPulse(now);
        break;
    }
    m_sampler.lineChanged(line - 1);
    // The host is woken, so the change takes effect without waiting for a scheduled tick.
    m_host.wake();
    return true;
}

bool Vkm58Sim::control(const std::vector<std::string> &args, std::string &reply)
{
    if (args.size() >= 3 && args[0] == "di" && (args[1] == "1" || args[1] == "2")) {
        std::string text;
        // The words after the line number are joined with single spaces into the text that is
        // parsed.
        for (size_t i = 2; i < args.size(); ++i)
            text += (i > 2 ? " " : "") + args[i];
        Vkm58DigitalInput d;
        std::string error;
        if (!d.parse(text, error)) {
            reply = error;
            return false;
        }
        m_id.din[args[1] == "1" ? 0 : 1] = d;
        // Both lines are reset in the sampler, whichever one was replaced.
        m_sampler.lineChanged(0);
        m_sampler.lineChanged(1);
        reply = "DI" + args[1] + ": " + d.describe();
        return true;
    }
    // The module stops by itself, as after a fault of its own: whoever holds it learns of it only
    // from its status.
    if (args.size() == 1 && args[0] == "stop") {
        stopRun();
        reply = "stopped";
        return true;
    }
    reply = "VKM58 commands: di 1|2 0|1|square FREQ_HZ [DUTY]|wire SERIAL SLOT LINE, stop";
    return false;
}

std::string Vkm58Sim::statusText() const
{
    std::ostringstream s;
    s << "module: " << typeName() << ", serial " << m_id.serial << ", FPGA " << m_id.fpgaVersion
      << ", PLD " << m_id.pldVersion << "\n";
    s << "state: " << m_run.name() << "\n";
    s << "mode: " << (m_cfg.mode == 0 ? "cycle" : "stream") << ", data format "
      << (m_cfg.dataFormat == 1 ? "20-bit (one word a value)" : "24-bit (two words a value)")
      << "\n";
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.3f Hz (divider %u)", rateHz(), unsigned(m_cfg.divider));
    s << "rate: " << rate << "\n";
    if (m_run.playing())
        s << "run: first point at crate clock tick " << m_run.startTick()
          << (m_run.master() ? " (master)" : "") << "\n";
    s << "master start: "
      << (m_id.masterStart == Vkm58Identity::MasterStart::Mark
              ? std::string("start mark of the crate")
          : m_id.masterStart == Vkm58Identity::MasterStart::Line
              ? "digital output line " + std::to_string(m_id.masterStartLine)
              : std::string("not announced"))
      << "\n";
    s << "frames played: " << m_run.frames() << ", data points: " << m_run.dataPoints() << "\n";
    s << "underflows: " << m_run.underflows() << "\n";
    s << "fifo: " << m_fifo.count() << "/" << m_fifo.capacity() << " words\n";
    s << "cycle pages: active " << m_pages.activeWords() << " words (" << m_pages.activePoints()
      << " points), loading " << m_pages.loadingWords() << " words"
      << (m_pages.switchPending() ? ", switch pending" : "") << "\n";
    s << "input stream: ";
    if (m_cfg.inMode == 1)
        s << "echo of channel " << int(m_cfg.echoChannel);
    else if (m_cfg.inMode == 2)
        s << (m_cfg.inSelect == 3   ? "DI1+DI2"
              : m_cfg.inSelect == 2 ? "DI2"
                                    : "DI1")
          << " at " << 9216000.0 / double(1u << m_cfg.divPower) << " bit/s";
    else
        s << "off";
    s << ", words sent " << m_input.wordsSent() << ", overflows " << m_input.overflows() << "\n";
    s << "digital inputs: DI1 " << m_id.din[0].describe() << ", DI2 " << m_id.din[1].describe()
      << "\n";
    char dout[32];
    std::snprintf(dout, sizeof dout, "0x%08X", outputWord());
    s << "digital outputs: " << dout << "\n";
    s << "recording: ";
    if (m_recorder.active())
        s << m_recorder.path() << " (" << m_recorder.framesWritten() << " frames)";
    else if (!m_recorder.path().empty())
        s << "none (last: " << m_recorder.path() << ")";
    else
        s << (m_captureDir.empty() ? "off (no --capture-dir)" : "none yet");
    if (m_recorder.framesLost() > 0)
        s << ", " << m_recorder.framesLost() << " frames lost";
    const std::string err = m_recorder.lastError();
    if (!err.empty())
        s << ", error: " << err;
    return s.str();
}

void Vkm58Sim::statusFacts(StatusFacts &facts) const
{
    const bool running = m_run.playing();
    facts.add("serial", m_id.serial);
    facts.add("fpga", m_id.fpgaVersion);
    facts.add("pld", m_id.pldVersion);
    facts.add("state", m_run.token());
    facts.add("mode", m_cfg.mode == 0 ? "cycle" : "stream");
    facts.add("data_format", m_cfg.dataFormat == 1 ? 20 : 24);
    facts.add("rate_hz", rateHz());
    facts.add("divider", m_cfg.divider);
    // Facts that do not apply, such as the start tick of a stopped module, are given as empty
    // strings.
    facts.add("run_start_tick", running ? std::to_string(m_run.startTick()) : std::string());
    facts.flag("master", running && m_run.master());
    using MasterStart = Vkm58Identity::MasterStart;
    facts.add("master_start", m_id.masterStart == MasterStart::Mark   ? "mark"
                              : m_id.masterStart == MasterStart::Line ? "line"
                                                                      : "none");
    facts.add("master_start_line", m_id.masterStart == MasterStart::Line
                                       ? std::to_string(m_id.masterStartLine)
                                       : std::string());
    facts.add("frames_played", m_run.frames());
    facts.add("data_points", m_run.dataPoints());
    facts.add("underflows", m_run.underflows());
    facts.add("fifo_words", m_fifo.count());
    facts.add("fifo_capacity", m_fifo.capacity());
    facts.add("page.active_words", m_pages.activeWords());
    facts.add("page.active_points", m_pages.activePoints());
    facts.add("page.loading_words", m_pages.loadingWords());
    facts.flag("page.switch_pending", m_pages.switchPending());
    facts.add("input.mode", m_cfg.inMode == 1 ? "echo" : m_cfg.inMode == 2 ? "din" : "off");
    facts.add("input.echo_channel",
              m_cfg.inMode == 1 ? std::to_string(int(m_cfg.echoChannel)) : std::string());
    facts.add("input.lines", m_cfg.inMode != 2     ? ""
                             : m_cfg.inSelect == 3 ? "DI1+DI2"
                             : m_cfg.inSelect == 2 ? "DI2"
                                                   : "DI1");
    facts.add("input.bit_rate", 9216000.0 / double(1u << m_cfg.divPower));
    facts.add("input.words_sent", m_input.wordsSent());
    facts.add("input.overflows", m_input.overflows());
    facts.add("di1", m_id.din[0].describe());
    facts.add("di2", m_id.din[1].describe());
    facts.hex("dout", outputWord());
    // recording.path is set only while a recording is active; recording.last keeps the last path
    // after it ends.
    facts.add("recording.path", m_recorder.active() ? m_recorder.path() : std::string());
    facts.add("recording.frames", m_recorder.active() ? m_recorder.framesWritten() : 0);
    facts.add("recording.last", m_recorder.path());
    facts.add("recording.frames_lost", m_recorder.framesLost());
    facts.add("recording.error", m_recorder.lastError());
}

} // namespace vkmd
