/*
 * Supplies the fixtures that the device and configuration tests build on. TestTypeInfo hands out
 * one static object per modification, and both objects list the same pair, so tests can identify a
 * modification by pointer comparison. TestDeviceConfig owns a TestPart and registers it by hand
 * before calling init(). Its copy constructor repeats both steps, so a clone is wired to its own
 * part. TestDevice starts as modification A with a new TestDeviceConfig unless it is given another
 * document. Its open, close and configure hooks fail with whatever error a test stores in its
 * public fields, and they count their calls so tests can check what the base class invoked.
 */
#pragma once

// A small device family for the framework tests: a type with two modifications, a configuration
// document with one interface part, and a device whose hooks can be told to fail.

#include "kvaro/core/Device.h"
#include "kvaro/core/DeviceConfig.h"
#include "kvaro/core/DeviceConfigIface.h"
#include "kvaro/core/DeviceInfo.h"
#include "kvaro/core/DeviceInterface.h"
#include "kvaro/core/DeviceInterfaces.h"
#include "kvaro/core/DeviceTypeInfo.h"
#include "kvaro/core/StdErrors.h"

#include <QAtomicInt>
#include <QJsonObject>
#include <QStringList>
#include <QThread>

class TestTypeInfo : public Kvaro::DeviceTypeInfo
{
public:
    // Function-local statics give each modification one object for the whole run. The constructor
    // is private, so these two are the only TestTypeInfo objects, and tests compare their
    // addresses.
    static const TestTypeInfo &modA()
    {
        static const TestTypeInfo info(QStringLiteral("TestDev-A"));
        return info;
    }
    static const TestTypeInfo &modB()
    {
        static const TestTypeInfo info(QStringLiteral("TestDev-B"));
        return info;
    }

    QString deviceTypeName() const override { return QStringLiteral("TestDev"); }
    QString deviceModificationName() const override { return m_mod; }
    // Both modifications return the same two-entry list, with A first.
    QList<const Kvaro::DeviceTypeInfo *> modificationList() const override
    {
        return {&modA(), &modB()};
    }

private:
    explicit TestTypeInfo(const QString &mod)
        : m_mod(mod)
    {}
    QString m_mod;
};

// Another device type, for references and documents that must not match.
class OtherTypeInfo : public Kvaro::DeviceTypeInfo
{
public:
    static const OtherTypeInfo &instance()
    {
        static const OtherTypeInfo info;
        return info;
    }
    QString deviceTypeName() const override { return QStringLiteral("OtherDev"); }
    QList<const Kvaro::DeviceTypeInfo *> modificationList() const override { return {this}; }
};

// One interface part: an integer setting and a record of the hooks the document called.
class TestPart : public Kvaro::DeviceConfigIface
{
    Q_OBJECT

public:
    TestPart() = default;
    // Only the setting is copied. The calls list and the last* pointers of the new part start
    // empty and null, so a clone's hook record contains only what happened to the clone.
    TestPart(const TestPart &other)
        : Kvaro::DeviceConfigIface(other)
        , m_value(other.m_value)
    {}

    QString cfgIfaceName() const override { return QStringLiteral("Test"); }

    int value() const { return m_value; }
    // An equal value returns before notifyConfigChanged, so only a real change produces a
    // notification.
    void setValue(int value)
    {
        if (value == m_value)
            return;
        m_value = value;
        notifyConfigChanged();
    }

    // Each hook appends its own name in call order. Tests clear the list right before the step
    // they watch, so earlier hook calls do not interfere.
    QStringList calls;
    const Kvaro::DeviceTypeInfo *lastInfo = nullptr;
    const Kvaro::Device *lastDevice = nullptr;
    const Kvaro::DeviceConfig *lastParent = nullptr;

protected:
    void protInit(Kvaro::DeviceConfig *) override { calls << QStringLiteral("init"); }
    void protSave(QJsonObject &obj) const override { obj.insert(QStringLiteral("Value"), m_value); }
    // A value of the wrong type keeps the current one; loading goes through the setter, as the
    // real parts do, so the document must swallow the notification.
    void protLoad(const QJsonObject &obj) override
    {
        const QJsonValue v = obj.value(QStringLiteral("Value"));
        if (v.isDouble())
            setValue(v.toInt());
        calls << QStringLiteral("load");
    }
    void protUpdate() override { calls << QStringLiteral("update"); }
    void protUpdateInfo(const Kvaro::DeviceTypeInfo *info) override
    {
        lastInfo = info;
        calls << QStringLiteral("info");
    }
    void protUpdateDevice(const Kvaro::Device *dev) override
    {
        lastDevice = dev;
        calls << QStringLiteral("device");
    }
    void protUpdateParentConfig(const Kvaro::DeviceConfig *parent) override
    {
        lastParent = parent;
        calls << QStringLiteral("parent");
    }

private:
    int m_value = 0;
};

class TestDeviceConfig : public Kvaro::DeviceConfig
{
    Q_OBJECT

public:
    // The part is registered before init(), so init() sees it in the document's part list.
    TestDeviceConfig()
    {
        addManualConfigIface(&m_part);
        init();
    }
    TestDeviceConfig(const TestDeviceConfig &other)
        : Kvaro::DeviceConfig(other)
        , m_part(other.m_part)
        , m_level(other.m_level)
    {
        // The copy registers its own m_part, not the source's, which keeps the clone's
        // notifications and hooks away from the original.
        addManualConfigIface(&m_part);
        init();
    }

    QString configDevTypeName() const override { return QStringLiteral("TestDev"); }
    Kvaro::DeviceConfig *clone() const override { return new TestDeviceConfig(*this); }

    TestPart &part() { return m_part; }
    const TestPart &part() const { return m_part; }
    // A device-level setting.
    int level() const { return m_level; }
    void setLevel(int level)
    {
        if (level == m_level)
            return;
        m_level = level;
        notifyConfigChanged();
    }

    // Both fields are set by protUpdateParentConfig: the parent handed to the hook, and what
    // parentConfig() returned at that moment. Together they tell whether the new parent was stored
    // before or after the hook ran.
    const Kvaro::DeviceConfig *parentSeenByHook = nullptr;
    const Kvaro::DeviceConfig *parentStoredDuringHook = nullptr;

protected:
    void protSave(QJsonObject &obj) const override { obj.insert(QStringLiteral("Level"), m_level); }
    // A missing Level changes nothing and reports nothing. A present non-number also keeps the
    // current value but reports a load warning. A number goes through setLevel, so it notifies
    // only when the value differs.
    void protLoad(const QJsonObject &obj) override
    {
        const QJsonValue v = obj.value(QStringLiteral("Level"));
        if (v.isDouble())
            setLevel(v.toInt());
        else if (!v.isUndefined())
            reportLoadWarning(QStringLiteral("Level is not a number"));
    }
    void protUpdateParentConfig(const Kvaro::DeviceConfig *parent) override
    {
        parentSeenByHook = parent;
        parentStoredDuringHook = parentConfig();
    }

private:
    TestPart m_part;
    int m_level = 0;
};

// A configuration of another device class, which the test device refuses.
class ForeignConfig : public Kvaro::DeviceConfig
{
    Q_OBJECT

public:
    ForeignConfig() { init(); }
    ForeignConfig(const ForeignConfig &other)
        : Kvaro::DeviceConfig(other)
    {
        init();
    }
    QString configDevTypeName() const override { return QStringLiteral("OtherDev"); }
    Kvaro::DeviceConfig *clone() const override { return new ForeignConfig(*this); }
};

class TestDevice : public Kvaro::Device
{
    Q_OBJECT

public:
    // The default argument allocates a fresh document for each device, and the construction test
    // expects the device to take ownership of it. Device info always starts as modification A with
    // the given serial. An empty serial leaves the info invalid.
    explicit TestDevice(const QString &serial = QString(),
                        const Kvaro::DeviceInterface &iface = Kvaro::DeviceInterfaces::usb(),
                        Kvaro::DeviceConfig *cfg = new TestDeviceConfig)
        : Kvaro::Device(cfg, Kvaro::DeviceInfo(TestTypeInfo::modA(), serial), iface)
    {}

    // isOpened reflects only m_opened, which is changed by the open and close hooks, not by the
    // base class.
    bool isOpened() const override { return m_opened; }
    QString location() const override { return m_location; }

    // What the hooks do and saw.
    QString m_location;
    bool m_opened = false;
    Kvaro::Error openErr;
    Kvaro::Error closeErr;
    Kvaro::Error configureErr;
    QString serialOnOpen;          // becomes the serial when the open succeeds
    bool closeOnFailedOpen = true; // a failed open leaves the hardware half open
    int openCalls = 0;
    int closeCalls = 0;
    int configureCalls = 0;
    int configureDelayMs = 0;
    // inConfigure counts the configure hooks that are running right now. A hook that enters while
    // the count is nonzero increments overlaps, so overlaps stays 0 only if no two hooks ran at
    // the same time.
    QAtomicInt inConfigure;
    QAtomicInt overlaps;
    const Kvaro::DeviceConfig *lastConfigured = nullptr;

    using Kvaro::Device::setDeviceInfo;
    using Kvaro::Device::setDeviceInterface;
    using Kvaro::Device::setParentConfig;

protected:
    // m_opened is set before the error check, so a failed open leaves the device reported as
    // opened until protClose runs. openFailure relies on this when it compares isOpened() with the
    // expected close count.
    void protOpen(OpenFlags, Kvaro::Error &err) override
    {
        ++openCalls;
        m_opened = true;
        if (!openErr.isSuccess()) {
            err = openErr;
            return;
        }
        // The serial is replaced only after a successful open, and the current type info is kept.
        if (!serialOnOpen.isEmpty())
            setDeviceInfo(Kvaro::DeviceInfo(*devTypeInfo(), serialOnOpen));
    }
    void protClose(Kvaro::Error &err) override
    {
        ++closeCalls;
        m_opened = false;
        if (!closeErr.isSuccess())
            err = closeErr;
    }
    // The delay widens the window in which two unserialised calls would overlap. lastConfigured
    // records the exact object the base class passed in. A document of another class gets
    // InvalidConfigType even when configureErr is also set.
    void protConfigure(const Kvaro::DeviceConfig &cfg, Kvaro::Error &err) override
    {
        if (inConfigure.fetchAndAddOrdered(1) != 0)
            overlaps.ref();
        if (configureDelayMs > 0)
            QThread::msleep(static_cast<unsigned long>(configureDelayMs));
        ++configureCalls;
        lastConfigured = &cfg;
        if (!qobject_cast<const TestDeviceConfig *>(&cfg))
            err = Kvaro::StdErrors::InvalidConfigType();
        else if (!configureErr.isSuccess())
            err = configureErr;
        // Nothing returns early above, so every entry is matched by this decrement, including
        // failed calls.
        inConfigure.fetchAndSubOrdered(1);
    }
};
