#pragma once

#include "platform/vkm58api/vkm58wire.h"
#include "platform/vkmd/SimModule.h"
#include "platform/vkmd/Vkm58CommandReader.h"
#include "platform/vkmd/Vkm58CyclePages.h"
#include "platform/vkmd/Vkm58Identity.h"
#include "platform/vkmd/Vkm58InputSampler.h"
#include "platform/vkmd/Vkm58InputStream.h"
#include "platform/vkmd/Vkm58OutputHistory.h"
#include "platform/vkmd/Vkm58OutputStage.h"
#include "platform/vkmd/Vkm58Recorder.h"
#include "platform/vkmd/Vkm58RunState.h"
#include "platform/vkmd/Vkm58StreamFifo.h"
#include "platform/vkmd/WiredLines.h"

#include <memory>
#include <string>
#include <vector>

namespace vkmd {

class ModuleHost;
struct SimModuleContext;

// Simulated VKM58 DAC module (id 0x2323) in a crate slot of vkmd. It speaks the module channel's
// word format (vkm58wire.h, docs/vkm58-words.md; Vkm58CommandReader takes the client's words
// apart) and plays in simulated real time at its DAC rate (Vkm58RunState): cycle mode from two
// pages of memory with a seamless switch at the end of a cycle (Vkm58CyclePages); stream mode
// from a FIFO bounded by the server's module send buffer size (feed() takes no more than fits:
// backpressure); asynchronous stream; four arithmetic sine generators;
// internal, master and slave start (DI2 edge, found at its tick of the crate clock, so that a slave
// starts a fixed number of points after the edge; a master announces its start with a start
// mark of its crate or a digital output line; its outputs as played stay in Vkm58OutputHistory
// for wired followers); an input stream (Vkm58InputStream) of echo words or digital input
// samples (Vkm58InputSampler); recordings of its outputs (Vkm58Recorder) when the server has a
// capture directory.
//
// The simulated hardware has the gain and offset error its identity gives and a first-order
// roll-off per output stage; the API's calibration and the module's own frequency-response
// correction undo them, so the recorded volts equal the requested ones only when both are used.
//
// Thread rule: every call comes from the server's loop thread (SimModule); the recorder's writer
// thread touches nothing here.
class Vkm58Sim : public SimModule, private WiredLines, private Vkm58CommandReader::Sink
{
public:
    static constexpr uint16_t kModuleId = 0x2323;

    static std::unique_ptr<SimModule> create(const SimModuleContext &ctx, std::string &error);

    Vkm58Sim(ModuleHost &host, Vkm58Identity identity);
    ~Vkm58Sim() override;

    uint16_t moduleId() const override { return kModuleId; }
    std::string typeName() const override;
    void clientOpened() override;
    void clientClosed() override;
    size_t feed(const uint32_t *words, size_t n) override;
    int64_t tick(int64_t simNowNs) override;
    Schedule schedule() const override;
    bool followsWiredLines() const override;
    void applySettings(const ServerSettings &settings) override;
    bool setDigitalInput(int line, DigitalInputAction action, std::string &error) override;
    const WiredLines *wiredLines() const override { return this; }
    bool control(const std::vector<std::string> &args, std::string &reply) override;
    std::string statusText() const override;
    void statusFacts(StatusFacts &facts) const override;

private:
    using Run = Vkm58RunState::Kind;

    // Vkm58CommandReader::Sink: the client's commands and data.
    void command(uint32_t header, const std::vector<uint32_t> &payload) override;
    size_t data(const uint32_t *words, size_t n) override;
    void strayWord(uint32_t word) override;

    // Commands and answers.
    void reply(uint32_t cmd, uint32_t seq, int32_t status, const std::vector<uint32_t> &data = {});
    void sendEvent(vkm58wire::Event ev, uint32_t seq, int32_t status);
    void sendStatus();
    vkm58wire::ModuleStatus status() const;
    int32_t configure(const std::vector<uint32_t> &payload);
    int32_t switchPage(uint32_t seq);
    int32_t streamStartRequest(uint32_t seq);

    // WiredLines: the digital outputs as they were played.
    int lineAt(int line, int64_t tick, int64_t &nextChange) const override;
    int64_t linesKnownUntil() const override;

    // Running. Times are ticks of the crate clock (CrateClock), except advance() and tick(),
    // which take simulated ns.
    void requestStart(Run kind, vkm58wire::Event ev, uint32_t seq, int64_t now);
    void startRun(Run kind, int64_t at);
    void stopRun();
    void advance(int64_t now);
    void playUntil(int64_t now);
    // One output point: applies the words of the next data point; false when there was none
    // (stream FIFO empty).
    bool consumeStreamPoint();
    void consumeCyclePoint();
    void applyWord(uint32_t w, uint32_t payload);
    // The digital output lines now: the data's word, with a master's start line.
    uint32_t outputWord() const;
    // Notes the output lines of the point at tick in the history for wired followers.
    void recordOutputs(int64_t tick);
    // The output frame of a point (nullptr: only what the module itself needs of it).
    void computeOutputs(float *frame);
    // The code channel c puts out at this point and its range; false (code 0) when it is off.
    bool pointCode(int c, int32_t &code, double &lo, double &hi) const;
    void sampleInputs(int64_t now);
    void updateFilters();
    // Output stage and correction in the steady state of the codes the outputs hold.
    void settleOutputs();

    double rateHz() const { return vkm58wire::ClockHz / m_cfg.divider; }
    std::string newRecordingStem();

    ModuleHost &m_host;
    Vkm58Identity m_id;
    std::string m_captureDir;
    double m_clockScale = 1.0;
    vkm58wire::ModuleConfig m_cfg;

    Vkm58CommandReader m_reader;
    uint64_t m_consumed = 0; // data words taken since the client opened the channel

    // Data memory.
    Vkm58CyclePages m_pages;
    Vkm58StreamFifo m_fifo;

    Vkm58RunState m_run;
    int64_t m_lastAdvance = 0;
    int64_t m_lastTickNs = 0; // simulated ns of the last tick()
    bool m_behind = false;    // the last tick left points or input samples for the next one
    int64_t m_lastStatus = 0;

    // Output state.
    int32_t m_code[vkm58wire::DacChannels] = {};
    uint32_t m_dout = 0;
    uint32_t m_acc[vkm58wire::ArithGens] = {};
    uint32_t m_step[vkm58wire::ArithGens] = {};
    Vkm58OutputStage m_stage;
    int32_t m_echoCode = 0;

    Vkm58OutputHistory m_outHistory; // the digital outputs as played, for wired followers

    // Input stream: the words on their way, and the digital input sampler.
    Vkm58InputStream m_input;
    Vkm58InputSampler m_sampler;

    Vkm58Recorder m_recorder;
    bool m_recorderErrorLogged = false;
    std::vector<float> m_frameBuf;
};

} // namespace vkmd
