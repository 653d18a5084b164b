/*
 * Tests the Device base class through TestDevice. The tests cover ownership and copying of
 * configuration documents, open and close sequencing and logging, which error wins, serialised
 * configure calls from several threads, parent documents, device info and interface updates, text
 * descriptions, default references and capability accessors. OutputDevice mixes in the local
 * DevOutSync and DevOutDacConverter recorders, so tests can see when the base class stops
 * generation or passes on info and configuration. LogRecorder turns log signals into comparable
 * strings. Each call to lines() drains what it has collected, so a test sees only the messages
 * logged since its previous call.
 */
#include "TestDevice.h"

#include "kvaro/core/DeviceRef.h"
#include "kvaro/log/Log.h"

#include <QtTest>

#include <atomic>

using Kvaro::Device;
using Kvaro::DeviceConfig;
using Kvaro::Error;
using Kvaro::Log;
using Kvaro::LogLevel;
using Kvaro::LogMessage;

// Stand-ins for the synchronous output controller and the DAC value converter, which live in
// libraries this test does not link: they record what the device base asks of them.
namespace Kvaro {
class DevOutSync
{
public:
    // Linking happens in the constructor, so it has already run for any OutputDevice before a test
    // uses it.
    DevOutSync() { Device::linkOutSync<DevOutSync>(); }
    void outSyncGenStop(Error &err)
    {
        ++stopCalls;
        // openFlag points at the device's m_opened. Reading it here shows whether generation was
        // stopped before protClose cleared that flag. A null pointer counts as not open.
        stoppedWhileOpen = openFlag && *openFlag;
        if (!stopErr.isSuccess())
            err = stopErr;
    }
    void outSyncUpdateConfig(const DevOutSyncConfig *cfg)
    {
        ++configUpdates;
        lastConfig = cfg;
    }
    // Records one serial for each info update the device passes on.
    void outSyncUpdateInfo(const DeviceInfo &info) { infoSerials << info.serial(); }

    const bool *openFlag = nullptr;
    bool stoppedWhileOpen = false;
    Error stopErr;
    int stopCalls = 0;
    int configUpdates = 0;
    const DevOutSyncConfig *lastConfig = nullptr;
    QStringList infoSerials;
};

class DevOutDacConverter
{
public:
    DevOutDacConverter() { Device::linkOutDacConverter<DevOutDacConverter>(); }
    void updateInfo(const DeviceInfo &info) { infoSerials << info.serial(); }
    QStringList infoSerials;
};
} // namespace Kvaro

namespace {

// The recorders are base classes, and both accessor overrides return this. The base class
// therefore reaches them through the same virtual accessors it calls on any device.
class OutputDevice : public TestDevice, public Kvaro::DevOutSync, public Kvaro::DevOutDacConverter
{
    Q_OBJECT

public:
    // Lets the stop recorder observe the open state at the moment it is called.
    OutputDevice() { openFlag = &m_opened; }
    Kvaro::DevOutSync *devOutSync() override { return this; }
    Kvaro::DevOutDacConverter *devOutDacConverter() override { return this; }
};

// Collects the log as "level|text|error code" lines.
class LogRecorder
{
public:
    LogRecorder()
        : m_spy(&Log::instance(), &Log::message)
    {}
    // Each entry becomes level number, text and error code joined by "|". An example is
    // "5|TestDev-A, S1: Device opened successfully|0".
    QStringList lines()
    {
        QStringList out;
        for (const QList<QVariant> &args : qAsConst(m_spy)) {
            const auto msg = args.at(0).value<QSharedPointer<LogMessage>>();
            out << QStringLiteral("%1|%2|%3")
                       .arg(msg->level().number())
                       .arg(msg->text())
                       .arg(msg->err().code());
        }
        // Clearing the spy makes the next call return only messages logged after this one.
        m_spy.clear();
        return out;
    }

private:
    QSignalSpy m_spy;
};

// The static_cast assumes the device holds a TestDeviceConfig. config() is dereferenced, so this
// helper must not be used on a device that has no document yet.
const TestDeviceConfig &testConfig(const Device &dev)
{
    return static_cast<const TestDeviceConfig &>(*dev.config());
}

} // namespace

// This registration is needed so OpenFlags can be a QTest data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(Kvaro::Device::OpenFlags)

class tst_Device : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void openCloseAreIdempotentAndQuiet();
    void openFailure_data();
    void openFailure();
    void closeFailureIsLogged();
    void configureAppliesACopy();
    void failedConfigureKeepsPrevious_data();
    void failedConfigureKeepsPrevious();
    void configureFromTwoThreadsIsSerialised();
    void parentConfigReachesCurrentAndLaterCopies();
    void setDeviceInfoUpdatesConfigAndInterfaces();
    void setDeviceInterface();
    void devStr_data();
    void devStr();
    void createRefDefault();
    void capabilityAccessorsAreNullByDefault();
    void closeStopsGenerationFirst();
    void configureTellsTheOutputController();
    void configChangedCrossesThreads();
};

void tst_Device::construction()
{
    auto *cfg = new TestDeviceConfig;
    // The calls list is cleared before the device receives the document, so the comparison below
    // counts only the hooks the device caused.
    cfg->part().calls.clear();
    TestDevice dev(QString(), Kvaro::DeviceInterfaces::usb(), cfg);
    // The device owns the document it was given and lets it compute its derived values.
    QCOMPARE(dev.config().data(), cfg);
    QCOMPARE(cfg->part().calls, QStringList{QStringLiteral("update")});
    QCOMPARE(dev.name(), QStringLiteral("TestDev"));
    QCOMPARE(dev.modificationName(), QStringLiteral("TestDev-A"));
    QVERIFY(!dev.devInfoValid());

    // A device built with no document has none until its first successful configure stores a copy.
    TestDevice bare(QString(), Kvaro::DeviceInterfaces::usb(), nullptr);
    QVERIFY(bare.config().isNull());
    Error err;
    bare.configure(TestDeviceConfig(), err);
    QVERIFY(err.isSuccess());
    QVERIFY(!bare.config().isNull());
}

void tst_Device::openCloseAreIdempotentAndQuiet()
{
    TestDevice dev(QStringLiteral("S1"));
    LogRecorder log;
    Error err;

    // Closing a device that is already closed neither calls protClose nor logs anything.
    dev.close(err);
    QVERIFY(err.isSuccess());
    QCOMPARE(dev.closeCalls, 0);
    QVERIFY(log.lines().isEmpty());

    dev.open(err);
    QVERIFY(err.isSuccess());
    QVERIFY(dev.isOpened());
    QCOMPARE(log.lines(),
             QStringList{QStringLiteral("5|TestDev-A, S1: Device opened successfully|0")});

    // A second open on an open device does not reach protOpen, and it is not logged.
    dev.open(err);
    QCOMPARE(dev.openCalls, 1);
    QVERIFY(log.lines().isEmpty());

    dev.close(err);
    QVERIFY(err.isSuccess());
    QVERIFY(!dev.isOpened());
    QCOMPARE(log.lines(),
             QStringList{QStringLiteral("5|TestDev-A, S1: Device closed successfully|0")});

    // The overload without an Error argument goes through the same already-closed check.
    dev.close();
    QCOMPARE(dev.closeCalls, 1);
    QVERIFY(log.lines().isEmpty());
}

void tst_Device::openFailure_data()
{
    QTest::addColumn<Device::OpenFlags>("flags");
    QTest::addColumn<bool>("closeFails");
    QTest::addColumn<int>("closeCalls");

    // closeCalls is the number of protClose calls expected after the failed open. With
    // KeepOpenOnError it is 0, so the device still reports itself opened.
    QTest::newRow("closed after failure") << Device::OpenFlags() << false << 1;
    // The close error must not hide why the open failed.
    QTest::newRow("failing close keeps open error") << Device::OpenFlags() << true << 1;
    QTest::newRow("keep open on error")
        << Device::OpenFlags(Device::OpenFlag::KeepOpenOnError) << false << 0;
}

void tst_Device::openFailure()
{
    QFETCH(Device::OpenFlags, flags);
    QFETCH(bool, closeFails);
    QFETCH(int, closeCalls);

    TestDevice dev;
    dev.openErr = Error(-100, QStringLiteral("no link"), Error::Type::DeviceApi);
    if (closeFails)
        dev.closeErr = Error(-101, QStringLiteral("close"), Error::Type::DeviceApi);
    LogRecorder log;

    Error err;
    dev.open(flags, err);
    // In the row where close fails too, the returned error must still be the open error (-100),
    // not -101.
    QCOMPARE(err, dev.openErr);
    QCOMPARE(err.msg(), QStringLiteral("no link"));
    QCOMPARE(dev.closeCalls, closeCalls);
    QCOMPARE(dev.isOpened(), closeCalls == 0);
    // The serial is empty, so the log line shows only the modification name. It carries the open
    // error's code.
    QCOMPARE(log.lines(), QStringList{QStringLiteral("2|TestDev-A: Device open error|-100")});
}

void tst_Device::closeFailureIsLogged()
{
    TestDevice dev;
    Error err;
    dev.open(err);
    dev.closeErr = Error(-5, QStringLiteral("gone"), Error::Type::DeviceApi);
    LogRecorder log;
    dev.close(err);
    QCOMPARE(err, dev.closeErr);
    QCOMPARE(log.lines(), QStringList{QStringLiteral("2|TestDev-A: Device close error|-5")});

    // The private-error form reports only through the log.
    dev.open(err = Error());
    // Drains the open message so only the close is compared below.
    log.lines();
    // closeErr is still set, so this close fails again and is logged, although no Error is
    // returned to the caller.
    dev.close();
    QCOMPARE(log.lines(), QStringList{QStringLiteral("2|TestDev-A: Device close error|-5")});
}

void tst_Device::configureAppliesACopy()
{
    TestDevice dev(QStringLiteral("S1"));
    const QSharedPointer<const DeviceConfig> initial = dev.config();
    TestDeviceConfig doc;
    doc.setLevel(3);
    doc.part().setValue(7);
    // Cleared so that the later isEmpty check proves no hook ran on the caller's document.
    doc.part().calls.clear();
    QJsonObject before;
    // The JSON saved before configuring is compared with a later save, to show that configure did
    // not modify doc.
    doc.save(before);

    QSignalSpy devChanged(&dev, &Device::configChanged);
    QSignalSpy docChanged(&doc, &DeviceConfig::configChanged);
    LogRecorder log;

    Error err;
    dev.configure(doc, err);
    QVERIFY(err.isSuccess());

    const QSharedPointer<const DeviceConfig> current = dev.config();
    // The device stores a new object that differs from both its previous document and the caller's
    // document.
    QVERIFY(current != initial);
    QVERIFY(current.data() != &doc);
    // The hook received the stored copy, not doc.
    QCOMPARE(dev.lastConfigured, current.data());
    QCOMPARE(testConfig(dev).level(), 3);
    QCOMPARE(testConfig(dev).part().value(), 7);
    // The copy was attached to the device; the caller's document was not touched.
    QCOMPARE(testConfig(dev).part().lastDevice, &dev);
    QCOMPARE(testConfig(dev).part().lastInfo, &TestTypeInfo::modA());
    QVERIFY(doc.part().calls.isEmpty());
    QJsonObject after;
    doc.save(after);
    QCOMPARE(after, before);
    QCOMPARE(docChanged.count(), 0);

    // Exactly one configChanged is emitted, and it carries the same pointer that config() now
    // returns.
    QCOMPARE(devChanged.count(), 1);
    QCOMPARE(devChanged.at(0).at(0).value<QSharedPointer<const DeviceConfig>>(), current);
    QCOMPARE(log.lines(), QStringList{QStringLiteral(
                              "5|TestDev-A, S1: Device configuration done successfully|0")});

    // Editing the caller's document later changes nothing in the device.
    doc.setLevel(9);
    QCOMPARE(testConfig(dev).level(), 3);
}

namespace {
// A document whose copy fails (a clone that returns null): nothing can be applied.
class NoCopyConfig : public TestDeviceConfig
{
public:
    // Returning nullptr from clone gives the base class no copy to apply.
    Kvaro::DeviceConfig *clone() const override { return nullptr; }
};

// Three ways to make configure fail. The HookFails row expects the code from configureErr (-77).
// The other two rows both expect code -8.
enum class BadConfig { HookFails, OtherClass, NoCopy };
} // namespace

Q_DECLARE_METATYPE(BadConfig)

void tst_Device::failedConfigureKeepsPrevious_data()
{
    QTest::addColumn<BadConfig>("kind");
    QTest::addColumn<int>("code");
    QTest::newRow("hook fails") << BadConfig::HookFails << -77;
    QTest::newRow("another device class") << BadConfig::OtherClass << -8;
    QTest::newRow("a document that gives no copy") << BadConfig::NoCopy << -8;
}

void tst_Device::failedConfigureKeepsPrevious()
{
    QFETCH(BadConfig, kind);
    QFETCH(int, code);

    TestDevice dev;
    Error err;
    TestDeviceConfig good;
    good.setLevel(1);
    dev.configure(good, err);
    QVERIFY(err.isSuccess());
    const QSharedPointer<const DeviceConfig> previous = dev.config();

    // Only the HookFails row makes the hook itself fail. The other rows fail because of the
    // document they pass.
    if (kind == BadConfig::HookFails)
        dev.configureErr = Error(-77, QStringLiteral("refused"), Error::Type::DeviceApi);
    QSignalSpy changed(&dev, &Device::configChanged);
    LogRecorder log;

    TestDeviceConfig bad;
    bad.setLevel(2);
    ForeignConfig other;
    NoCopyConfig noCopy;
    noCopy.setLevel(3);
    switch (kind) {
    case BadConfig::HookFails:
        dev.configure(bad, err);
        break;
    case BadConfig::OtherClass:
        dev.configure(other, err);
        break;
    case BadConfig::NoCopy:
        // A document class that cannot copy itself is a programming error, said as a warning.
        QTest::ignoreMessage(QtWarningMsg,
                             "Kvaro::Device::configure: TestDev gave no copy of its configuration");
        dev.configure(noCopy, err);
        break;
    }

    QCOMPARE(err.code(), code);
    // A failed configure keeps the very same stored pointer, emits no configChanged, and logs one
    // error line with the failing code.
    QCOMPARE(dev.config(), previous);
    QCOMPARE(testConfig(dev).level(), 1);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(log.lines(),
             QStringList{QStringLiteral("2|TestDev-A: Device configuration error|%1").arg(code)});
}

void tst_Device::configureFromTwoThreadsIsSerialised()
{
    TestDevice dev;
    // A 1 ms pause inside each hook makes overlapping calls very likely to be detected if
    // configure were not serialised.
    dev.configureDelayMs = 1;
    std::atomic<int> emitted{0};
    std::atomic<int> failures{0};
    // DirectConnection runs the lambda on whichever worker thread emits. The counter is atomic
    // because two threads increment it.
    connect(
        &dev, &Device::configChanged, &dev, [&emitted] { ++emitted; }, Qt::DirectConnection);

    // Two threads with 40 rounds each give 80 configure calls. configureCalls is a plain int
    // incremented inside the hook, so it can reach exactly 80 only if hook calls never interleave.
    const int rounds = 40;
    auto worker = [&dev, &failures](int level) {
        return QThread::create([&dev, &failures, level] {
            TestDeviceConfig doc;
            doc.setLevel(level);
            for (int i = 0; i < rounds; ++i) {
                Error err;
                dev.configure(doc, err);
                if (!err.isSuccess())
                    ++failures;
            }
        });
    };
    std::unique_ptr<QThread> a(worker(1));
    std::unique_ptr<QThread> b(worker(2));
    a->start();
    b->start();
    // Readers on another thread always see a whole document.
    int reads = 0;
    // The main thread reads while both workers are running. Each read holds a shared pointer, so
    // the document stays alive while its level is read. Valid levels are 0 for the initial
    // document and 1 or 2 from the workers.
    while (!a->isFinished() || !b->isFinished()) {
        const QSharedPointer<const DeviceConfig> cfg = dev.config();
        const int level = static_cast<const TestDeviceConfig &>(*cfg).level();
        QVERIFY(level >= 0 && level <= 2);
        ++reads;
    }
    QVERIFY(a->wait(10000));
    QVERIFY(b->wait(10000));

    QCOMPARE(failures.load(), 0);
    QCOMPARE(dev.overlaps.loadAcquire(), 0);
    QCOMPARE(dev.configureCalls, 2 * rounds);
    QCOMPARE(emitted.load(), 2 * rounds);
    const int finalLevel = testConfig(dev).level();
    // The final level is set by whichever worker's last configure ran last.
    QVERIFY(finalLevel == 1 || finalLevel == 2);
    QVERIFY(reads > 0);
}

void tst_Device::parentConfigReachesCurrentAndLaterCopies()
{
    TestDevice dev;
    auto parent = QSharedPointer<const DeviceConfig>(new TestDeviceConfig);
    // Setting the parent on the device reaches the current document and, through it, that
    // document's part.
    dev.setParentConfig(parent);
    QCOMPARE(dev.config()->parentConfig(), parent.data());
    QCOMPARE(testConfig(dev).part().lastParent, parent.data());

    TestDeviceConfig doc;
    Error err;
    dev.configure(doc, err);
    QVERIFY(err.isSuccess());
    QCOMPARE(dev.config()->parentConfig(), parent.data());
    // The caller's document is copied, not given the parent.
    QCOMPARE(doc.parentConfig(), nullptr);

    // The device keeps the parent's document alive for its copies.
    const DeviceConfig *raw = parent.data();
    // After the test drops its pointer, the stored copy still returns the same address. The device
    // therefore holds its own strong reference to the parent.
    parent.reset();
    QCOMPARE(dev.config()->parentConfig(), raw);

    // A null shared pointer clears the parent from the current document.
    dev.setParentConfig(QSharedPointer<const DeviceConfig>());
    QCOMPARE(dev.config()->parentConfig(), nullptr);
}

void tst_Device::setDeviceInfoUpdatesConfigAndInterfaces()
{
    OutputDevice dev;
    // A single setDeviceInfo updates the name, serial and validity. It also passes modB to the
    // document's part, and it gives each recorder the serial "B7" exactly once.
    dev.setDeviceInfo(Kvaro::DeviceInfo(TestTypeInfo::modB(), QStringLiteral("B7")));
    QCOMPARE(dev.modificationName(), QStringLiteral("TestDev-B"));
    QCOMPARE(dev.serial(), QStringLiteral("B7"));
    QVERIFY(dev.devInfoValid());
    QCOMPARE(testConfig(dev).part().lastInfo, &TestTypeInfo::modB());
    QCOMPARE(static_cast<Kvaro::DevOutSync &>(dev).infoSerials, QStringList{QStringLiteral("B7")});
    QCOMPARE(static_cast<Kvaro::DevOutDacConverter &>(dev).infoSerials,
             QStringList{QStringLiteral("B7")});

    // A document made for another modification describes the device once applied.
    TestDeviceConfig doc;
    Error err;
    dev.configure(doc, err);
    QVERIFY(err.isSuccess());
    // The caller's document has no type info. The applied copy gets the device's current modB
    // rather than modA.
    QCOMPARE(testConfig(dev).part().lastInfo, &TestTypeInfo::modB());
    QCOMPARE(doc.part().lastInfo, nullptr);
}

void tst_Device::setDeviceInterface()
{
    TestDevice dev;
    QCOMPARE(dev.iface(), Kvaro::DeviceInterfaces::usb());
    dev.setDeviceInterface(Kvaro::DeviceInterfaces::ethernet());
    QCOMPARE(dev.iface().id(), QStringLiteral("eth"));
}

void tst_Device::devStr_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("str");
    QTest::addColumn<QString>("full");

    // The serial follows the modification after ", ". The location appears only in the full form,
    // in parentheses, so serial "123" and "Slot 3" give "TestDev-A, 123 (Slot 3)".
    QTest::newRow("bare") << QString() << QString() << "TestDev-A"
                          << "TestDev-A";
    QTest::newRow("serial") << "123" << QString() << "TestDev-A, 123"
                            << "TestDev-A, 123";
    QTest::newRow("location") << QString() << "Slot 3"
                              << "TestDev-A"
                              << "TestDev-A (Slot 3)";
    QTest::newRow("both") << "123"
                          << "Slot 3"
                          << "TestDev-A, 123"
                          << "TestDev-A, 123 (Slot 3)";
}

void tst_Device::devStr()
{
    QFETCH(QString, serial);
    QFETCH(QString, location);
    QFETCH(QString, str);
    QFETCH(QString, full);

    TestDevice dev(serial);
    dev.m_location = location;
    QCOMPARE(dev.devStr(), str);
    QCOMPARE(dev.devStrFull(), full);
}

void tst_Device::createRefDefault()
{
    // PCIe is used so the iface comparison below cannot pass by matching the USB default.
    TestDevice dev(QStringLiteral("R1"), Kvaro::DeviceInterfaces::pcie());
    std::unique_ptr<Kvaro::DeviceRef> ref(dev.createRef());
    QVERIFY(ref);
    QCOMPARE(ref->refTypeID(), QStringLiteral("default"));
    QCOMPARE(ref->devInfo().serial(), QStringLiteral("R1"));
    QCOMPARE(ref->iface(), Kvaro::DeviceInterfaces::pcie());
    QCOMPARE(static_cast<int>(ref->flags()), 0);
    QCOMPARE(ref->parentRef(), nullptr);
    // A reference made from a device is expected to match that same device with CheckSame.
    QCOMPARE(ref->checkDevice(dev), int(Kvaro::DeviceRef::CheckSame));
}

void tst_Device::capabilityAccessorsAreNullByDefault()
{
    // TestDevice overrides none of these accessors, so each returns the base class's default.
    TestDevice dev;
    QVERIFY(!dev.childResolver());
    QVERIFY(!dev.devOutSync());
    QVERIFY(!dev.devOutSyncEchoTracker());
    QVERIFY(!dev.devOutAsyncDac());
    QVERIFY(!dev.devOutAsyncDig());
    QVERIFY(!dev.devOutDacConverter());
    QVERIFY(!dev.devAdc());
    QVERIFY(!dev.devAdcTare());
    QVERIFY(!dev.devInAsyncDig());
    QVERIFY(!dev.devTedsAccess());
    QVERIFY(!dev.devSyncMarksGen());
    QVERIFY(!dev.devSyncMarkRecv());
    QVERIFY(!dev.checkConnection());
}

void tst_Device::closeStopsGenerationFirst()
{
    OutputDevice dev;
    auto &sync = static_cast<Kvaro::DevOutSync &>(dev);
    Error err;
    dev.close(err);
    // Nothing is stopped when close finds the device already closed.
    QCOMPARE(sync.stopCalls, 0); // closed: nothing to stop

    dev.open(err);
    dev.close(err);
    QVERIFY(err.isSuccess());
    QCOMPARE(sync.stopCalls, 1);
    // The recorder saw the device still open, so generation was stopped before protClose ran.
    QVERIFY(sync.stoppedWhileOpen);

    // A failed stop still releases the hardware, and is the error reported.
    dev.open(err);
    sync.stopErr = Kvaro::StdErrors::OutGenInvalidState();
    dev.closeErr = Error(-3, QStringLiteral("close"), Error::Type::DeviceApi);
    LogRecorder log;
    dev.close(err);
    QVERIFY(!dev.isOpened());
    QCOMPARE(err, Kvaro::StdErrors::OutGenInvalidState());
    QCOMPARE(log.lines(), QStringList{QStringLiteral("2|TestDev-A: Device close error|-20")});
}

void tst_Device::configureTellsTheOutputController()
{
    OutputDevice dev;
    auto &sync = static_cast<Kvaro::DevOutSync &>(dev);
    TestDeviceConfig doc;
    Error err;
    dev.configure(doc, err);
    QVERIFY(err.isSuccess());
    QCOMPARE(sync.configUpdates, 1);
    // The controller is handed the outSyncConfig() of the stored copy, not of doc.
    QCOMPARE(sync.lastConfig, dev.config()->outSyncConfig());

    dev.configureErr = Error(-1, QStringLiteral("no"), Error::Type::Library);
    dev.configure(doc, err);
    // A failed configure does not reach the controller, so the count stays at 1.
    QCOMPARE(sync.configUpdates, 1);
}

void tst_Device::configChangedCrossesThreads()
{
    // Both types must be registered by name for queued connections and the string-based spy below
    // to carry them.
    QVERIFY(QMetaType::type("QSharedPointer<const DeviceConfig>") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("Kvaro::Error") != QMetaType::UnknownType);

    TestDevice dev;
    QThread thread;
    QObject receiver;
    // The receiver lives on another thread, so the default connection queues the call and the
    // lambda runs there.
    receiver.moveToThread(&thread);
    std::atomic<const DeviceConfig *> received{nullptr};
    std::atomic<bool> otherThread{false};
    connect(&dev, &Device::configChanged, &receiver, [&](QSharedPointer<const DeviceConfig> cfg) {
        otherThread = QThread::currentThread() != QCoreApplication::instance()->thread();
        received = cfg.data();
    });
    // The string-based form resolves the argument type by its registered name.
    QSignalSpy queued(&dev, SIGNAL(configChanged(QSharedPointer<const DeviceConfig>)));
    thread.start();

    Error err;
    dev.configure(TestDeviceConfig(), err);
    // QTRY_VERIFY keeps processing events until the queued lambda has run, or it times out.
    QTRY_VERIFY(received.load() != nullptr);
    QCOMPARE(received.load(), dev.config().data());
    QVERIFY(otherThread.load());
    QCOMPARE(queued.count(), 1);
    // The thread is stopped before the locals go out of scope, because a QThread must not be
    // destroyed while it is still running.
    thread.quit();
    QVERIFY(thread.wait(5000));
}

// Provides main() with a QCoreApplication. The moc include supplies meta-object code for the
// Q_OBJECT classes defined in this file.
QTEST_GUILESS_MAIN(tst_Device)
#include "tst_device.moc"
