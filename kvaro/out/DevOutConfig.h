#pragma once

#include "kvaro/core/DeviceConfigIface.h"

namespace Kvaro {

class DevOutInfo;
class Unit;

// The output part ("Out") of a device configuration document: per-channel range and the signals
// that tell views about changes. Threads: lives on the GUI thread with its document.
class DevOutConfig : public DeviceConfigIface
{
    Q_OBJECT

public:
    explicit DevOutConfig(const DevOutInfo *info);
    DevOutConfig(const DevOutConfig &other);
    ~DevOutConfig() override;

    QString cfgIfaceName() const override;
    // Null when the device type has no outputs.
    const DevOutInfo *outInfo() const { return m_info; }

    virtual int outDacChRangeNum(int ch) const = 0;
    virtual double outDacChRangeMaxVal(int ch) const;
    virtual double outDacChRangeMinVal(int ch) const;
    virtual const Unit *outDacChValUnit(int ch) const;
    virtual bool outDacChAvailable(int ch) const;
    virtual bool outDigChAvailable(int ch) const;
    virtual bool outDacChSyncModeEnabled(int ch) const;
    virtual bool outDigChSyncModeEnabled(int ch) const;

    void notifyDacChConfigChanged(int ch);
    void notifyDigChConfigChanged(int ch);
    void notifyDacChRangeChanged(int ch);
    void notifyDacChSyncEnableStateChanged(int ch);
    void notifyDigChSyncEnableStateChanged(int ch);

signals:
    void outDacChConfigChanged(int ch);
    void outDigChConfigChanged(int ch);
    void outDacChRangeChanged(int ch, double minVal, double maxVal);
    void outDacChSyncEnableStateChanged(int ch, bool en);
    void outDigChSyncEnableStateChanged(int ch, bool en);

protected:
    void protUpdateInfo(const DeviceTypeInfo *info) override;

private:
    const DevOutInfo *m_info; // not owned; the type information outlives its documents
};

} // namespace Kvaro
