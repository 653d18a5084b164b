#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vkmd {

// Writes the output of one simulated module into 32-bit float WAV files (WAVE_FORMAT_IEEE_FLOAT),
// one file per run: a frame per output point, one channel per DAC channel in volts
// and a last channel with the digital output word. A file that would pass the 4 GiB limit of
// the format is continued in "NAME-part2.wav" and so on. The writer thread chooses each file's
// name as it creates it (WavFile::open): the first free one of "STEM.wav", "STEM-2.wav", ... The
// header is brought up to date about once a second, so a file is readable while it grows and after
// a crash. A comment in the header (RIFF INFO "ICMT") tells where the file's first frame lies on
// the crate clock, so that the recordings of several modules can be lined up to the point.
//
// Threads: start, append, finish and the queries are for the server's loop thread; a writer
// thread of its own does the file work, so the loop never waits for the disk. m_mutex guards
// m_queue, m_queuedFloats, m_error and m_path; when the writer falls behind by more than
// QueueMaxFloats the newest frames are dropped and counted (m_framesLost) instead of blocking the
// loop.
class Vkm58Recorder
{
public:
    Vkm58Recorder() = default;
    ~Vkm58Recorder();
    Vkm58Recorder(const Vkm58Recorder &) = delete;
    Vkm58Recorder &operator=(const Vkm58Recorder &) = delete;

    // Where a run's recording lies: its module and the crate clock tick of its first frame.
    struct Origin
    {
        std::string crateSerial;
        int slot = 0;
        int run = 0;
        int64_t firstTick = 0;
        int64_t ticksPerFrame = 1;
    };

    // Begins a file named after stem (finishing the current one); the writer thread logs the
    // name it took. rateHz is rounded to whole hertz for the header.
    void start(const std::string &stem, double rateHz, int channels, const Origin &origin);
    // count frames of the channel count given to start.
    void append(const float *frames, size_t count);
    void finish();

    bool active() const { return m_active; }
    // The file being written, or the last one ("" before the first is created).
    std::string path() const;
    uint64_t framesWritten() const { return m_framesAppended; }
    uint64_t framesLost() const { return m_framesLost.load(); }
    // First error of the writer thread ("" when none); any thread.
    std::string lastError() const;

private:
    enum class MsgType { Open, Data, Close, Quit };
    struct Msg
    {
        MsgType type;
        std::string path;
        uint32_t rate = 0;
        int channels = 0;
        std::vector<float> data;
        Origin origin;
    };
    void post(Msg msg);
    void flushBlock();
    void writerLoop();

    // Loop thread state.
    bool m_active = false;
    int m_channels = 0;
    uint64_t m_framesAppended = 0;
    std::vector<float> m_block;

    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<Msg> m_queue;
    size_t m_queuedFloats = 0;
    std::string m_error;
    std::string m_path; // set by the writer thread
    std::atomic<uint64_t> m_framesLost{0};
};

} // namespace vkmd
