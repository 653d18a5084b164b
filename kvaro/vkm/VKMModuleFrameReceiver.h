#pragma once

#include "kvaro/vkm/DevSyncMarksRecv.h"

#include <vector>

namespace Kvaro {

class VKMModule;

// Cuts a module's incoming word stream into whole frames: the words of a frame begun stay here
// and come first in the next read. With marks, it also extracts the start and second mark
// counters per sample and can wait for the first start mark before delivering data.
//
// Threads: no lock; used by one thread at a time (the application thread, or the stream thread
// during a run). The returned word pointers stay valid until the next read or start/clear.
class VKMModuleFrameReceiver : public DevSyncMarksRecv
{
public:
    explicit VKMModuleFrameReceiver(VKMModule *module);

    // Starts a new stream; returns whether data waits for a start mark first. Sizes below 1 are
    // taken as 1.
    bool start(int frameSize, int wordsPerSample);
    // Forgets kept words and marks; the sizes stay.
    void clear();

    int frameSize() const { return m_frameSize; }
    int wordsPerSample() const { return m_wordsPerSample; }
    bool waitingStartMark() const { return m_waitStartMark; }
    // Words of a frame begun, kept for the next read.
    int remainderCount() const { return m_remCount; }

    // Up to maxWords words in whole frames (count, a multiple of the frame size; 0 when nothing
    // complete arrived). Receive failures are logged ("Data receive error") and returned.
    void getFrames(int maxWords, quint32 toutMs, quint32 *&words, int &count, Error &err);
    // The same without the start-mark wait and the mark extraction; marks (may be null) receives
    // a pointer to one mark per word.
    void rawGetFrames(int maxWords, quint32 toutMs, quint32 *&words, quint32 **marks, int &count,
                      Error &err);

    bool syncMarkRecvWaitReady(quint32 toutMs, Error &err) override;
    bool syncMarkRecvWaitStartMark(int maxWords, quint32 toutMs, Error &err) override;
    QVector<quint16> syncMarkRecvGet(const DevSyncMarkType &type) override;
    int syncMarkRecvFirstStartMarkCh() override { return m_firstStartMarkCh; }

private:
    // rawGetFrames; received: words the module delivered in this call.
    void getFramesImpl(int maxWords, quint32 toutMs, quint32 *&words, quint32 **marks, int &count,
                       int &received, Error &err);
    bool marksWanted(bool &start, bool &second) const;

    QVector<quint16> m_startMarks;  // start-mark counter per sample of the last read
    QVector<quint16> m_secondMarks; // second-mark counter per sample of the last read
    VKMModule *m_module;            // not owned
    int m_frameSize = 1;            // words
    int m_wordsPerSample = 1;
    std::vector<quint32> m_words;
    std::vector<quint32> m_marks;
    int m_remCount = 0; // words of a frame begun, kept at m_remPos
    int m_remPos = 0;
    bool m_marksValid = false;    // m_marks holds the marks of the kept words
    quint32 m_lastMark = 0;       // mark of the last word delivered
    bool m_lastMarkValid = false; // m_lastMark comes from a read with marks
    int m_firstStartMarkCh = -1;
    bool m_waitStartMark = false;
};

} // namespace Kvaro
