#pragma once

#include "kvaro/core/Device.h"
#include "kvaro/vkm/VKMServiceRef.h"
#include "platform/vkmapi/vkmapi.h"

#include <memory>

namespace Kvaro {

class VKMCrate;
class VKMCrateRef;
class VKMModuleRawWordsTracker;
class VKMServiceInfo;

// Base of the device objects for modules in crate slots. A module is reached over the crate
// server as two streams of 32-bit words; a concrete module opens its own connection and returns
// it from channel(). The module keeps references to its crate and server, not the crate object,
// so it stays usable when its crate leaves the server's list.
//
// Threads: open, close and configure from the application thread. The word operations may run on
// the stream thread during a run (one thread per direction at a time; the crate API allows a
// send and a receive at once on one connection). The raw words tracker is called on the thread
// that moves the words.
class VKMModule : public Device
{
    Q_OBJECT

public:
    VKMModule(VKMCrate *crate, int slot, quint32 moduleId, DeviceConfig *cfg,
              const DeviceInfo &info, QObject *parent = nullptr);
    ~VKMModule() override;

    int slot() const { return m_slot; } // 1-based
    quint32 moduleId() const { return m_moduleId; }
    const VKMServiceRef &serviceRef() const { return m_svcRef; }
    const VKMCrateRef &crateRef() const { return *m_crateRef; }

    QString location() const override;
    DeviceRef *createRef() const override;

    // Number of words moved (0 or more) or a negative status of the API the module speaks.
    virtual int vkmRawWordsReceive(quint32 *words, quint32 *marks, quint32 size, quint32 toutMs);
    virtual int vkmRawWordsSend(const quint32 *words, quint32 size, quint32 toutMs);
    // Text of a negative status; the crate API's by default.
    virtual QString errorString(int code) const;
    // The module's connection record; it belongs to the concrete module.
    virtual TVKM *channel() const = 0;

    void getError(int code, Error &err) const;
    // count: words received (0 on an error). marks may be null.
    void rawWordsWithMraksReceive(quint32 *words, quint32 *marks, int size, quint32 toutMs,
                                  int &count, Error &err);
    // count: words accepted (0 on an error).
    void rawWordsSend(const quint32 *words, int size, quint32 toutMs, int &count, Error &err);
    // Not owned; null for none. Set it while no words move.
    void setRawWordsTracker(VKMModuleRawWordsTracker *tracker) { m_tracker = tracker; }

    // The crate and server identities changed (a refresh read them again).
    void updateCrateInfo(const DeviceInfo &crateInfo, const VKMServiceInfo &svcInfo);

private:
    VKMServiceRef m_svcRef;
    std::unique_ptr<VKMCrateRef> m_crateRef;
    int m_slot;
    quint32 m_moduleId; // the id the crate reports for this kind of module
    VKMModuleRawWordsTracker *m_tracker = nullptr;
};

} // namespace Kvaro
