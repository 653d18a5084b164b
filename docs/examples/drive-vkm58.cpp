// Plays a 1 kHz sine on DAC channel 0, a pulse on channel 1 and a pulse train on every digital
// output of the VKM58 in slot 1 of the first crate of a crate server, in cycle mode, for one
// second, and prints what the module really plays.
//
// Usage: drive-vkm58 [PORT [HOST]]  (default: the crate server on this computer, port 11111)

#include "kvaro/core/DeviceTypeInfo.h"
#include "kvaro/core/Error.h"
#include "kvaro/out/DevOutInfo.h"
#include "kvaro/signals/AnalogSignalPulseConfig.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/signals/DiscreteSignalPulseConfig.h"
#include "kvaro/vkm/VKMCrate.h"
#include "kvaro/vkm/VKMResolver.h"
#include "kvaro/vkm/VKMService.h"
#include "kvaro/vkm/VKMServiceRef.h"
#include "kvaro/vkm58/VKM58.h"
#include "kvaro/vkm58/VKM58Config.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QThread>

#include <cstdio>

using namespace Kvaro;

static int fail(const char *what, const Error &err)
{
    std::fprintf(stderr, "%s: %d %s\n", what, err.code(), qPrintable(err.msg()));
    return 1;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The discovery makes a VKM58 object for every slot that reports the module's id.
    VKM58::registerModuleFactory();

    // The server on this computer at port 11111 is always known to the resolver. A server on
    // another port or host is added as a service of its own and asked alone: asking every
    // service (getCratesList(err)) also asks the standard one, and reports -1005 when nothing
    // listens there.
    VKMResolver *resolver = VKMResolver::resolver();
    QSharedPointer<VKMService> service = resolver->defaultService();
    const quint16 port = argc > 1 ? quint16(QString::fromLocal8Bit(argv[1]).toUInt()) : 11111;
    const QHostAddress host(argc > 2 ? QString::fromLocal8Bit(argv[2]) : "127.0.0.1");
    if (port != 11111 || host != QHostAddress::LocalHost) {
        VKMServiceRef ref;
        ref.setIPv4Addr(host.toIPv4Address());
        ref.setCustomTcpPort(port);
        ref.setUseCustomTcpPort(true);
        service = resolver->addService(ref);
    }

    Error err;
    QSharedPointer<VKM58> dev;
    for (const QSharedPointer<VKMCrate> &crate : resolver->getCratesList({service}, err)) {
        if (!dev)
            dev = qSharedPointerObjectCast<VKM58>(crate->module(1)); // slot 1
    }
    if (!dev)
        return fail("no VKM58 in slot 1", err);
    dev->open(err); // the identity now says what the module is, e.g. "VKM58-1-8"
    if (!err.isSuccess())
        return fail("open", err);

    // The modification decides how many DAC channels and digital lines there are. The signal
    // of a channel or line beyond them is dropped with only a console warning, and the start
    // still succeeds: ask first.
    const DevOutInfo *outs = dev->devTypeInfo()->out();
    const int dacCount = outs->outDacChannelsCnt();
    const int digCount = outs->outDigChannelsCnt();
    std::printf("module: %s, %d DAC channels, %d digital lines\n", qPrintable(dev->devStr()),
                dacCount, digCount);

    // Cycle mode at the rate nearest to 100 kHz.
    VKM58Config cfg;
    cfg.out().outSetSyncGenModeEnabled(true);
    cfg.out().outSyncSetManualGenFreqEnabled(true);
    cfg.out().outSyncSetManualGenFreq(100000);
    cfg.out().outSyncDacSetChEnabled(0, true);
    cfg.out().outSyncDacSetChEnabled(1, true);
    for (int line = 0; line < digCount; ++line)
        cfg.out().outSyncDigSetChEnabled(line, true);
    cfg.update(); // cfg.out().outSyncGenFreq() is now the rate the module really uses
    dev->configure(cfg, err);
    if (!err.isSuccess())
        return fail("configure", err);
    std::printf("rate: %.3f Hz\n", cfg.out().outSyncGenFreq());

    dev->outSyncDacSetGenSignal(0, AnalogSignalSinConfig(1.0 /* V */, 0, 1000 /* Hz */, 0), err);
    dev->outSyncDacSetGenSignal(1, AnalogSignalPulseConfig(2.0, 0, 250, 0.25, 0), err);
    for (int line = 0; line < digCount; ++line)
        dev->outSyncDigSetGenSignal(line, DiscreteSignalPulseConfig(500, 0.5, 0), err);
    dev->outSyncGenStart(err); // fits, computes and loads the cycle, then starts the module
    if (!err.isSuccess())
        return fail("start", err);

    // What the module really plays: every frequency is fitted into one cycle of whole periods.
    std::printf("cycle: %d frames\n", dev->outSyncCycleSize());
    std::printf("channel 0: %.6f Hz\n", dev->outSyncDacGenSignalMutable(0)->realSignalFreq());
    std::printf("channel 1: %.6f Hz\n", dev->outSyncDacGenSignalMutable(1)->realSignalFreq());
    if (digCount > 0)
        std::printf("line 0: %.6f Hz\n", dev->outSyncDigGenSignalMutable(0)->realSignalFreq());

    // ... the module repeats the cycle on its own. Stop, then release it.
    QThread::msleep(1000);
    dev->outSyncGenStop(err);
    Error closeErr;
    dev->close(closeErr);
    if (!err.isSuccess())
        return fail("stop", err);
    std::printf("done\n");
    return 0;
}
