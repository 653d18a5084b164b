#pragma once

#include "kvaro/core/Error.h"

#include <QObject>

namespace Kvaro {

class Device;

// Where the status of a running generation is reported: the active mode's underflow and error
// signals are connected here while a run lasts; consumers connect to this object, which lives as
// long as the device's DevOutSync. Threads: lives on the thread that owns the device; reports
// from the stream worker arrive queued.
class DevOutSyncStatusTracker : public QObject
{
    Q_OBJECT

public:
    explicit DevOutSyncStatusTracker(Device *device);

    Device *device() const { return m_device; }
    const Error &lastError() const { return m_lastError; }

public slots:
    // Stores err; a failure is also announced through errorOccured.
    void setError(Kvaro::Error err);

signals:
    void underflowOccured();
    void errorOccured(Kvaro::Error err);

private:
    Device *m_device; // not owned
    Error m_lastError;
};

} // namespace Kvaro
