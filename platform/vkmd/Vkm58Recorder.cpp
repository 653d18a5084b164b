/*
 * Hands a run's samples from the loop thread to a writer thread that owns the WAV file. append
 * gathers interleaved frames into m_block, and flushBlock moves each full block onto m_queue as a
 * Data message. Open, Close and Quit messages travel the same mutex-guarded queue, so the writer
 * handles them in the order they were posted. The writer creates each file under a free name,
 * writes frames, rewrites the header at most once a second and on close, and opens a "-partN" file
 * when one would pass FileDataMax. A run needs start before append; finish posts Close, and the
 * destructor posts Quit after it and joins.
 */
#include "platform/vkmd/Vkm58Recorder.h"

#include "platform/vkmd/CrateClock.h"
#include "platform/vkmd/ServerLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vkmd {

namespace {

constexpr int64_t CrateClockHz = CrateClock::Hz;
// A block is handed to the writer once it holds at least this many floats; its buffer is reserved
// with room for one more frame.
constexpr size_t BlockFloats = 1 << 16;
// flushBlock adds a block's size to the floats already queued and drops the whole block when the
// sum would pass this; the writer subtracts a block when it takes it.
constexpr size_t QueueMaxFloats = size_t(64) << 20; // 256 MiB of samples
// Data bytes of one file: below the 4 GiB limit of the format's 32-bit sizes, with room for
// the header.
constexpr uint64_t FileDataMax = 0xFFFFFFFFull - 1024;
// RIFF, fmt, fact, LIST/INFO with the comment, data header.
constexpr uint32_t CommentBytes = 120;
// Sums to 198 bytes: RIFF 12, fmt with its 18-byte body 26, fact 12, LIST plus INFO plus the ICMT
// chunk header 20, the comment 120, and the data chunk header 8, so the samples start at byte 198.
constexpr uint32_t HeaderBytes = 12 + 26 + 12 + 20 + CommentBytes + 8;
// Names tried for one file ("NAME.wav", "NAME-2.wav", ...) before the recording gives up.
constexpr int NameTries = 1000;

// Little-endian: the low byte comes first.
void put16(unsigned char *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Two little-endian halves, low half first, so 0x12345678 is stored as 78 56 34 12.
void put32(unsigned char *p, uint32_t v)
{
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// RIFF header of a WAVE_FORMAT_IEEE_FLOAT file (32-bit samples) with its fact chunk. The plain
// float format rather than WAVE_FORMAT_EXTENSIBLE: the channels are DAC outputs, not speakers, and
// sox and Audacity read it without complaint.
void makeHeader(unsigned char *h, uint32_t rate, int channels, uint64_t frames,
                const std::string &comment)
{
    // Bytes per frame, 4 per float channel: 9 channels give 36.
    const uint32_t blockAlign = uint32_t(channels) * 4;
    // The writer keeps frames * blockAlign at or below FileDataMax, so the 32-bit cast keeps the
    // whole value.
    const uint32_t dataBytes = uint32_t(frames * blockAlign);
    // Zeroing first pads the comment field and its terminator; at most CommentBytes - 1 comment
    // bytes are copied, so its last byte stays zero.
    std::memset(h, 0, HeaderBytes);
    std::memcpy(h, "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: 190 header bytes plus the data.
    put32(h + 4, HeaderBytes - 8 + dataBytes);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    // A fmt body of 18 bytes includes the cbSize field written at offset 36.
    put32(h + 16, 18);
    put16(h + 20, 0x0003); // WAVE_FORMAT_IEEE_FLOAT
    put16(h + 22, uint32_t(channels));
    put32(h + 24, rate);
    // Byte rate is rate * blockAlign: 48000 Hz with 36-byte frames gives 1728000.
    put32(h + 28, rate * blockAlign);
    put16(h + 32, blockAlign);
    put16(h + 34, 32);
    put16(h + 36, 0); // no extension
    std::memcpy(h + 38, "fact", 4);
    put32(h + 42, 4);
    put32(h + 46, uint32_t(frames));
    std::memcpy(h + 50, "LIST", 4);
    // The LIST size counts "INFO" (4), the ICMT chunk header (8) and the comment field.
    put32(h + 54, 4 + 8 + CommentBytes);
    std::memcpy(h + 58, "INFO", 4);
    std::memcpy(h + 62, "ICMT", 4);
    put32(h + 66, CommentBytes);
    std::memcpy(h + 70, comment.data(), std::min<size_t>(comment.size(), CommentBytes - 1));
    std::memcpy(h + 70 + CommentBytes, "data", 4);
    put32(h + 74 + CommentBytes, dataBytes);
}

// The tick of the file's first frame is firstTick + framesBefore * ticksPerFrame: firstTick 1000,
// 50 ticks a frame and 10 earlier frames give 1500.
std::string commentText(const Vkm58Recorder::Origin &o, uint64_t framesBefore)
{
    return "vkmd " + o.crateSerial + " slot " + std::to_string(o.slot) + " run "
           + std::to_string(o.run) + ": first frame at crate clock tick "
           + std::to_string(o.firstTick + int64_t(framesBefore) * o.ticksPerFrame) + " of "
           + std::to_string(CrateClockHz) + " Hz, " + std::to_string(o.ticksPerFrame)
           + " ticks a frame";
}

// Strips ".wav" only from a longer path that ends with it; the stem keeps any "-2" the writer
// chose, so the parts of "X-2.wav" become "X-2-partN.wav".
std::string stemOf(const std::string &path)
{
    const std::string suffix = ".wav";
    if (path.size() > suffix.size() && path.compare(path.size() - 4, 4, suffix) == 0)
        return path.substr(0, path.size() - 4);
    return path;
}

// One open output file of the writer thread.
struct WavFile
{
    // Null while no file is open; Data messages are then skipped until the next Open.
    std::FILE *f = nullptr;
    std::string path;
    uint32_t rate = 0;
    int channels = 0;
    uint64_t frames = 0;
    std::string comment;

    // Creates the file under the first free name of stem: "STEM.wav", else "STEM-2.wav" and so
    // on. The name is chosen by the creation itself: a file or link planted at any moment is
    // never written to nor followed (someone who can write into the capture directory must not
    // make the server overwrite a file), and the recording takes the next name.
    bool open(const std::string &stem, std::string &error)
    {
        int fd = -1;
        // Tries the names in turn up to NameTries and stops at the first one created.
        for (int k = 1; k <= NameTries && fd < 0; ++k) {
            path = stem + (k == 1 ? std::string() : "-" + std::to_string(k)) + ".wav";
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            // EEXIST and ELOOP mean the name is taken, by a file or a link, so the next name is
            // tried; any other error ends the attempt at once.
            if (fd < 0 && errno != EEXIST && errno != ELOOP) {
                error = "cannot create " + path + ": " + std::strerror(errno);
                return false;
            }
        }
        if (fd < 0) {
            error = "cannot create " + stem + ".wav: it and " + std::to_string(NameTries - 1)
                    + " other names are taken (left alone)";
            return false;
        }
        // Until fdopen succeeds nothing else owns the descriptor, so a failure closes it here.
        f = ::fdopen(fd, "wb");
        if (!f) {
            error = "cannot create " + path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        // The header goes out at once, so a new file is already a valid WAV with no frames.
        frames = 0;
        return updateHeader(error);
    }
    bool updateHeader(std::string &error)
    {
        // Remembers the write position, rewrites the header at offset 0 and seeks back. A new
        // file's position is 0, and after the header it already stands at 198, where the data
        // begins.
        unsigned char h[HeaderBytes];
        makeHeader(h, rate, channels, frames, comment);
        const long end = std::ftell(f);
        bool ok
            = std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(h, 1, HeaderBytes, f) == HeaderBytes;
        if (end > long(HeaderBytes))
            ok = ok && std::fseek(f, end, SEEK_SET) == 0;
        ok = ok && std::fflush(f) == 0;
        // errno is left by whichever of the calls failed.
        if (!ok)
            error = "cannot write " + path + ": " + std::strerror(errno);
        return ok;
    }
    void close(std::string &error)
    {
        if (!f)
            return;
        // The header gets the final frame count before the stream is closed.
        updateHeader(error);
        std::fclose(f);
        f = nullptr;
    }
};

} // namespace

Vkm58Recorder::~Vkm58Recorder()
{
    // finish posts Close for a recording still active; Quit is posted after it, so the writer
    // closes the file before it returns and join can end.
    finish();
    if (m_thread.joinable()) {
        post(Msg{MsgType::Quit, {}, 0, 0, {}, {}});
        m_thread.join();
    }
}

void Vkm58Recorder::start(const std::string &stem, double rateHz, int channels,
                          const Origin &origin)
{
    // Posting the last run's Close before the new Open keeps the two files apart in the queue.
    finish();
    // The writer thread starts on the first start and serves every later run.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { writerLoop(); });
    m_active = true;
    m_channels = channels;
    m_framesAppended = 0;
    m_block.clear();
    m_block.reserve(BlockFloats + size_t(channels));
    // lround rounds half away from zero: 1234.5 Hz is written as 1235.
    post(Msg{MsgType::Open, stem, uint32_t(std::lround(rateHz)), channels, {}, origin});
}

void Vkm58Recorder::append(const float *frames, size_t count)
{
    if (!m_active || count == 0)
        return;
    m_block.insert(m_block.end(), frames, frames + count * size_t(m_channels));
    // Counts every frame appended, including those flushBlock later drops.
    m_framesAppended += count;
    if (m_block.size() >= BlockFloats)
        flushBlock();
}

void Vkm58Recorder::finish()
{
    if (!m_active)
        return;
    // The partial block goes out before Close, so the file gets every frame that was appended.
    flushBlock();
    post(Msg{MsgType::Close, {}, 0, 0, {}, {}});
    m_active = false;
}

std::string Vkm58Recorder::path() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

std::string Vkm58Recorder::lastError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

void Vkm58Recorder::flushBlock()
{
    if (m_block.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queuedFloats + m_block.size() > QueueMaxFloats) {
            // A block of 65,540 floats over 9 channels counts as 7282 lost frames (integer
            // division).
            m_framesLost += m_block.size() / size_t(m_channels);
            m_block.clear();
            return;
        }
        // Counted before posting; the writer subtracts it when it pops the message.
        m_queuedFloats += m_block.size();
    }
    std::vector<float> data;
    data.reserve(BlockFloats + size_t(m_channels));
    // m_block receives the freshly reserved buffer, so the next appends do not reallocate, while
    // data carries the filled block to the writer.
    data.swap(m_block);
    post(Msg{MsgType::Data, {}, 0, 0, std::move(data), {}});
}

void Vkm58Recorder::post(Msg msg)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(msg));
    }
    // Notified after the lock is released, so the woken writer does not block on the mutex at
    // once.
    m_cond.notify_one();
}

void Vkm58Recorder::writerLoop()
{
    WavFile file;
    std::string firstStem; // of the run's first file as created; later parts add "-partN"
    Origin origin;
    uint64_t framesBefore = 0; // frames of the run in its earlier parts
    int part = 1;
    auto lastHeader = std::chrono::steady_clock::now();
    // Keeps only the first error; later ones are dropped.
    auto fail = [this](const std::string &error) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_error.empty())
            m_error = error;
    };
    auto create = [this, &file, &origin](const std::string &stem, std::string &error) {
        if (!file.open(stem, error)) {
            // With f null, the Data messages of this run are skipped until the next Open.
            file.f = nullptr;
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_path = file.path;
        }
        ServerLog::write(LogLevel::Info, "crate " + origin.crateSerial + " slot "
                                             + std::to_string(origin.slot)
                                             + ": VKM58: recording to " + file.path);
        return true;
    };
    for (;;) {
        Msg msg;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Sleeps until a message is queued.
            m_cond.wait(lock, [this] { return !m_queue.empty(); });
            msg = std::move(m_queue.front());
            m_queue.pop_front();
            // The block leaves the queue here, so the loop thread may queue more in its place.
            if (msg.type == MsgType::Data)
                m_queuedFloats -= msg.data.size();
        }
        std::string error;
        switch (msg.type) {
        case MsgType::Open:
            // A file still open is closed with its final header before the new run's settings
            // replace it.
            file.close(error);
            origin = msg.origin;
            framesBefore = 0;
            part = 1;
            file.comment = commentText(origin, 0);
            file.rate = msg.rate;
            file.channels = msg.channels;
            if (create(msg.path, error))
                firstStem = stemOf(file.path);
            break;
        case MsgType::Data: {
            if (!file.f)
                break;
            const size_t frameBytes = size_t(file.channels) * 4;
            const size_t frames = msg.data.size() / size_t(file.channels);
            size_t done = 0;
            while (done < frames && file.f) {
                // The whole frames that still fit under FileDataMax: with 9 channels (36 bytes) a
                // file holds at most 119304618 frames.
                const uint64_t room = (FileDataMax - file.frames * frameBytes) / frameBytes;
                if (room == 0) {
                    // The frames of the full file count toward the next part's first tick, so its
                    // comment places that part's first frame.
                    framesBefore += file.frames;
                    file.close(error);
                    file.comment = commentText(origin, framesBefore);
                    // A failed create leaves f null and ends the block; the rest of the run is
                    // skipped.
                    if (!create(firstStem + "-part" + std::to_string(++part), error))
                        break;
                    // Room is computed again for the new, empty file.
                    continue;
                }
                const size_t n = size_t(std::min<uint64_t>(room, frames - done));
                if (std::fwrite(msg.data.data() + done * size_t(file.channels), frameBytes, n,
                                file.f)
                    != n) {
                    error = "cannot write " + file.path + ": " + std::strerror(errno);
                    // A short write closes the file (its header then counts only the frames
                    // written before) and drops the rest of the block.
                    file.close(error);
                    break;
                }
                file.frames += n;
                done += n;
            }
            const auto now = std::chrono::steady_clock::now();
            // The header is refreshed at most once a second of steady time, and only when a data
            // block arrives.
            if (file.f && now - lastHeader > std::chrono::seconds(1)) {
                lastHeader = now;
                file.updateHeader(error);
            }
            break;
        }
        case MsgType::Close:
            file.close(error);
            break;
        case MsgType::Quit:
            file.close(error);
            if (!error.empty())
                fail(error);
            return;
        }
        // Any error of the step is kept for lastError.
        if (!error.empty())
            fail(error);
    }
}

} // namespace vkmd
