#pragma once

#include <QList>

namespace Kvaro {

class DevSyncMarkType;

// The mark kinds a device type can receive with its data.
class DevSyncMarksRecvInfo
{
public:
    virtual ~DevSyncMarksRecvInfo() = default;

    virtual QList<const DevSyncMarkType *> syncMarkRecvTypes() const = 0;
};

} // namespace Kvaro
