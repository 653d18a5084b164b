#pragma once

#include <QString>

namespace Kvaro {

// A kind of synchronization mark. Kinds are process-lifetime singletons compared by identity.
class DevSyncMarkType
{
public:
    virtual ~DevSyncMarkType() = default;

    virtual QString id() const = 0;          // stable key, never translated
    virtual QString displayName() const = 0; // translated
};

} // namespace Kvaro
