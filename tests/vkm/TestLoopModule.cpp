/*
 * Implements the loop-back test module over the crate API. Each module owns one TVKM channel
 * record. protOpen resets that record, fills it from the service's address and port, the crate's
 * serial and the slot number, and then opens it. The destructor closes the record. registerKind
 * installs a resolver factory, so discovery builds this class for a given module id. The
 * configuration carries a mark receive part that its copy constructor copies by hand before init()
 * runs.
 */
#include "TestLoopModule.h"

#include "kvaro/core/DeviceInfo.h"
#include "kvaro/core/StdErrors.h"
#include "kvaro/vkm/VKMCrateRef.h"
#include "kvaro/vkm/VKMResolver.h"

const TestLoopTypeInfo &TestLoopTypeInfo::instance()
{
    // Function-local static: built once on first use, then shared by every module's DeviceInfo.
    static const TestLoopTypeInfo info;
    return info;
}

TestLoopConfig::TestLoopConfig()
{
    init();
}

TestLoopConfig::TestLoopConfig(const TestLoopConfig &other)
    : Kvaro::DeviceConfig(other)
{
    // m_marks is not in the initializer list, so it starts default-constructed; its settings are
    // copied from the source here.
    m_marks.copyFrom(other.m_marks);
    init();
}

TestLoopModule::TestLoopModule(Kvaro::VKMCrate *crate, int slot, quint16 moduleId)
    : Kvaro::VKMModule(crate, slot, moduleId, new TestLoopConfig,
                       Kvaro::DeviceInfo(TestLoopTypeInfo::instance()))
{
    // The record is initialized before anything can read it through channel() or isOpened().
    VKM_Init(&m_rec);
}

TestLoopModule::~TestLoopModule()
{
    close();
    // A connection the server closed is no longer reported open, but the record still holds it.
    VKM_Close(&m_rec);
}

void TestLoopModule::registerKind(quint16 moduleId)
{
    Kvaro::VKMResolver::setModuleFactory(moduleId, [moduleId](Kvaro::VKMCrate *crate, int slot) {
        return QSharedPointer<Kvaro::VKMModule>(new TestLoopModule(crate, slot, moduleId));
    });
}

bool TestLoopModule::isOpened() const
{
    // A zero result from VKM_IsOpened is taken to mean the channel is open.
    return VKM_IsOpened(&m_rec) == 0;
}

void TestLoopModule::protOpen(Kvaro::Device::OpenFlags, Kvaro::Error &err)
{
    // Closing and re-initializing first drops any connection from an earlier open and clears
    // leftover fields.
    VKM_Close(&m_rec);
    VKM_Init(&m_rec);
    m_rec.addr = serviceRef().ipv4Addr();
    m_rec.port = serviceRef().tcpPort();
    // qstrncpy truncates to the buffer and always terminates the serial.
    qstrncpy(m_rec.serial, crateRef().devInfo().serial().toLatin1().constData(),
             sizeof m_rec.serial);
    m_rec.channel = quint16(slot());
    getError(VKM_Open(&m_rec), err);
}

void TestLoopModule::protClose(Kvaro::Error &err)
{
    getError(VKM_Close(&m_rec), err);
}

void TestLoopModule::protConfigure(const Kvaro::DeviceConfig &cfg, Kvaro::Error &err)
{
    // Only a TestLoopConfig is accepted; it needs no further work, so err stays untouched.
    if (!qobject_cast<const TestLoopConfig *>(&cfg))
        err = Kvaro::StdErrors::InvalidConfigType();
}
