/*
 * Builds the VKM58 configuration document from its output, digital-input and synchronisation
 * parts. The output and input parts keep a back pointer to the document that holds them. The copy
 * constructor copies each part but points the copies at the new document. Both constructors
 * register the sync part and then call init(), so a fresh document and a copy are set up the same
 * way.
 */
#include "kvaro/vkm58/VKM58Config.h"

namespace Kvaro {

VKM58Config::VKM58Config()
    : m_out(this)
    , m_in(this)
{
    addManualConfigIface(&m_sync);
    init();
}

VKM58Config::VKM58Config(const VKM58Config &other)
    : DeviceConfig(other)
    , m_out(other.m_out, this)
    , m_in(other.m_in, this)
    , m_sync(other.m_sync)
{
    // A copy registers its own m_sync, not the source's.
    addManualConfigIface(&m_sync);
    init();
}

VKM58Config::~VKM58Config() = default;

QString VKM58Config::typeConfigName()
{
    return QStringLiteral("VKM58");
}

QString VKM58Config::configDevTypeName() const
{
    return typeConfigName();
}

DeviceConfig *VKM58Config::clone() const
{
    return new VKM58Config(*this);
}

const DevOutConfig *VKM58Config::outConfig() const
{
    return &m_out;
}

const DevOutSyncConfig *VKM58Config::outSyncConfig() const
{
    // The same m_out object serves both as the plain and the synchronous output interface, because
    // VKM58OutConfig derives from DevOutSyncConfig.
    return &m_out;
}

const DevInDigConfig *VKM58Config::inDigConfig() const
{
    return &m_in;
}

} // namespace Kvaro
