#pragma once

#include "kvaro/core/DeviceConfig.h"
#include "kvaro/core/DeviceTypeInfo.h"
#include "kvaro/vkm/VKMModule.h"
#include "kvaro/vkm/VKMSyncMarksRecvConfig.h"

// Stand-in module for the crate layer's tests: it drives the server's loop-back module (id
// 0x1001), which returns every word sent to it, stamped with the crate's marks. It opens its own
// module channel, as a real driver does.

class TestLoopTypeInfo : public Kvaro::DeviceTypeInfo
{
public:
    static const TestLoopTypeInfo &instance();
    QString deviceTypeName() const override { return QStringLiteral("LOOPBACK"); }
    QList<const Kvaro::DeviceTypeInfo *> modificationList() const override { return {this}; }
};

// Module configuration with a mark receive part, so that the frame receiver's mark paths run.
class TestLoopConfig : public Kvaro::DeviceConfig
{
    Q_OBJECT

public:
    TestLoopConfig();
    TestLoopConfig(const TestLoopConfig &other);

    QString configDevTypeName() const override { return QStringLiteral("TestLoop"); }
    Kvaro::DeviceConfig *clone() const override { return new TestLoopConfig(*this); }
    const Kvaro::DevSyncMarksRecvConfig *syncMarksRecvConfig() const override { return &m_marks; }

    Kvaro::VKMSyncMarksRecvConfig &marks() { return m_marks; }

private:
    Kvaro::VKMSyncMarksRecvConfig m_marks;
};

class TestLoopModule : public Kvaro::VKMModule
{
    Q_OBJECT

public:
    static constexpr quint16 moduleIdValue = 0x1001;

    TestLoopModule(Kvaro::VKMCrate *crate, int slot, quint16 moduleId = moduleIdValue);
    ~TestLoopModule() override;

    // Makes discovery create this class for the loop-back module id (and, when given, for
    // another id as well, to stand in for a driver of that kind).
    static void registerKind(quint16 moduleId = moduleIdValue);

    bool isOpened() const override;
    TVKM *channel() const override { return &m_rec; }

protected:
    void protOpen(Kvaro::Device::OpenFlags flags, Kvaro::Error &err) override;
    void protClose(Kvaro::Error &err) override;
    void protConfigure(const Kvaro::DeviceConfig &cfg, Kvaro::Error &err) override;

private:
    mutable TVKM m_rec;
};
