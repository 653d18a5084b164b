#pragma once

#include <QList>
#include <QObject>

namespace Kvaro {

class DeviceInterface;

// The fixed registry of connection kinds. Never instantiated: the class is the namespace and the
// translation context of the kinds' display names. Every accessor returns the same object for the
// whole life of the process; they may be called from any thread.
class DeviceInterfaces : public QObject
{
    Q_OBJECT

public:
    DeviceInterfaces() = delete;

    // Stands for "any interface" in references; it is not part of fullList().
    static const DeviceInterface &unknown();
    static const DeviceInterface &usb();
    static const DeviceInterface &pci();
    static const DeviceInterface &pcie();
    static const DeviceInterface &ethernet();
    static const DeviceInterface &vkmModule();
    static const DeviceInterface &local();

    // The known kinds in the order usb, pci, pcie, ethernet, VKM module, local.
    static QList<const DeviceInterface *> fullList();
    // The kind of fullList() whose id equals id exactly (case-sensitive), else unknown().
    static const DeviceInterface &getByID(const QString &id);
};

} // namespace Kvaro
