// The program's start-up registers the VKM58 driver: discovery then makes a VKM58 for a VKM58
// slot. Nothing registers it behind the program's back (no static initialiser), so before the
// start-up call the same slot has no driver object.

#include "app/ModuleDrivers.h"
#include "tests/support/VkmdProcess.h"

#include "kvaro/vkm/VKMCrate.h"
#include "kvaro/vkm/VKMModule.h"
#include "kvaro/vkm/VKMResolver.h"
#include "kvaro/vkm/VKMService.h"
#include "kvaro/vkm/VKMServiceRef.h"
#include "kvaro/vkm58/VKM58.h"

#include <QtTest>

class tst_ModuleDrivers : public QObject
{
    Q_OBJECT

private slots:
    void startupRegistersVkm58();
};

namespace {

QSharedPointer<Kvaro::VKMModule> discoverSlot(const QSharedPointer<Kvaro::VKMService> &svc,
                                              int slot)
{
    Kvaro::Error err;
    const auto crates = Kvaro::VKMResolver::resolver()->getCratesList({svc}, err);
    for (const auto &crate : crates) {
        if (crate->serial() == QLatin1String("N16S0001"))
            return crate->module(slot);
    }
    return {};
}

} // namespace

void tst_ModuleDrivers::startupRegistersVkm58()
{
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start(), qPrintable(vkmd.errorString()));
    Kvaro::VKMServiceRef ref;
    ref.setCustomTcpPort(vkmd.port());
    ref.setUseCustomTcpPort(true);
    const QSharedPointer<Kvaro::VKMService> svc = Kvaro::VKMResolver::resolver()->addService(ref);

    // The built-in crate holds VKM58 modules in slots 1 and 2.
    QVERIFY(!qSharedPointerObjectCast<Kvaro::VKM58>(discoverSlot(svc, 1)));

    registerModuleDrivers();
    for (int slot : {1, 2}) {
        const auto dev = qSharedPointerObjectCast<Kvaro::VKM58>(discoverSlot(svc, slot));
        QVERIFY2(dev, qPrintable(QStringLiteral("slot %1").arg(slot)));
        Kvaro::Error err;
        dev->open(err);
        QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
        QVERIFY(!dev->serial().isEmpty());
        dev->close();
    }
    Kvaro::VKMResolver::resolver()->clearServices();
}

QTEST_GUILESS_MAIN(tst_ModuleDrivers)
#include "tst_moduledrivers.moc"
