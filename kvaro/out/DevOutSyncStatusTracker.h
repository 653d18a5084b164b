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
    // False while a running stream's device has taken no data for a while (its intake stalled);
    // the stream waits for it and goes on. True again when it takes data, and at every run's
    // start.
    bool deviceTakesData() const { return m_takesData; }

public slots:
    // Stores err; a failure is also announced through errorOccured.
    void setError(Kvaro::Error err);
    // Announces a change through dataIntakeChanged.
    void setDeviceTakesData(bool takes);

signals:
    void underflowOccured();
    void errorOccured(Kvaro::Error err);
    void dataIntakeChanged(bool takesData);

private:
    Device *m_device; // not owned
    Error m_lastError;
    bool m_takesData = true;
};

} // namespace Kvaro
