/*
 * Defines each connection kind as a function-local static object of an unnamed DeviceInterface
 * subclass, created on the first call and returned as the same instance afterwards; C++ runs that
 * initialisation once even with concurrent callers. Ids are fixed strings, while display names go
 * through tr() at each call. getByID() scans fullList() and falls back to unknown().
 */
#include "kvaro/core/DeviceInterfaces.h"

#include "kvaro/core/DeviceInterface.h"

namespace Kvaro {

const DeviceInterface &DeviceInterfaces::unknown()
{
    static const class : public DeviceInterface
    {
    public:
        // The id is what documents store and what operator== compares, so two kinds are equal
        // exactly when these strings are.
        QString id() const override { return QStringLiteral("unk"); }
        // Looked up at each call, so a change of translation shows on the next call.
        QString displayName() const override { return DeviceInterfaces::tr("Unknown"); }
    } iface;
    return iface;
}

const DeviceInterface &DeviceInterfaces::usb()
{
    static const class : public DeviceInterface
    {
    public:
        QString id() const override { return QStringLiteral("usb"); }
        QString displayName() const override { return DeviceInterfaces::tr("USB"); }
    } iface;
    return iface;
}

const DeviceInterface &DeviceInterfaces::pci()
{
    static const class : public DeviceInterface
    {
    public:
        QString id() const override { return QStringLiteral("pci"); }
        QString displayName() const override { return DeviceInterfaces::tr("PCI"); }
    } iface;
    return iface;
}

const DeviceInterface &DeviceInterfaces::pcie()
{
    static const class : public DeviceInterface
    {
    public:
        QString id() const override { return QStringLiteral("pcie"); }
        QString displayName() const override { return DeviceInterfaces::tr("PCI-Express"); }
    } iface;
    return iface;
}

const DeviceInterface &DeviceInterfaces::ethernet()
{
    static const class : public DeviceInterface
    {
    public:
        QString id() const override { return QStringLiteral("eth"); }
        QString displayName() const override { return DeviceInterfaces::tr("Ethernet"); }
    } iface;
    return iface;
}

const DeviceInterface &DeviceInterfaces::vkmModule()
{
    static const class : public DeviceInterface
    {
    public:
        QString id() const override { return QStringLiteral("vkmmod"); }
        QString displayName() const override { return DeviceInterfaces::tr("VKM module"); }
    } iface;
    return iface;
}

const DeviceInterface &DeviceInterfaces::local()
{
    static const class : public DeviceInterface
    {
    public:
        QString id() const override { return QStringLiteral("local"); }
        QString displayName() const override { return DeviceInterfaces::tr("Local"); }
    } iface;
    return iface;
}

QList<const DeviceInterface *> DeviceInterfaces::fullList()
{
    // unknown() is absent, so getByID() returns it only as the fallback.
    return {&usb(), &pci(), &pcie(), &ethernet(), &vkmModule(), &local()};
}

const DeviceInterface &DeviceInterfaces::getByID(const QString &id)
{
    const QList<const DeviceInterface *> list = fullList();
    for (const DeviceInterface *iface : list) {
        // Exact comparison: "USB" does not equal "usb" and yields unknown().
        if (iface->id() == id)
            return *iface;
    }
    return unknown();
}

} // namespace Kvaro
