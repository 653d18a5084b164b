/*
 * Qt Test cases for device references and the pieces they build on: interface lookup by id,
 * DeviceInfo comparison and JSON load/save, ownership of heap-allocated type descriptions,
 * matching a DeviceRef against a device, keys and display names, parent chains, and
 * DevicesResolver filtering and recursion. Helpers in the anonymous namespace give each test a
 * controlled variant: a self-counting type description, a foreign interface object, reference
 * subclasses that override clone, checkDevIface or refTypeID, and a resolver that returns a fixed
 * list. Each slot builds its objects locally; the only shared state is DynamicTypeInfo::live,
 * which infoOwnsDynamicType expects to be zero when it starts.
 */
#include "TestDevice.h"

#include "kvaro/core/DeviceAllPassValidator.h"
#include "kvaro/core/DeviceNameValidator.h"
#include "kvaro/core/DeviceRef.h"
#include "kvaro/core/DevicesResolver.h"

#include <QtTest>

using Kvaro::Device;
using Kvaro::DeviceInfo;
using Kvaro::DeviceInterface;
using Kvaro::DeviceInterfaces;
using Kvaro::DeviceRef;
using Kvaro::DevicesResolver;

namespace {

// A description owned by its holder: counts the live copies to show who deletes them.
class DynamicTypeInfo : public Kvaro::DeviceTypeInfo
{
public:
    // Count of living instances. Both constructors raise it and the destructor lowers it, so a
    // test can read how many copies a DeviceInfo has made and freed.
    static int live;
    explicit DynamicTypeInfo(const QString &mod)
        : m_mod(mod)
    {
        ++live;
    }
    // The copy constructor must count too, because clone() creates every extra instance through
    // it.
    DynamicTypeInfo(const DynamicTypeInfo &other)
        : Kvaro::DeviceTypeInfo(other)
        , m_mod(other.m_mod)
    {
        ++live;
    }
    ~DynamicTypeInfo() override { --live; }
    QString deviceTypeName() const override { return QStringLiteral("Dyn"); }
    QString deviceModificationName() const override { return m_mod; }
    // Each call heap-allocates one more counted instance. infoOwnsDynamicType expects DeviceInfo
    // to delete these.
    const Kvaro::DeviceTypeInfo *clone() const override { return new DynamicTypeInfo(*this); }
    QList<const Kvaro::DeviceTypeInfo *> modificationList() const override
    {
        // Points at the shared modB description. Loading {"Mod":"TestDev-B"} into a DeviceInfo
        // that holds this type can therefore switch it to modB, which infoOwnsDynamicType relies
        // on.
        return {&TestTypeInfo::modB()};
    }
    // Marks the description as heap-allocated. The ownership test expects DeviceInfo to keep its
    // own clone of such a description, not a pointer to the prototype.
    bool isDynamicAllocated() const override { return true; }

private:
    QString m_mod;
};
int DynamicTypeInfo::live = 0;

// A connection kind defined elsewhere with a known id.
class ForeignUsb : public DeviceInterface
{
public:
    // Same id as the built-in usb kind, so interfacesList can show that equality goes by id and
    // not by object identity.
    QString id() const override { return QStringLiteral("usb"); }
    QString displayName() const override { return QStringLiteral("another USB"); }
};

// A reference whose interface does not matter (as for crates found over any link).
class AnyLinkRef : public DeviceRef
{
public:
    using DeviceRef::DeviceRef;
    DeviceRef *clone() const override { return new AnyLinkRef(*this); }
    // Turns off the interface comparison. In checkDevice, a row that gives 2 only because the
    // device's interface is unknown gives 1 for this reference.
    bool checkDevIface() const override { return false; }
};

// Reports its own refTypeID, so sameDevice against a plain DeviceRef with equal info and interface
// still fails.
class TypedRef : public DeviceRef
{
public:
    TypedRef(const DeviceInfo &info, const QString &typeId)
        : DeviceRef(info, DeviceInterfaces::usb())
        , m_typeId(typeId)
    {}
    DeviceRef *clone() const override { return new TypedRef(*this); }
    QString refTypeID() const override { return m_typeId; }

private:
    QString m_typeId;
};

const DeviceInterface &ifaceById(const QString &id)
{
    // The data tables use an empty string to mean "interface unknown", so an empty id maps
    // straight to unknown().
    return id.isEmpty() ? DeviceInterfaces::unknown() : DeviceInterfaces::getByID(id);
}

// Resolves to a fixed list (with a null entry) and, when asked, each device's children.
class ListResolver : public DevicesResolver
{
public:
    // Returned as-is, null entries and order included.
    QList<QSharedPointer<Device>> devices;
    // Records the flags of every call, so tests can check what reached the hook, including calls
    // passed down to child resolvers.
    QList<DevicesResolver::ResolveFlags> seenFlags;

protected:
    QList<QSharedPointer<Device>> protGetDevList(const QList<const DeviceRef *> &refs,
                                                 ResolveFlags flags) override
    {
        seenFlags << flags;
        // The list is copied so the recursive step appends to the result and leaves the fixture
        // list unchanged.
        QList<QSharedPointer<Device>> list = devices;
        // Children are gathered only when Recursive is set. Otherwise the fixed list comes back
        // unchanged.
        if (flags.testFlag(ResolveFlag::Recursive))
            appendChildDevices(list, devices, refs, flags);
        return list;
    }
};

// A device that exposes its own ListResolver as its child resolver, so the recursive path has
// children to collect.
class ParentDevice : public TestDevice
{
    Q_OBJECT

public:
    // Pass-through constructor: the serial goes to TestDevice and children starts empty until a
    // test fills it.
    explicit ParentDevice(const QString &serial)
        : TestDevice(serial)
    {}
    // Returns the member below, so the child resolver lives exactly as long as this device.
    DevicesResolver *childResolver() override { return &children; }
    ListResolver children;
};

// Null pointers become "null", so the expected lists can show where null entries survive or are
// dropped.
QStringList serials(const QList<QSharedPointer<Device>> &list)
{
    QStringList out;
    for (const auto &dev : list)
        out << (dev ? dev->serial() : QStringLiteral("null"));
    return out;
}

} // namespace

class tst_DeviceRef : public QObject
{
    Q_OBJECT

private slots:
    void interfacesById_data();
    void interfacesById();
    void interfacesList();
    void infoSameDevice_data();
    void infoSameDevice();
    void infoLoad_data();
    void infoLoad();
    void infoOwnsDynamicType();
    void checkDevice_data();
    void checkDevice();
    void checkDeviceFollowsOpen();
    void sameDevice_data();
    void sameDevice();
    void keyAndDisplayName_data();
    void keyAndDisplayName();
    void parentChainRoundTrip();
    void saveKeepsUnrelatedKeys();
    void hostileReference();
    void staticReaders();
    void resolverFilters();
    void resolverRecursive();
};

void tst_DeviceRef::interfacesById_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected");
    QTest::newRow("usb") << "usb"
                         << "usb";
    QTest::newRow("pcie") << "pcie"
                          << "pcie";
    QTest::newRow("eth") << "eth"
                         << "eth";
    QTest::newRow("vkmmod") << "vkmmod"
                            << "vkmmod";
    QTest::newRow("local") << "local"
                           << "local";
    // Lookup is case-sensitive: "PCIE" is not found and falls back to the unknown kind, whose id
    // is "unk".
    QTest::newRow("capitals") << "PCIE"
                              << "unk";
    QTest::newRow("unknown id itself") << "unk"
                                       << "unk";
    // An empty id also yields the unknown kind.
    QTest::newRow("empty") << ""
                           << "unk";
}

void tst_DeviceRef::interfacesById()
{
    QFETCH(QString, id);
    QFETCH(QString, expected);
    QCOMPARE(DeviceInterfaces::getByID(id).id(), expected);
}

void tst_DeviceRef::interfacesList()
{
    QStringList ids;
    for (const DeviceInterface *iface : DeviceInterfaces::fullList())
        ids << iface->id();
    // Order is fixed. "pci" appears here even though the by-id table has no row for it.
    QCOMPARE(ids, (QStringList{"usb", "pci", "pcie", "eth", "vkmmod", "local"}));
    // Compares addresses: getByID hands back the same object as the named accessor, not a copy.
    QCOMPARE(&DeviceInterfaces::getByID("pcie"), &DeviceInterfaces::pcie());
    QCOMPARE(DeviceInterfaces::pcie().displayName(), QStringLiteral("PCI-Express"));
    QCOMPARE(DeviceInterfaces::vkmModule().displayName(), QStringLiteral("VKM module"));
    // Kinds are equal by id, whoever made the object.
    const ForeignUsb other;
    // Equality holds across distinct classes when the ids match.
    QVERIFY(other == DeviceInterfaces::usb());
    QVERIFY(other != DeviceInterfaces::pci());
}

void tst_DeviceRef::infoSameDevice_data()
{
    QTest::addColumn<bool>("sameMod");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("equal serials") << true << "1"
                                   << "1" << true;
    // An empty serial counts as unknown and matches any serial.
    QTest::newRow("one unknown") << true << ""
                                 << "2" << true;
    QTest::newRow("both unknown") << true << ""
                                  << "" << true;
    QTest::newRow("different serials") << true << "1"
                                       << "2" << false;
    // Equal serials do not help when the modifications differ.
    QTest::newRow("other modification") << false << "1"
                                        << "1" << false;
}

void tst_DeviceRef::infoSameDevice()
{
    QFETCH(bool, sameMod);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    const DeviceInfo first(TestTypeInfo::modA(), a);
    const DeviceInfo second(sameMod ? TestTypeInfo::modA() : TestTypeInfo::modB(), b);
    // Both directions are checked because the relation must be symmetric in every row.
    QCOMPARE(first.sameDevice(second), same);
    QCOMPARE(second.sameDevice(first), same);
}

void tst_DeviceRef::infoLoad_data()
{
    QTest::addColumn<QJsonObject>("obj");
    QTest::addColumn<QString>("mod");
    QTest::addColumn<QString>("serial");
    // A modification the type lists is adopted from "Mod".
    QTest::newRow("other modification")
        << QJsonObject{{"Mod", "TestDev-B"}, {"Serial", "9"}} << "TestDev-B"
        << "9";
    // An unrecognised "Mod" leaves the current modification (A) in place.
    QTest::newRow("unknown modification keeps type")
        << QJsonObject{{"Mod", "Nope"}, {"Serial", "9"}} << "TestDev-A"
        << "9";
    // Non-string values are treated as missing: the modification stays and the serial comes out
    // empty.
    QTest::newRow("wrong types") << QJsonObject{{"Mod", 3}, {"Serial", QJsonArray{}}} << "TestDev-A"
                                 << "";
    QTest::newRow("empty") << QJsonObject() << "TestDev-A"
                           << "";
}

void tst_DeviceRef::infoLoad()
{
    QFETCH(QJsonObject, obj);
    QFETCH(QString, mod);
    QFETCH(QString, serial);
    // Starts with serial "old", so rows expecting "" prove that load clears a missing serial
    // instead of keeping the previous one.
    DeviceInfo info(TestTypeInfo::modA(), QStringLiteral("old"));
    info.load(obj);
    QCOMPARE(info.type()->deviceModificationName(), mod);
    QCOMPARE(info.serial(), serial);

    // And back: save writes the three base keys and keeps the others.
    QJsonObject out{{"Extra", 1}};
    // "Type" comes from the description's type name, "Mod" from its modification. The pre-existing
    // "Extra" key must survive.
    info.save(out);
    QCOMPARE(out,
             (QJsonObject{{"Extra", 1}, {"Serial", serial}, {"Type", "TestDev"}, {"Mod", mod}}));
}

void tst_DeviceRef::infoOwnsDynamicType()
{
    // Trace: proto 1, a clones it 2, b copies a 3, assignment swaps b's clone 3, c clones 4, reset
    // 3, a switches to modB 2, b to modA 1, scope end 0.
    QCOMPARE(DynamicTypeInfo::live, 0);
    {
        const DynamicTypeInfo proto(QStringLiteral("Dyn-1"));
        DeviceInfo a(proto, QStringLiteral("1"));
        QCOMPARE(DynamicTypeInfo::live, 2);
        DeviceInfo b(a);
        QCOMPARE(DynamicTypeInfo::live, 3);
        QVERIFY(a.type() != b.type());
        // Assignment must free b's old clone while making a new one, so the count stays at 3.
        b = a;
        QCOMPARE(DynamicTypeInfo::live, 3);
        std::unique_ptr<DeviceInfo> c(a.clone());
        QCOMPARE(DynamicTypeInfo::live, 4);
        // Drops the count back to 3, which the check after the load depends on.
        c.reset();
        // Switching to a shared modification releases the owned description.
        a.load(QJsonObject{{"Mod", "TestDev-B"}});
        QCOMPARE(a.type(), &TestTypeInfo::modB());
        QCOMPARE(DynamicTypeInfo::live, 2);
        // Setting a shared description frees b's owned clone, leaving only proto alive.
        b.setType(&TestTypeInfo::modA());
        QCOMPARE(DynamicTypeInfo::live, 1);
    }
    QCOMPARE(DynamicTypeInfo::live, 0);
}

void tst_DeviceRef::checkDevice_data()
{
    QTest::addColumn<bool>("sameType");
    QTest::addColumn<QString>("refSerial");
    QTest::addColumn<QString>("refIface");
    QTest::addColumn<QString>("devSerial");
    QTest::addColumn<QString>("devIface");
    QTest::addColumn<bool>("opened");
    // Result codes follow the rows: 0 for a mismatch, 1 for a match, 2 only where the device is
    // closed and its serial or interface is still unknown.
    QTest::addColumn<int>("result");

    // A different type name rejects the device even though serial and interface match.
    QTest::newRow("other type") << false << "1"
                                << "usb"
                                << "1"
                                << "usb" << true << 0;
    QTest::newRow("match") << true << "1"
                           << "usb"
                           << "1"
                           << "usb" << true << 1;
    QTest::newRow("other serial") << true << "1"
                                  << "usb"
                                  << "2"
                                  << "usb" << true << 0;
    // A closed device with no serial cannot be decided yet.
    QTest::newRow("closed, serial unknown") << true << "1"
                                            << "usb"
                                            << ""
                                            << "usb" << false << 2;
    // The same empty serial on an open device is a plain mismatch.
    QTest::newRow("open, serial empty") << true << "1"
                                        << "usb"
                                        << ""
                                        << "usb" << true << 0;
    // A reference without a serial accepts any serial.
    QTest::newRow("no serial in ref") << true << ""
                                      << "usb"
                                      << "7"
                                      << "usb" << true << 1;
    QTest::newRow("other iface") << true << "1"
                                 << "usb"
                                 << "1"
                                 << "eth" << true << 0;
    // Same closed/open split as for serials, applied to the interface.
    QTest::newRow("closed, iface unknown") << true << "1"
                                           << "usb"
                                           << "1"
                                           << "" << false << 2;
    QTest::newRow("open, iface unknown") << true << "1"
                                         << "usb"
                                         << "1"
                                         << "" << true << 0;
    // A reference with an unknown interface accepts any device interface, even an unknown one on a
    // closed device.
    QTest::newRow("any iface: eth") << true << "1"
                                    << ""
                                    << "1"
                                    << "eth" << true << 1;
    QTest::newRow("any iface: vkmmod") << true << "1"
                                       << ""
                                       << "1"
                                       << "vkmmod" << false << 1;
    QTest::newRow("any iface: unknown") << true << "1"
                                        << ""
                                        << "1"
                                        << "" << false << 1;
}

void tst_DeviceRef::checkDevice()
{
    QFETCH(bool, sameType);
    QFETCH(QString, refSerial);
    QFETCH(QString, refIface);
    QFETCH(QString, devSerial);
    QFETCH(QString, devIface);
    QFETCH(bool, opened);
    QFETCH(int, result);

    const DeviceRef ref(sameType ? DeviceInfo(TestTypeInfo::modB(), refSerial)
                                 : DeviceInfo(OtherTypeInfo::instance(), refSerial),
                        ifaceById(refIface));
    TestDevice dev(devSerial, ifaceById(devIface));
    // Sets the open state directly instead of calling open(), so the serial stays exactly as the
    // row gives it.
    dev.m_opened = opened;
    // The type name decides, not the modification.
    QCOMPARE(ref.checkDevice(dev), result);

    // A reference that ignores the interface never waits for it.
    const AnyLinkRef anyLink(ref.devInfo(), ref.iface());
    // Only the rows that wait on the interface alone qualify. When the serial is empty, the device
    // stays undecided even for AnyLinkRef.
    if (result == 2 && !devSerial.isEmpty())
        QCOMPARE(anyLink.checkDevice(dev), 1);
}

void tst_DeviceRef::checkDeviceFollowsOpen()
{
    TestDevice dev;
    dev.serialOnOpen = QStringLiteral("S5");
    const DeviceRef same(DeviceInfo(TestTypeInfo::modA(), "S5"), DeviceInterfaces::usb());
    const DeviceRef other(DeviceInfo(TestTypeInfo::modA(), "S6"), DeviceInterfaces::usb());
    // Before open the device has no serial, so both references wait.
    QCOMPARE(same.checkDevice(dev), 2);
    QCOMPARE(other.checkDevice(dev), 2);
    Kvaro::Error err;
    dev.open(err);
    // The later results assume open() succeeded and applied serialOnOpen.
    QVERIFY(err.isSuccess());
    QCOMPARE(same.checkDevice(dev), 1);
    // After open the serial is S5, so only the matching reference accepts.
    QCOMPARE(other.checkDevice(dev), 0);
}

void tst_DeviceRef::sameDevice_data()
{
    QTest::addColumn<QString>("ifaceA");
    QTest::addColumn<QString>("ifaceB");
    QTest::addColumn<QString>("serialB");
    QTest::addColumn<QString>("parentB");
    QTest::addColumn<bool>("same");

    QTest::newRow("equal") << "usb"
                           << "usb"
                           << "1"
                           << "P" << true;
    QTest::newRow("other iface") << "usb"
                                 << "eth"
                                 << "1"
                                 << "P" << false;
    // An unknown interface on one side does not break identity.
    QTest::newRow("unknown iface") << "usb"
                                   << ""
                                   << "1"
                                   << "P" << true;
    QTest::newRow("serial unknown") << "usb"
                                    << "usb"
                                    << ""
                                    << "P" << true;
    QTest::newRow("other serial") << "usb"
                                  << "usb"
                                  << "2"
                                  << "P" << false;
    // Parents take part in the comparison: parents with serials P and Q differ.
    QTest::newRow("other parent") << "usb"
                                  << "usb"
                                  << "1"
                                  << "Q" << false;
    // A missing parent on one side is not treated as a conflict.
    QTest::newRow("no parent") << "usb"
                               << "usb"
                               << "1"
                               << "" << true;
}

void tst_DeviceRef::sameDevice()
{
    QFETCH(QString, ifaceA);
    QFETCH(QString, ifaceB);
    QFETCH(QString, serialB);
    QFETCH(QString, parentB);
    QFETCH(bool, same);

    const DeviceRef parentA(DeviceInfo(OtherTypeInfo::instance(), "P"),
                            DeviceInterfaces::ethernet());
    // Same type and interface as parentA, so only the serial from the row can make the parents
    // differ.
    const DeviceRef parentOfB(DeviceInfo(OtherTypeInfo::instance(), parentB),
                              DeviceInterfaces::ethernet());
    const DeviceRef a(DeviceInfo(TestTypeInfo::modA(), "1"), ifaceById(ifaceA), {}, &parentA);
    const DeviceRef b(DeviceInfo(TestTypeInfo::modA(), serialB), ifaceById(ifaceB), {},
                      parentB.isEmpty() ? nullptr : &parentOfB);
    QCOMPARE(a.sameDevice(b), same);
    QCOMPARE(b.sameDevice(a), same);
    // In every row the location check agrees with sameDevice.
    QCOMPARE(a.sameDeviceLocation(b), same);

    // References of another class never name the same device.
    const TypedRef typed(DeviceInfo(TestTypeInfo::modA(), "1"), QStringLiteral("special"));
    QVERIFY(!a.sameDevice(typed));
}

void tst_DeviceRef::keyAndDisplayName_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("display");
    QTest::newRow("no serial") << ""
                               << "TestDev-A_usb"
                               << "TestDev-A";
    QTest::newRow("serial") << "A12"
                            << "TestDev-A_usb_A12"
                            << "TestDev-A (A12)";
    QTest::newRow("slashes") << "1/2/3"
                             << "TestDev-A_usb_1-2-3"
                             << "TestDev-A (1/2/3)";
}

void tst_DeviceRef::keyAndDisplayName()
{
    QFETCH(QString, serial);
    QFETCH(QString, key);
    QFETCH(QString, display);
    // Built without a serial, so the "no serial" row tests the key with nothing appended.
    DeviceRef ref(DeviceInfo(TestTypeInfo::modA()), DeviceInterfaces::usb());
    ref.setSerial(serial);
    // The key is modification_interface, then _serial when there is one. Slashes in the serial
    // become dashes in the key but stay in the display name.
    QCOMPARE(ref.key(), key);
    QCOMPARE(ref.displayName(), display);
}

void tst_DeviceRef::parentChainRoundTrip()
{
    const DeviceRef server(DeviceInfo(OtherTypeInfo::instance(), ""), DeviceInterfaces::local());
    const DeviceRef crate(DeviceInfo(TestTypeInfo::modB(), "C1"), DeviceInterfaces::ethernet(), {},
                          &server);
    const DeviceRef module(DeviceInfo(TestTypeInfo::modA(), "M1"), DeviceInterfaces::vkmModule(),
                           {}, &crate);
    QJsonObject saved;
    // The save nests each parent's object inside its child's, three levels deep here.
    module.save(saved);

    // The owner rebuilds the chain from the top, level by level.
    const QJsonObject crateObj = DeviceRef::loadParentRef(saved);
    const QJsonObject serverObj = DeviceRef::loadParentRef(crateObj);
    QVERIFY(DeviceRef::loadParentRef(serverObj).isEmpty());
    // Every loaded reference starts with the wrong modification and an unknown interface, so the
    // checks below prove that load overwrites both.
    DeviceRef loadedServer(DeviceInfo(OtherTypeInfo::instance()), DeviceInterfaces::unknown());
    loadedServer.load(serverObj);
    DeviceRef loadedCrate(DeviceInfo(TestTypeInfo::modA()), DeviceInterfaces::unknown());
    loadedCrate.load(crateObj);
    loadedCrate.setParentRef(loadedServer);
    DeviceRef loadedModule(DeviceInfo(TestTypeInfo::modB()), DeviceInterfaces::unknown());
    loadedModule.load(saved);
    loadedModule.setParentRef(loadedCrate);

    QVERIFY(loadedModule.sameDevice(module));
    QCOMPARE(loadedModule.iface(), DeviceInterfaces::vkmModule());
    QCOMPARE(loadedModule.devInfo().type(), &TestTypeInfo::modA());
    QCOMPARE(loadedModule.parentRef()->devInfo().serial(), QStringLiteral("C1"));
    QCOMPARE(loadedModule.parentRef()->parentRef()->iface(), DeviceInterfaces::local());
    QJsonObject again;
    loadedModule.save(again);
    // Re-saving the rebuilt chain reproduces the original exactly, so the round trip loses
    // nothing.
    QCOMPARE(again, saved);

    // Copies own their chains.
    std::unique_ptr<DeviceRef> copy(module.clone());
    // Distinct parent pointers show that clone deep-copies the chain instead of sharing it.
    QVERIFY(copy->parentRef() != module.parentRef());
    QVERIFY(copy->sameDevice(module));
    // The argument lives inside the chain being replaced. The test expects the server level to end
    // up as the direct parent anyway.
    loadedModule.setParentRef(*loadedModule.parentRef()->parentRef());
    QCOMPARE(loadedModule.parentRef()->iface(), DeviceInterfaces::local());
    loadedModule.clearParentRef();
    // Clearing leaves no parent at all.
    QCOMPARE(loadedModule.parentRef(), nullptr);
}

void tst_DeviceRef::saveKeepsUnrelatedKeys()
{
    const DeviceRef ref(DeviceInfo(TestTypeInfo::modA(), "7"), DeviceInterfaces::usb());
    // Seeds keys that save either must keep (Note, DevInfo.Extra), must overwrite (DevInfo.Serial)
    // or must drop (Parent).
    QJsonObject obj{{"Note", "mine"},
                    {"DevInfo", QJsonObject{{"Extra", true}, {"Serial", "old"}}},
                    {"Parent", QJsonObject{{"RefType", "default"}}}};
    ref.save(obj);
    QCOMPARE(obj.value("Note").toString(), QStringLiteral("mine"));
    // A plain DeviceRef writes its type id "default" at the top level, the same value
    // loadRefTypeID falls back to.
    QCOMPARE(obj.value("RefType").toString(), QStringLiteral("default"));
    QCOMPARE(obj.value("DevIface").toString(), QStringLiteral("usb"));
    // The -1 fallback makes a missing key fail the test instead of reading as 0.
    QCOMPARE(obj.value("Flags").toInt(-1), 0);
    QCOMPARE(
        obj.value("DevInfo").toObject(),
        (QJsonObject{{"Extra", true}, {"Serial", "7"}, {"Type", "TestDev"}, {"Mod", "TestDev-A"}}));
    // A parent left from an earlier save would be rebuilt as this reference's parent.
    QVERIFY(!obj.contains("Parent"));
}

void tst_DeviceRef::hostileReference()
{
    DeviceRef ref(DeviceInfo(TestTypeInfo::modB(), "5"), DeviceInterfaces::usb());
    // Every value has the wrong JSON type: interface, flags and serial reset, but the type
    // description is kept.
    ref.load(QJsonObject{{"DevIface", 12}, {"Flags", "x"}, {"DevInfo", QJsonArray{1}}});
    QCOMPARE(ref.iface(), DeviceInterfaces::unknown());
    QCOMPARE(static_cast<int>(ref.flags()), 0);
    QCOMPARE(ref.devInfo().type(), &TestTypeInfo::modB());
    QCOMPARE(ref.devInfo().serial(), QString());

    // A later valid load takes effect in full, so the earlier bad load left the reference usable.
    ref.load(QJsonObject{{"DevIface", "eth"}, {"Flags", 4}});
    QCOMPARE(ref.iface(), DeviceInterfaces::ethernet());
    QCOMPARE(static_cast<int>(ref.flags()), 4);
}

void tst_DeviceRef::staticReaders()
{
    // A missing or non-string RefType falls back to "default".
    QCOMPARE(DeviceRef::loadRefTypeID(QJsonObject()), QStringLiteral("default"));
    QCOMPARE(DeviceRef::loadRefTypeID(QJsonObject{{"RefType", 3}}), QStringLiteral("default"));
    QCOMPARE(DeviceRef::loadRefTypeID(QJsonObject{{"RefType", "vkmmodule"}}),
             QStringLiteral("vkmmodule"));

    QJsonObject obj{{"DevInfo", QJsonObject{{"Keep", 1}}}};
    // Merges into the existing DevInfo object, keeping "Keep".
    DeviceRef::saveBaseInfo(obj, "T", "T-1", "S");
    QCOMPARE(obj.value("DevInfo").toObject(),
             (QJsonObject{{"Keep", 1}, {"Type", "T"}, {"Mod", "T-1"}, {"Serial", "S"}}));
    QCOMPARE(DeviceRef::loadDeviceModification(obj), QStringLiteral("T-1"));
    // Reads DevInfo.Mod and returns an empty string when it is absent.
    QCOMPARE(DeviceRef::loadDeviceModification(QJsonObject()), QString());
}

void tst_DeviceRef::resolverFilters()
{
    ListResolver resolver;
    auto other = QSharedPointer<TestDevice>::create(QStringLiteral("o"));
    // A different type name, so the type-name filters can tell this device apart.
    other->setDeviceInfo(DeviceInfo(OtherTypeInfo::instance(), QStringLiteral("o")));
    resolver.devices = {QSharedPointer<TestDevice>::create(QStringLiteral("a")), nullptr, other,
                        QSharedPointer<TestDevice>::create(QStringLiteral("b"))};

    // An empty reference list means no filtering, so even the null entry comes back.
    QCOMPARE(serials(resolver.getDevList(QList<const DeviceRef *>())),
             (QStringList{"a", "null", "o", "b"}));
    // Name-list and validator forms drop null entries. An empty name list keeps every type.
    QCOMPARE(serials(resolver.getDevList(QStringList())), (QStringList{"a", "o", "b"}));
    QCOMPARE(serials(resolver.getDevList(QStringList{"TestDev"})), (QStringList{"a", "b"}));
    // Type names are case-sensitive: "testdev" matches nothing and only the OtherDev device
    // passes.
    QCOMPARE(serials(resolver.getDevList(QStringList{"testdev", "OtherDev"})), QStringList{"o"});
    QCOMPARE(serials(resolver.getDevList(Kvaro::DeviceAllPassValidator())),
             (QStringList{"a", "o", "b"}));
    // The filtering forms never recurse.
    for (const auto flags : qAsConst(resolver.seenFlags).mid(1))
        QCOMPARE(static_cast<int>(flags), 0);
}

void tst_DeviceRef::resolverRecursive()
{
    ListResolver root;
    auto p1 = QSharedPointer<ParentDevice>::create(QStringLiteral("p1"));
    auto p2 = QSharedPointer<ParentDevice>::create(QStringLiteral("p2"));
    p1->children.devices = {QSharedPointer<TestDevice>::create(QStringLiteral("c11")),
                            QSharedPointer<TestDevice>::create(QStringLiteral("c12"))};
    p2->children.devices = {QSharedPointer<TestDevice>::create(QStringLiteral("c21"))};
    // The null entry and the leaf have no child resolver, so only p1 and p2 contribute children.
    root.devices = {p1, nullptr, QSharedPointer<TestDevice>::create(QStringLiteral("leaf")), p2};

    const DeviceRef ref(DeviceInfo(TestTypeInfo::modA()), DeviceInterfaces::unknown());
    const QList<const DeviceRef *> refs{&ref};
    QCOMPARE(serials(root.getDevList(refs)), (QStringList{"p1", "null", "leaf", "p2"}));
    // Children come after the whole top-level list, in parent order, with the null entry kept in
    // place.
    QCOMPARE(serials(root.getDevList(refs, DevicesResolver::ResolveFlag::Recursive)),
             (QStringList{"p1", "null", "leaf", "p2", "c11", "c12", "c21"}));
    // The Recursive flag is passed down to the child resolver.
    QCOMPARE(p1->children.seenFlags.last(),
             DevicesResolver::ResolveFlags(DevicesResolver::ResolveFlag::Recursive));
}

// Runs the tests without a GUI application object. The moc include is needed because Q_OBJECT
// classes are declared in this source file.
QTEST_GUILESS_MAIN(tst_DeviceRef)
#include "tst_deviceref.moc"
