/*
 * Identifies a module by its parent crate reference and its slot, saving the slot under "Slot" in
 * JSON next to the base reference data. Device matching checks slot and crate first and only then
 * the base checks, while location matching ignores the module's own identity.
 */
#include "kvaro/vkm/VKMModuleRef.h"

#include "kvaro/core/DeviceInfo.h"
#include "kvaro/core/DeviceInterface.h"
#include "kvaro/core/DeviceInterfaces.h"
#include "kvaro/core/DeviceTypeInfo.h"
#include "kvaro/vkm/VKMCrateRef.h"
#include "kvaro/vkm/VKMModule.h"

#include <QCoreApplication>
#include <QJsonObject>

namespace Kvaro {

namespace {
const QString keySlot = QStringLiteral("Slot");
} // namespace

VKMModuleRef::VKMModuleRef(const DeviceInfo &info, const VKMCrateRef &crateRef, int slot)
    : DeviceRef(info, DeviceInterfaces::vkmModule(), {}, &crateRef)
    , m_slot(slot)
{}

QString VKMModuleRef::typeRefTypeID()
{
    return QStringLiteral("vkmmodule");
}

int VKMModuleRef::loadSlot(const QJsonObject &obj)
{
    return obj.value(keySlot).toInt(0);
}

DeviceRef *VKMModuleRef::clone() const
{
    return new VKMModuleRef(*this);
}

int VKMModuleRef::checkDevice(const Device &dev) const
{
    // 0 for anything but a module in this slot of a crate the parent reference matches; otherwise
    // the base check decides.
    const auto *module = qobject_cast<const VKMModule *>(&dev);
    if (!module || module->slot() != m_slot || !parentRef()
        || !parentRef()->sameDevice(module->crateRef()))
        return 0;
    return DeviceRef::checkDevice(dev);
}

bool VKMModuleRef::sameDevice(const DeviceRef &other) const
{
    // parentPos is the slot minus 1, so this also requires the same slot.
    return other.refTypeID() == typeRefTypeID() && DeviceRef::sameDevice(other)
           && parentPos() == other.parentPos();
}

bool VKMModuleRef::sameDeviceLocation(const DeviceRef &other) const
{
    // Only type, slot and crate count: another module in the same slot of the same crate is at the
    // same location.
    if (other.refTypeID() != typeRefTypeID() || parentPos() != other.parentPos())
        return false;
    const DeviceRef *mine = parentRef();
    const DeviceRef *theirs = other.parentRef();
    return mine && theirs && mine->sameDevice(*theirs);
}

void VKMModuleRef::save(QJsonObject &obj) const
{
    DeviceRef::save(obj);
    obj.insert(keySlot, m_slot);
}

void VKMModuleRef::load(const QJsonObject &obj)
{
    DeviceRef::load(obj);
    m_slot = loadSlot(obj);
}

QString VKMModuleRef::displayName() const
{
    // The slot is right-aligned in two characters, so slot 3 gives "Slot  3: " followed by the
    // base name.
    return QStringLiteral("%1 %2: %3")
        .arg(QCoreApplication::translate("Kvaro::VKMModuleRef", "Slot"),
             QStringLiteral("%1").arg(m_slot, 2), DeviceRef::displayName());
}

QString VKMModuleRef::protKey() const
{
    const DeviceRef *parent = parentRef();
    // Parent key, slot and modification name; without a parent the key starts with an empty part.
    return QStringLiteral("%1_Slot%2_%3")
        .arg(parent ? parent->key() : QString(), QString::number(m_slot),
             devInfo().type()->deviceModificationName());
}

} // namespace Kvaro
