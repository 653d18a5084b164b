/*
 * Provides the start and second mark kinds as function-local singletons; the receive configuration
 * compares kinds by the address of these objects, so each accessor must keep returning the same
 * instance.
 */
#include "kvaro/vkm/VKMSyncMarkTypes.h"

#include "kvaro/vkm/DevSyncMarkType.h"

namespace Kvaro {

const DevSyncMarkType &VKMSyncMarkTypes::start()
{
    class StartMark : public DevSyncMarkType
    {
    public:
        QString id() const override { return QStringLiteral("start"); }
        // Translated at each call through this class's translation context.
        QString displayName() const override { return VKMSyncMarkTypes::tr("START"); }
    };
    static const StartMark type;
    return type;
}

const DevSyncMarkType &VKMSyncMarkTypes::second()
{
    class SecondMark : public DevSyncMarkType
    {
    public:
        QString id() const override { return QStringLiteral("second"); }
        QString displayName() const override { return VKMSyncMarkTypes::tr("SECOND"); }
    };
    static const SecondMark type;
    return type;
}

} // namespace Kvaro
