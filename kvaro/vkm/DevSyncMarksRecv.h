#pragma once

#include <QVector>

namespace Kvaro {

class DevSyncMarkType;
class Error;

// Reception of synchronization marks with a device's input data.
class DevSyncMarksRecv
{
public:
    virtual ~DevSyncMarksRecv() = default;

    // True when data arrives within toutMs.
    virtual bool syncMarkRecvWaitReady(quint32 toutMs, Error &err) = 0;
    // Reads up to maxWords words; true when a start mark was found in them. The data of the frame
    // holding the mark is kept for the next read.
    virtual bool syncMarkRecvWaitStartMark(int maxWords, quint32 toutMs, Error &err) = 0;
    // Mark counter values per sample of the last read; empty for a kind the device does not know.
    virtual QVector<quint16> syncMarkRecvGet(const DevSyncMarkType &type) = 0;
    // Channel (within its frame) of the first word that carried the start mark.
    virtual int syncMarkRecvFirstStartMarkCh() = 0;
};

} // namespace Kvaro
