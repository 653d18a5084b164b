#pragma once

#include <QObject>

namespace Kvaro {

class DevSyncMarkType;

// The two mark kinds a crate controller stamps into module words; the class is also their
// translation context. In a mark value the upper 16 bits count start marks, the lower 16 bits
// second marks.
class VKMSyncMarkTypes : public QObject
{
    Q_OBJECT

public:
    VKMSyncMarkTypes() = delete;

    static const DevSyncMarkType &start();
    static const DevSyncMarkType &second();
};

} // namespace Kvaro
