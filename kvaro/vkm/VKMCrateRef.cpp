/*
 * Crate reference whose parent is the server reference; its key is built from the parent's key
 * when there is a parent.
 */
#include "kvaro/vkm/VKMCrateRef.h"

#include "kvaro/vkm/VKMServiceRef.h"

namespace Kvaro {

VKMCrateRef::VKMCrateRef(const DeviceInfo &info, const DeviceInterface &iface,
                         const VKMServiceRef *svc)
    : DeviceRef(info, iface, {}, svc)
{}

const VKMServiceRef *VKMCrateRef::serviceRef() const
{
    return dynamic_cast<const VKMServiceRef *>(parentRef());
}

void VKMCrateRef::setServiceRef(const VKMServiceRef &ref)
{
    setParentRef(ref);
}

void VKMCrateRef::clearServiceRef()
{
    clearParentRef();
}

DeviceRef *VKMCrateRef::clone() const
{
    return new VKMCrateRef(*this);
}

QString VKMCrateRef::protKey() const
{
    const QString base = DeviceRef::protKey();
    const DeviceRef *parent = parentRef();
    // Parent key "s1" and own key "k" give "s1_k"; without a parent the plain key is used.
    return parent ? QStringLiteral("%1_%2").arg(parent->key(), base) : base;
}

} // namespace Kvaro
