#pragma once

#include "kvaro/core/Error.h"
#include "kvaro/log/Log.h"

#include <QCoreApplication>

#include <algorithm>
#include <vector>

namespace Kvaro {

// Sends blocks of words made of frames and keeps the unsent rest of a frame begun, so that the
// device never sees half a frame followed by the start of another block. Dev must offer
// rawWordsSend(const Word *words, int size, quint32 toutMs, int &count, Error &err) and be a
// Kvaro::Device (for the log line).
//
// Threads: no lock; one thread at a time (the application thread before a run, the stream thread
// during it). The owner sets the frame size before each block (reserve() the buffer capacity
// when it wants no allocation while sending).
template<typename Dev, typename Word>
class DeviceFrameSender
{
public:
    explicit DeviceFrameSender(Dev *dev)
        : m_dev(dev)
    {}

    // Sends deferred words first; only when none are left, sends the n new words. Of the new
    // words, the part of a frame that the device did not take is deferred (copied here); whatever
    // lies behind that frame is not taken. countOut receives the number of new words taken (sent
    // or deferred): the caller offers the rest again later.
    void putFrames(const Word *words, int n, quint32 toutMs, int *countOut, Error &err)
    {
        int handled = 0;
        if (m_deferred > 0)
            sendDeferred(toutMs, err);
        if (err.isSuccess() && m_deferred == 0 && n > 0 && words) {
            int sent = 0;
            m_dev->rawWordsSend(words, n, toutMs, sent, err);
            if (err.isSuccess()) {
                sent = std::clamp(sent, 0, n);
                const int f = frameSize();
                if (sent == 0 || sent % f != 0) {
                    // Only the rest of the frame begun, and never past the block's end.
                    const int rest = std::min(f - sent % f, n - sent);
                    if (int(m_buf.size()) < rest)
                        m_buf.resize(size_t(rest));
                    std::copy(words + sent, words + sent + rest, m_buf.begin());
                    m_deferred = rest;
                }
                handled = sent + m_deferred;
            }
        }
        if (countOut)
            *countOut = handled;
        if (!err.isSuccess())
            logSendError(err);
    }

    // One attempt to send the deferred words; the sent ones leave the front of the buffer. The
    // failure is logged and returned; the words stay deferred.
    void flushDeferred(quint32 toutMs, Error &err)
    {
        if (m_deferred <= 0)
            return;
        sendDeferred(toutMs, err);
        if (!err.isSuccess())
            logSendError(err);
    }

    int deferredCount() const { return m_deferred; }
    bool hasDeferred() const { return m_deferred > 0; }
    // Forgets the deferred words (a stop drops what could not be sent).
    void dropDeferred() { m_deferred = 0; }
    // Ends a block: buffer emptied, nothing deferred, frame size 0.
    void clear()
    {
        m_buf.clear();
        m_deferred = 0;
        m_frameSize = 0;
    }

    // Words of one frame; a value below 1 is taken as 1 when sending.
    void setFrameSize(int words) { m_frameSize = words; }
    int frameSize() const { return std::max(m_frameSize, 1); }
    void reserve(int words)
    {
        if (words > 0)
            m_buf.reserve(size_t(words));
    }

private:
    void sendDeferred(quint32 toutMs, Error &err)
    {
        int sent = 0;
        m_dev->rawWordsSend(m_buf.data(), m_deferred, toutMs, sent, err);
        if (!err.isSuccess())
            return;
        sent = std::clamp(sent, 0, m_deferred);
        std::copy(m_buf.begin() + sent, m_buf.begin() + m_deferred, m_buf.begin());
        m_deferred -= sent;
    }

    void logSendError(const Error &err)
    {
        Log::instance().report(
            LogLevel::Error,
            QCoreApplication::translate("Kvaro::DeviceFrameSender", "Data send error"), m_dev, err);
    }

    Dev *m_dev;              // not owned
    std::vector<Word> m_buf; // deferred words at the front
    int m_deferred = 0;      // words of m_buf still to send
    int m_frameSize = 1;
};

} // namespace Kvaro
