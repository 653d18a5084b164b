#include "platform/vkm58api/Vkm58Connection.h"

#include "platform/vkm58api/vkm58api.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>

using namespace vkm58wire;

namespace {

// Words per receive. The server answers a ready-receive as soon as answers or events wait, and
// input stream words after at most RecvGatherMs (the latency of echo and digital input words;
// more words per answer cost fewer wake-ups). Without words it answers after RecvWaitMs: an idle
// module costs one round trip per RecvWaitMs (and one per periodic status), and a close wakes
// the thread through VKM_Shutdown.
constexpr uint32_t RecvChunk = 8192;
constexpr uint32_t RecvGatherMs = 5;
constexpr uint32_t RecvWaitMs = 5000;
// With a server of protocol 1.0 (no ready-receive): a short VKM_Recv timeout bounds the
// latency and the reaction to a close, at the price of polling.
constexpr uint32_t RecvPollMs = 5;
// Input stream words kept for the application; more are dropped and counted.
constexpr size_t InQueueMax = 1u << 20;

std::chrono::steady_clock::time_point deadline(uint32_t toutMs)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(toutMs);
}

} // namespace

Vkm58Connection::Vkm58Connection(TVKM *vkm)
    : m_vkm(vkm)
{
    m_thread = std::thread([this] { receiveLoop(); });
    // Named so that its CPU time and wake-ups can be told apart (top -H, /proc/<pid>/task).
    pthread_setname_np(m_thread.native_handle(), "vkm58-receive");
}

Vkm58Connection::~Vkm58Connection()
{
    m_stop = true;
    // Ends the receive the thread waits in; the record is closed next anyway.
    VKM_Shutdown(m_vkm);
    if (m_thread.joinable())
        m_thread.join();
}

void Vkm58Connection::receiveLoop()
{
    std::vector<uint32_t> words(RecvChunk);
    std::vector<uint32_t> marks(RecvChunk);
    bool ready = true;
    while (!m_stop.load()) {
        int n = 0;
        if (ready) {
            n = VKM_RecvReady(m_vkm, words.data(), marks.data(), RecvChunk, RecvWaitMs,
                              RecvGatherMs);
            if (n == VKM_ERR_NOT_SUPPORTED) {
                ready = false;
                continue;
            }
        } else {
            n = VKM_Recv(m_vkm, words.data(), marks.data(), RecvChunk, RecvPollMs);
        }
        if (n < 0) {
            if (m_stop.load())
                return;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_broken = n;
            }
            m_cond.notify_all();
            return;
        }
        if (n > 0)
            parse(words.data(), marks.data(), uint32_t(n));
    }
}

void Vkm58Connection::parse(const uint32_t *words, const uint32_t *marks, uint32_t n)
{
    bool inputArrived = false;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t w = words[i];
        if (m_frameLeft > 0) {
            m_frame.push_back(w);
            if (--m_frameLeft == 0)
                finishFrame();
            continue;
        }
        switch (kindOf(w)) {
        case UpEcho:
        case UpDin:
            if (m_inWords.size() >= InQueueMax) {
                ++m_inDropped;
            } else {
                m_inWords.push_back(w);
                m_inMarks.push_back(marks[i]);
                inputArrived = true;
            }
            break;
        case UpReply:
        case UpEvent:
        case UpStatus:
            m_frameHeader = w;
            m_frame.clear();
            m_frameLeft = payloadOf(w);
            if (m_frameLeft == 0)
                finishFrame();
            break;
        default:
            // Not a word this library knows: skipped, the next header resynchronises.
            break;
        }
    }
    bool wake = false;
    if (inputArrived) {
        for (size_t want : m_inWanted)
            wake = wake || m_inWords.size() >= want;
    }
    lock.unlock();
    if (wake)
        m_cond.notify_all();
}

// Called with m_mutex held, for a complete reply, event or status frame.
void Vkm58Connection::finishFrame()
{
    const uint32_t h = m_frameHeader;
    switch (kindOf(h)) {
    case UpReply:
        if (m_pending.active && !m_pending.done && codeOf(h) == m_pending.code
            && seqOf(h) == m_pending.seq) {
            m_pending.reply = m_frame;
            m_pending.done = true;
            // Words are parsed in the order the module sent them: what came before this reply
            // was produced before the module obeyed the command.
            if (m_pending.dropInput && !m_frame.empty() && m_frame[0] == 0) {
                m_inWords.clear();
                m_inMarks.clear();
            }
            m_cond.notify_all();
        }
        break;
    case UpEvent: {
        const uint32_t ev = codeOf(h);
        if (ev >= 1 && ev <= 2 && m_frame.size() >= 2) {
            Expected &e = m_expected[ev];
            if (e.armed && !e.done && (m_frame[0] & 0xFFu) == e.seq) {
                e.done = true;
                e.status = int32_t(m_frame[1]);
                m_cond.notify_all();
            }
        }
        break;
    }
    case UpStatus:
        if (decodeStatus(m_frame.data(), uint32_t(m_frame.size()), m_status))
            ++m_statusCount;
        break;
    default:
        break;
    }
    m_frame.clear();
}

int Vkm58Connection::command(Command cmd, const std::vector<uint32_t> &payload,
                             std::vector<uint32_t> *data, uint32_t toutMs, uint32_t armEvent,
                             bool dropInput)
{
    if (payload.size() > PayloadMax || armEvent > 2)
        return VKM58_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> cmdLock(m_cmdMutex);
    uint32_t seq = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_broken.load())
            return m_broken.load();
        seq = m_nextSeq;
        m_nextSeq = (m_nextSeq + 1) & 0xFFu;
        m_pending = Pending();
        m_pending.active = true;
        m_pending.code = cmd;
        m_pending.seq = seq;
        m_pending.dropInput = dropInput;
        // Events of earlier requests no longer count from here on.
        if (armEvent)
            m_expected[armEvent] = Expected{true, seq, false, 0};
    }

    std::vector<uint32_t> frame;
    frame.reserve(payload.size() + 1);
    frame.push_back(header(DownCommand, cmd, seq, uint32_t(payload.size())));
    frame.insert(frame.end(), payload.begin(), payload.end());
    const auto until = deadline(toutMs);
    const int sent = VKM_Send(m_vkm, frame.data(), uint32_t(frame.size()), toutMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    int status = 0;
    if (sent < 0) {
        status = sent;
    } else if (uint32_t(sent) < frame.size()) {
        // The module takes a command whole or not at all; a short count means it took nothing.
        status = VKM58_ERR_NO_ANSWER;
    } else {
        m_cond.wait_until(lock, until, [this] { return m_pending.done || m_broken.load() != 0; });
        if (!m_pending.done)
            status = m_broken.load() ? m_broken.load() : VKM58_ERR_NO_ANSWER;
        else if (m_pending.reply.empty())
            status = VKM58_ERR_PROTOCOL;
        else
            status = int32_t(m_pending.reply[0]);
    }
    m_pending.active = false;
    if (status == 0 && data)
        data->assign(m_pending.reply.begin() + 1, m_pending.reply.end());
    if (status != 0 && armEvent)
        m_expected[armEvent] = Expected();
    return status;
}

int Vkm58Connection::sendData(const uint32_t *words, uint32_t n, uint32_t toutMs)
{
    if (m_broken.load())
        return m_broken.load();
    return VKM_Send(m_vkm, words, n, toutMs);
}

int Vkm58Connection::recvInStream(uint32_t *words, uint32_t *marks, uint32_t n, uint32_t toutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (n == 0)
        return 0;
    waitForInput(lock, 1, toutMs);
    if (m_inWords.empty())
        return m_broken.load();
    const uint32_t count = uint32_t(std::min<size_t>(n, m_inWords.size()));
    std::copy_n(m_inWords.begin(), count, words);
    if (marks)
        std::copy_n(m_inMarks.begin(), count, marks);
    m_inWords.erase(m_inWords.begin(), m_inWords.begin() + count);
    m_inMarks.erase(m_inMarks.begin(), m_inMarks.begin() + count);
    return int(count);
}

int Vkm58Connection::waitInStream(uint32_t n, uint32_t toutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    waitForInput(lock, std::min<size_t>(n, InQueueMax), toutMs);
    if (m_inWords.size() < n && m_broken.load())
        return m_broken.load();
    return int(std::min<size_t>(m_inWords.size(), INT32_MAX));
}

// Called with m_mutex held by lock.
void Vkm58Connection::waitForInput(std::unique_lock<std::mutex> &lock, size_t n, uint32_t toutMs)
{
    if (m_inWords.size() >= n)
        return;
    m_inWanted.push_back(n);
    m_cond.wait_until(lock, deadline(toutMs),
                      [&] { return m_inWords.size() >= n || m_broken.load() != 0; });
    m_inWanted.erase(std::find(m_inWanted.begin(), m_inWanted.end(), n));
}

void Vkm58Connection::cancelEvent(Event ev)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_expected[ev] = Expected();
}

int Vkm58Connection::waitEvent(Event ev, uint32_t toutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const Expected &e = m_expected[ev];
    if (!e.armed)
        return VKM58_ERR_MODE;
    m_cond.wait_until(lock, deadline(toutMs), [&] { return e.done || m_broken.load() != 0; });
    if (e.done)
        return e.status;
    if (m_broken.load())
        return m_broken.load();
    return VKM58_ERR_NOT_DONE;
}

ModuleStatus Vkm58Connection::lastStatus(uint64_t *count) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (count)
        *count = m_statusCount;
    return m_status;
}
