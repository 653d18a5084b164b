/*
 * Cuts a module's incoming word stream into whole frames, keeping the words of an unfinished frame
 * in its own buffer and moving them to the front for the next read. Every read path (getFrames,
 * rawGetFrames and the sync-mark interface calls) goes through getFramesImpl, so they share the
 * kept rest, the per-word marks buffer and the mark of the last delivered word. getFrames may
 * first drop data until the start-mark counter changes. It then splits the 32-bit mark of each
 * sample's last word into a start counter (high half) and a second counter (low half). start,
 * which clears all kept state, begins a stream, and returned pointers point into the object's own
 * buffers.
 */
#include "kvaro/vkm/VKMModuleFrameReceiver.h"

#include "kvaro/core/DeviceConfig.h"
#include "kvaro/log/Log.h"
#include "kvaro/vkm/DevSyncMarksRecvConfig.h"
#include "kvaro/vkm/VKMModule.h"
#include "kvaro/vkm/VKMSyncMarkTypes.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>

namespace Kvaro {

VKMModuleFrameReceiver::VKMModuleFrameReceiver(VKMModule *module)
    : m_module(module)
{}

bool VKMModuleFrameReceiver::start(int frameSize, int wordsPerSample)
{
    // Kept words and marks from an earlier stream must not lead the new one.
    clear();
    m_firstStartMarkCh = 0;
    m_frameSize = std::max(frameSize, 1);
    m_wordsPerSample = std::max(wordsPerSample, 1);
    // The wait is only turned on by a device config whose sync-mark receive settings ask for it;
    // no module or no config means no wait.
    m_waitStartMark = false;
    const QSharedPointer<const DeviceConfig> cfg = m_module ? m_module->config() : nullptr;
    if (cfg) {
        if (const DevSyncMarksRecvConfig *recv = cfg->syncMarksRecvConfig())
            m_waitStartMark = recv->syncMarksRecvStartOnMark();
    }
    return m_waitStartMark;
}

void VKMModuleFrameReceiver::clear()
{
    m_startMarks.clear();
    m_secondMarks.clear();
    m_words.clear();
    m_marks.clear();
    m_remCount = 0;
    m_remPos = 0;
    m_marksValid = false;
    m_lastMark = 0;
    m_lastMarkValid = false;
}

void VKMModuleFrameReceiver::getFrames(int maxWords, quint32 toutMs, quint32 *&words, int &count,
                                       Error &err)
{
    count = 0;
    // Set before any early return, so a caller that gets count 0 still holds a pointer into the
    // buffer.
    words = m_words.data();
    if (m_waitStartMark) {
        // While waiting, words before the start-mark counter changes are read and dropped; the
        // frame holding the change is kept as the rest, so the read below delivers it first.
        const bool found = syncMarkRecvWaitStartMark(maxWords, toutMs, err);
        if (!err.isSuccess() || !found)
            return;
        // Cleared only once the mark was found; a timeout or a read without a change leaves the
        // wait on for the next call.
        m_waitStartMark = false;
    }

    bool startWanted = false;
    bool secondWanted = false;
    const bool wanted = marksWanted(startWanted, secondWanted);
    quint32 *marks = nullptr;
    int received = 0;
    getFramesImpl(maxWords, toutMs, words, wanted ? &marks : nullptr, count, received, err);
    if (!wanted || !marks || count <= 0)
        return;

    // One mark per sample: that of its last word.
    const int n = count / m_wordsPerSample;
    if (startWanted && m_startMarks.size() < n)
        m_startMarks.resize(n);
    if (secondWanted && m_secondMarks.size() < n)
        m_secondMarks.resize(n);
    for (int i = 0; i < n; ++i) {
        // Example: with 4 words per sample and count 8, n is 2 and the marks at indices 3 and 7
        // are used; a mark 0x00050012 gives start counter 5 and second counter 0x12.
        const quint32 mark = marks[i * m_wordsPerSample + m_wordsPerSample - 1];
        if (startWanted)
            m_startMarks[i] = quint16(mark >> 16);
        if (secondWanted)
            m_secondMarks[i] = quint16(mark & 0xFFFF);
    }
}

void VKMModuleFrameReceiver::rawGetFrames(int maxWords, quint32 toutMs, quint32 *&words,
                                          quint32 **marks, int &count, Error &err)
{
    int received = 0;
    getFramesImpl(maxWords, toutMs, words, marks, count, received, err);
}

void VKMModuleFrameReceiver::getFramesImpl(int maxWords, quint32 toutMs, quint32 *&words,
                                           quint32 **marks, int &count, int &received, Error &err)
{
    count = 0;
    received = 0;
    // A negative maxWords is taken as 0, which delivers nothing.
    maxWords = std::max(maxWords, 0);
    const bool wantMarks = marks != nullptr;

    // The buffers must hold this read and also the kept rest where it now lies, which can exceed
    // maxWords after a start-mark search; they only grow.
    const size_t need = size_t(std::max(maxWords, m_remPos + m_remCount));
    if (m_words.size() < need)
        m_words.resize(need);
    if (wantMarks && m_marks.size() < need)
        m_marks.resize(need);

    // The frame begun last time moves to the front.
    if (m_remCount > 0 && m_remPos > 0) {
        std::memmove(m_words.data(), m_words.data() + m_remPos,
                     size_t(m_remCount) * sizeof(quint32));
        if (m_marksValid && wantMarks)
            std::memmove(m_marks.data(), m_marks.data() + m_remPos,
                         size_t(m_remCount) * sizeof(quint32));
    }
    // From here on the rest starts at index 0.
    m_remPos = 0;
    words = m_words.data();
    if (wantMarks)
        *marks = m_marks.data();

    // No receive when the rest already fills maxWords; the rest is then delivered from memory
    // alone.
    if (m_remCount < maxWords && m_module) {
        m_module->rawWordsWithMraksReceive(m_words.data() + m_remCount,
                                           wantMarks ? m_marks.data() + m_remCount : nullptr,
                                           maxWords - m_remCount, toutMs, received, err);
    }
    // When no receive was made, err is checked as the caller passed it in; on failure the rest
    // stays kept at index 0 and count stays 0.
    if (!err.isSuccess()) {
        Log::instance().report(
            LogLevel::Error,
            QCoreApplication::translate("Kvaro::VKMModuleFrameReceiver", "Data receive error"),
            m_module, err);
        return;
    }

    // Kept words read without marks get the mark of the first newly received word, so every
    // delivered word has a mark.
    if (received > 0 && wantMarks && m_remCount > 0 && !m_marksValid)
        std::fill_n(m_marks.begin(), m_remCount, m_marks[size_t(m_remCount)]);

    const int total = received + m_remCount;
    if (total <= 0)
        return;

    // Never more than asked for: a long kept rest (after a start-mark search) comes in parts.
    const int deliverable = std::min(total, maxWords);
    // Example: frame size 4, rest 3, 10 words received, maxWords 16: total 13, count 12, and 1
    // word is kept at index 12. With a rest of 20 and maxWords 8, nothing is received, 8 words go
    // out and 12 stay.
    count = deliverable - deliverable % m_frameSize;
    if (wantMarks) {
        // Marks now cover the kept rest, so the next read with marks moves them along with the
        // words.
        m_marksValid = true;
        if (count > 0) {
            // syncMarkRecvWaitStartMark compares against this mark to see whether the start
            // counter changed.
            m_lastMark = m_marks[size_t(count - 1)];
            m_lastMarkValid = true;
        }
    } else {
        m_marksValid = false;
    }
    m_remCount = total - count;
    m_remPos = count;
}

bool VKMModuleFrameReceiver::syncMarkRecvWaitReady(quint32 toutMs, Error &err)
{
    quint32 *words = nullptr;
    int count = 0;
    int received = 0;
    // Reads at most one frame without marks; a whole frame completed here counts as delivered and
    // is not kept, only a shorter rest stays.
    getFramesImpl(m_frameSize, toutMs, words, nullptr, count, received, err);
    return err.isSuccess() && received > 0;
}

bool VKMModuleFrameReceiver::syncMarkRecvWaitStartMark(int maxWords, quint32 toutMs, Error &err)
{
    // The last mark before this read; without one, the first mark of this read becomes the
    // reference.
    const bool hadMark = m_lastMarkValid;
    quint32 remembered = m_lastMark;

    quint32 *words = nullptr;
    quint32 *marks = nullptr;
    int count = 0;
    int received = 0;
    getFramesImpl(maxWords, toutMs, words, &marks, count, received, err);
    if (!err.isSuccess() || count <= 0 || !marks)
        return false;
    if (!hadMark)
        remembered = marks[0];
    const quint32 startCounter = remembered >> 16;
    // getFramesImpl has just set m_lastMark to the mark of the last delivered word: if it still
    // carries the reference counter, no change happened in this read and all delivered words are
    // dropped.
    if (startCounter == (m_lastMark >> 16))
        return false;

    int i = 0;
    // Finds the first word whose start counter differs from the reference.
    while (i < count && (marks[i] >> 16) == startCounter)
        ++i;
    if (i >= count)
        return false;

    // Keep everything from the frame that holds the mark on, including the frame begun behind
    // the delivered words, for the next read.
    const int e = i % m_frameSize;
    const int keepFrom = i - e;
    // The words from keepFrom to count lie just before the rest getFramesImpl already kept at
    // count, so one contiguous rest of total minus keepFrom words results.
    m_remCount += count - keepFrom;
    m_remPos = keepFrom;
    m_firstStartMarkCh = e / m_wordsPerSample;
    return true;
}

QVector<quint16> VKMModuleFrameReceiver::syncMarkRecvGet(const DevSyncMarkType &type)
{
    // Types are matched by object identity, not by value; the vectors hold the counters of the
    // last getFrames call and are returned by value.
    if (&type == &VKMSyncMarkTypes::start())
        return m_startMarks;
    if (&type == &VKMSyncMarkTypes::second())
        return m_secondMarks;
    return {};
}

bool VKMModuleFrameReceiver::marksWanted(bool &start, bool &second) const
{
    start = false;
    second = false;
    const QSharedPointer<const DeviceConfig> cfg = m_module ? m_module->config() : nullptr;
    if (!cfg)
        return false;
    const DevSyncMarksRecvConfig *recv = cfg->syncMarksRecvConfig();
    if (!recv)
        return false;
    // Each counter is extracted only when receive is enabled for its mark type.
    start = recv->syncMarksRecvEnabled(VKMSyncMarkTypes::start());
    second = recv->syncMarksRecvEnabled(VKMSyncMarkTypes::second());
    return start || second;
}

} // namespace Kvaro
