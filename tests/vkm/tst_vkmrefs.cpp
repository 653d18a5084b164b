// References and identities of servers, crates and modules: keys, display names, equality,
// documents, and whether a live object is the one referenced. No server is needed: building the
// objects does not connect.

#include "CrateInfoRecord.h"
#include "TestLoopModule.h"

#include "kvaro/core/DeviceInfo.h"
#include "kvaro/core/DeviceInterface.h"
#include "kvaro/core/DeviceInterfaces.h"
#include "kvaro/vkm/VKMCrate.h"
#include "kvaro/vkm/VKMCrateInfo.h"
#include "kvaro/vkm/VKMCrateRef.h"
#include "kvaro/vkm/VKMCrateTypeInfo.h"
#include "kvaro/vkm/VKMModuleRef.h"
#include "kvaro/vkm/VKMService.h"
#include "kvaro/vkm/VKMServiceInfo.h"
#include "kvaro/vkm/VKMServiceRef.h"
#include "kvaro/vkm/VKMServiceTypeInfo.h"

#include <QJsonObject>
#include <QtTest>

#include <cstring>
#include <memory>

using namespace Kvaro;

namespace {

// Builds a reference to the server at addr. The custom port is stored even when useCustom is
// false, so rows can show that an unused custom port changes neither key nor equality. The default
// 11111 is the port these tests treat as standard: a local reference with the flag set to 11111
// still counts as default.
VKMServiceRef svcRef(quint32 addr, bool useCustom = false, quint16 port = 11111)
{
    VKMServiceRef ref(addr);
    ref.setCustomTcpPort(port);
    ref.setUseCustomTcpPort(useCustom);
    return ref;
}

constexpr quint32 local = 0x7F000001u;
constexpr quint32 remote = 0x0A000005u; // 10.0.0.5

} // namespace

// Each slot ending in _data fills rows for the slot of the same name, which reads them with QFETCH
// or checks a returned value against a column with QTEST.
class tst_VkmRefs : public QObject
{
    Q_OBJECT

private slots:
    void serviceRefNames_data();
    void serviceRefNames();
    void serviceRefEquality_data();
    void serviceRefEquality();
    void serviceRefDocument();
    void serviceRefHostileDocument_data();
    void serviceRefHostileDocument();
    void serviceRefMatchesService();
    void serviceVersion_data();
    void serviceVersion();
    void crateTypes_data();
    void crateTypes();
    void crateInfoFromRecords();
    void crateRefKeyAndMatch();
    void moduleRef();
};

// Keys are "vkmd_ip_", the address as eight lower-case hex digits, then the port in use in
// decimal: 0xC0A80114 on 65535 gives vkmd_ip_c0a80114_65535. The port in use is the custom one
// only when the flag is set, so the "custom port unused" row keys on 11111. A local server on
// 11111 shows "(local)" and is default even with the flag set. A remote server shows its port
// whenever the flag is set, even on 11111. Interface is "unk" for local, "eth" otherwise.
void tst_VkmRefs::serviceRefNames_data()
{
    QTest::addColumn<quint32>("addr");
    QTest::addColumn<bool>("useCustom");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("isDefault");
    QTest::addColumn<QString>("ifaceId");

    QTest::newRow("local standard") << local << false << 11111 << "vkmd Service (local)"
                                    << "vkmd_ip_7f000001_11111" << true << "unk";
    QTest::newRow("local, flag set to the standard port")
        << local << true << 11111 << "vkmd Service (local)"
        << "vkmd_ip_7f000001_11111" << true << "unk";
    QTest::newRow("local, custom port unused") << local << false << 2000 << "vkmd Service (local)"
                                               << "vkmd_ip_7f000001_11111" << true << "unk";
    QTest::newRow("local, custom port")
        << local << true << 11112 << "vkmd Service (127.0.0.1:11112)"
        << "vkmd_ip_7f000001_11112" << false << "unk";
    QTest::newRow("remote") << remote << false << 11111 << "vkmd Service (10.0.0.5)"
                            << "vkmd_ip_0a000005_11111" << false << "eth";
    QTest::newRow("remote, flag set") << remote << true << 11111 << "vkmd Service (10.0.0.5:11111)"
                                      << "vkmd_ip_0a000005_11111" << false << "eth";
    QTest::newRow("high address") << 0xC0A80114u << true << 65535
                                  << "vkmd Service (192.168.1.20:65535)"
                                  << "vkmd_ip_c0a80114_65535" << false << "eth";
}

void tst_VkmRefs::serviceRefNames()
{
    QFETCH(quint32, addr);
    QFETCH(bool, useCustom);
    QFETCH(int, port);

    // The port column is int so rows can be written as plain literals; it is narrowed to quint16
    // here, and every row fits.
    const VKMServiceRef ref = svcRef(addr, useCustom, quint16(port));
    QTEST(ref.displayName(), "display");
    QTEST(ref.key(), "key");
    QTEST(ref.isDefualt(), "isDefault");
    QTEST(ref.iface().id(), "ifaceId");
    // Locality follows the address alone: the local row on custom port 11112 is still local
    // although not default.
    QCOMPARE(ref.isLocal(), addr == local);
    QCOMPARE(ref.refTypeID(), QStringLiteral("vkmd_ipaddr"));
    QVERIFY(!ref.serialUsed());
    QVERIFY(!ref.isAutoResolved());
    QVERIFY(!ref.checkDevIface());
    QVERIFY(!ref.parentRef());
    // No info has been set, so the version reads 0; serviceRefDocument shows it carried after
    // setInfo.
    QCOMPARE(ref.serviceInfo().version(), 0u);

    // The clone comes back through the DeviceRef base and is owned by the unique_ptr. Key and
    // display name match the source.
    std::unique_ptr<DeviceRef> copy(ref.clone());
    QCOMPARE(copy->key(), ref.key());
    QCOMPARE(copy->displayName(), ref.displayName());
}

// Equality uses the port in use, not the stored fields. A clear flag with 11111 equals a set flag
// with 11111. Two clear flags with stored ports 1000 and 2000 are equal, since neither port is
// used.
void tst_VkmRefs::serviceRefEquality_data()
{
    QTest::addColumn<quint32>("addrA");
    QTest::addColumn<bool>("customA");
    QTest::addColumn<int>("portA");
    QTest::addColumn<quint32>("addrB");
    QTest::addColumn<bool>("customB");
    QTest::addColumn<int>("portB");
    QTest::addColumn<bool>("equal");

    QTest::newRow("flag clear vs standard port set")
        << remote << false << 11111 << remote << true << 11111 << true;
    QTest::newRow("unused custom ports differ")
        << remote << false << 1000 << remote << false << 2000 << true;
    QTest::newRow("other address")
        << remote << false << 11111 << 0x0A000006u << false << 11111 << false;
    QTest::newRow("other port") << local << true << 11112 << local << false << 11111 << false;
    QTest::newRow("same custom port") << local << true << 11112 << local << true << 11112 << true;
}

void tst_VkmRefs::serviceRefEquality()
{
    QFETCH(quint32, addrA);
    QFETCH(bool, customA);
    QFETCH(int, portA);
    QFETCH(quint32, addrB);
    QFETCH(bool, customB);
    QFETCH(int, portB);
    QFETCH(bool, equal);

    const VKMServiceRef a = svcRef(addrA, customA, quint16(portA));
    const VKMServiceRef b = svcRef(addrB, customB, quint16(portB));
    // Both operators and sameDevice in both directions are checked, so each row also checks that
    // the comparison is symmetric.
    QCOMPARE(a == b, equal);
    QCOMPARE(a != b, !equal);
    QCOMPARE(a.sameDevice(b), equal);
    QCOMPARE(b.sameDevice(a), equal);

    // A plain reference of the same identity is another kind of reference.
    const DeviceRef plain(a.devInfo(), a.iface());
    QVERIFY(!a.sameDevice(plain));
}

void tst_VkmRefs::serviceRefDocument()
{
    VKMServiceRef ref = svcRef(0xC0A80114u, true, 2222);
    ref.setInfo(VKMServiceInfo(0x02010003));
    // The pre-filled key shows save adds its fields to the object without clearing what is already
    // there.
    QJsonObject obj{{QStringLiteral("Unrelated"), 7}};
    ref.save(obj);

    QCOMPARE(obj.value(QStringLiteral("IPv4Addr")).toString(), QStringLiteral("192.168.1.20"));
    QCOMPARE(obj.value(QStringLiteral("CustomTcpPort")).toInt(), 2222);
    QCOMPARE(obj.value(QStringLiteral("UseCustomTcpPort")).toBool(), true);
    QCOMPARE(obj.value(QStringLiteral("RefType")).toString(), QStringLiteral("vkmd_ipaddr"));
    QCOMPARE(obj.value(QStringLiteral("DevInfo")).toObject().value(QStringLiteral("Version")),
             QJsonValue(QStringLiteral("2.1.0.3")));
    QCOMPARE(obj.value(QStringLiteral("Unrelated")).toInt(), 7);

    VKMServiceRef loaded;
    loaded.load(obj);
    QVERIFY(loaded == ref);
    QVERIFY(loaded.sameDevice(ref));
    QCOMPARE(loaded.key(), ref.key());
    QCOMPARE(loaded.useCustomTcpPort(), true);
    QCOMPARE(loaded.iface().id(), QStringLiteral("eth"));
    QCOMPARE(loaded.serviceInfo().version(), 0x02010003u);
}

// Expected address, port and flag after loading each document over a reference preset to
// 0x01020304, port 4444, flag set. Fields are read one by one. An address that is missing, not
// text, a host name or IPv6 falls back to local. A port above 65535 or below 0 falls back to
// 11111. A flag that is not a boolean reads as false. A valid port and flag are kept even when the
// address is bad.
void tst_VkmRefs::serviceRefHostileDocument_data()
{
    QTest::addColumn<QJsonObject>("doc");
    QTest::addColumn<quint32>("addr");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("useCustom");

    QTest::newRow("empty") << QJsonObject() << local << 11111 << false;
    QTest::newRow("address of another type")
        << QJsonObject{{"IPv4Addr", 5}, {"CustomTcpPort", 2000}, {"UseCustomTcpPort", true}}
        << local << 2000 << true;
    QTest::newRow("no address text")
        << QJsonObject{{"IPv4Addr", "crate-server"}} << local << 11111 << false;
    QTest::newRow("IPv6 address") << QJsonObject{{"IPv4Addr", "::1"}} << local << 11111 << false;
    QTest::newRow("port out of range") << QJsonObject{{"IPv4Addr", "10.0.0.5"},
                                                      {"CustomTcpPort", 70000},
                                                      {"UseCustomTcpPort", true}}
                                       << remote << 11111 << true;
    QTest::newRow("negative port, flag as text")
        << QJsonObject{{"IPv4Addr", "10.0.0.5"}, {"CustomTcpPort", -1}, {"UseCustomTcpPort", "yes"}}
        << remote << 11111 << false;
}

void tst_VkmRefs::serviceRefHostileDocument()
{
    QFETCH(QJsonObject, doc);
    QFETCH(quint32, addr);
    QFETCH(int, port);
    QFETCH(bool, useCustom);

    // Starting from values no row expects shows load replaces every field, even one whose key is
    // missing or bad, instead of keeping the old value.
    VKMServiceRef ref = svcRef(0x01020304u, true, 4444);
    ref.load(doc);
    QCOMPARE(ref.ipv4Addr(), addr);
    QCOMPARE(int(ref.customTcpPort()), port);
    QCOMPARE(ref.useCustomTcpPort(), useCustom);
    // The interface follows the loaded address, not the preset one.
    QCOMPARE(ref.iface().id(), addr == local ? QStringLiteral("unk") : QStringLiteral("eth"));
}

// checkDevice answers 1 when the reference names the given live object and 0 otherwise. A service
// built from a reference is not opened, so no server is needed.
void tst_VkmRefs::serviceRefMatchesService()
{
    VKMService service(svcRef(remote, true, 2000));
    QCOMPARE(service.iface().id(), QStringLiteral("eth"));
    QVERIFY(!service.isOpened());
    QCOMPARE(service.name(), QStringLiteral("vkmd"));

    QCOMPARE(svcRef(remote, true, 2000).checkDevice(service), 1);
    // A clear flag means port 11111, which differs from the service's 2000, so it does not match
    // even at the same address.
    QCOMPARE(svcRef(remote, false).checkDevice(service), 0);
    QCOMPARE(svcRef(local, true, 2000).checkDevice(service), 0);

    // The service rebuilds its reference with the custom port it uses, so the key ends in 2000 and
    // the reference matches the service.
    std::unique_ptr<DeviceRef> created(service.createRef());
    QCOMPARE(created->checkDevice(service), 1);
    QCOMPARE(created->key(), QStringLiteral("vkmd_ip_0a000005_2000"));

    // The local server on the standard port is reached as the local interface.
    VKMService localService(VKMServiceRef{});
    QCOMPARE(localService.iface().id(), QStringLiteral("local"));
    // The default reference matches only the local service, not the remote one on port 2000.
    QCOMPARE(VKMServiceRef().checkDevice(localService), 1);
    QCOMPARE(VKMServiceRef().checkDevice(service), 0);
}

// Only text of exactly four dot-separated numbers is taken. Each part is cut to its low 8 bits:
// 300 is 0x12C, kept as 0x2C, giving 0x2C010203. Any other count, non-numeric parts or a
// non-string leaves the version loaded before.
void tst_VkmRefs::serviceVersion_data()
{
    QTest::addColumn<QJsonValue>("text");
    QTest::addColumn<quint32>("version");

    // The version the info holds before load; every rejected row expects it unchanged.
    const quint32 before = 0x01020304;
    QTest::newRow("four parts") << QJsonValue("2.1.0.3") << 0x02010003u;
    QTest::newRow("two parts") << QJsonValue("2.1") << before;
    QTest::newRow("five parts") << QJsonValue("2.1.0.3.4") << before;
    QTest::newRow("not numbers") << QJsonValue("a.b.c.d") << before;
    QTest::newRow("wide part kept to 8 bits") << QJsonValue("300.1.2.3") << 0x2C010203u;
    QTest::newRow("not a string") << QJsonValue(2) << before;
}

void tst_VkmRefs::serviceVersion()
{
    QFETCH(QJsonValue, text);

    VKMServiceInfo info(0x01020304);
    QCOMPARE(info.versionStr(), QStringLiteral("1.2.3.4"));
    QJsonObject doc;
    info.save(doc);
    QCOMPARE(doc.value(QStringLiteral("Version")).toString(), QStringLiteral("1.2.3.4"));
    QCOMPARE(doc.value(QStringLiteral("Type")).toString(), QStringLiteral("vkmd"));

    // Only Version is replaced, so the Type key written by save stays in the document that is
    // loaded.
    doc.insert(QStringLiteral("Version"), text);
    info.load(doc);
    QTEST(info.version(), "version");

    std::unique_ptr<DeviceInfo> copy(info.clone());
    // The cast relies on the clone having the same dynamic type as the VKMServiceInfo it came
    // from.
    QCOMPARE(static_cast<VKMServiceInfo &>(*copy).version(), info.version());
    // A default-constructed info has no version text, unlike one built from a number.
    QCOMPARE(VKMServiceInfo().versionStr(), QString());
    // The service type allows up to INT_MAX child devices.
    QCOMPARE(VKMServiceTypeInfo::defaultInfo().maxChildDevicesCount(), 2147483647);
}

// Code to type name, slot count and sync support. A code outside the seven known ones, 0 included,
// maps to "Unknown" with 16 slots and sync support.
void tst_VkmRefs::crateTypes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("slotCount");
    QTest::addColumn<bool>("sync");

    QTest::newRow("N16") << 30 << "VKM-N16" << 16 << true;
    QTest::newRow("N2") << 31 << "VKM-N2" << 2 << true;
    QTest::newRow("PN1") << 41 << "VKM-PN1" << 1 << true;
    QTest::newRow("P1") << 40 << "VKM-P1" << 1 << true;
    QTest::newRow("B16") << 10 << "VKM-B16" << 16 << false;
    QTest::newRow("B1") << 21 << "VKM-B1" << 1 << false;
    QTest::newRow("K15") << 32 << "VKM-K15" << 16 << true;
    QTest::newRow("unknown code") << 99 << "Unknown" << 16 << true;
    QTest::newRow("code 0") << 0 << "Unknown" << 16 << true;
}

void tst_VkmRefs::crateTypes()
{
    QFETCH(int, code);
    QFETCH(bool, sync);

    // typeInfo returns a reference to a shared entry. The same text serves as type name and
    // modification name, and every type offers two sync mark generator types.
    const VKMCrateTypeInfo &type = VKMCrateTypeInfo::typeInfo(code);
    QTEST(type.deviceTypeName(), "name");
    QTEST(type.deviceModificationName(), "name");
    QTEST(type.maxChildDevicesCount(), "slotCount");
    QCOMPARE(type.syncMarkGen() != nullptr, sync);
    QCOMPARE(type.syncMarkGenTypes().size(), 2);

    // A crate of that type sizes its slots by it and reports its sync support.
    VKMCrate crate(VKMServiceRef(), QStringLiteral("C1"), crateInfoRec(uint8_t(code), 2));
    QTEST(crate.slotCount(), "slotCount");
    QCOMPARE(crate.devspecInfo().supportSync(), sync);
    QCOMPARE(crate.iface().id(), QStringLiteral("eth"));
    QVERIFY(crate.moduleList().isEmpty());

    // types() lists the seven known types in a fixed order that is not sorted by code. The unknown
    // type is not among them, and each modification list has the same seven.
    QList<int> codes;
    for (const VKMCrateTypeInfo *t : VKMCrateTypeInfo::types())
        codes << t->typeCode();
    QCOMPARE(codes, (QList<int>{30, 31, 41, 40, 10, 21, 32}));
    QCOMPARE(type.modificationList().size(), 7);
}

void tst_VkmRefs::crateInfoFromRecords()
{
    TVKM_CRATE_DESCR descr{};
    TVKM_CRATE_STATISTIC stat{};
    // The crate type comes from the statistic record, not the descriptor: 31 gives VKM-N2.
    stat.crate_type = 31;
    // A server that leaves out the terminating NUL must not make us read past the field.
    std::memset(descr.serial, 'S', sizeof descr.serial);
    qstrncpy(descr.firmware_ver, "2.3.1", sizeof descr.firmware_ver);
    qstrncpy(descr.fpga_ver, "4.7", sizeof descr.fpga_ver);
    qstrncpy(descr.bootloader_ver, "1.2", sizeof descr.bootloader_ver);
    qstrncpy(descr.board_rev, "B", sizeof descr.board_rev);

    const VKMCrateInfo info(descr, stat);
    QCOMPARE(info.serial(), QString(32, QLatin1Char('S')));
    QCOMPARE(info.type()->deviceTypeName(), QStringLiteral("VKM-N2"));
    QCOMPARE(info.firmwareVer(), QStringLiteral("2.3.1"));
    QCOMPARE(info.fpgaVer(), QStringLiteral("4.7"));
    QCOMPARE(info.bootldrVer(), QStringLiteral("1.2"));
    QCOMPARE(info.boardRev(), QStringLiteral("B"));

    // The reload starts from the default type and an empty serial, so each compared field must
    // come from the document. Types are compared as pointers, so load must resolve to the same
    // shared entry.
    QJsonObject doc;
    info.save(doc);
    QCOMPARE(doc.value(QStringLiteral("FirmwareVer")).toString(), QStringLiteral("2.3.1"));
    QCOMPARE(doc.value(QStringLiteral("BootldrVer")).toString(), QStringLiteral("1.2"));
    VKMCrateInfo loaded(VKMCrateTypeInfo::defaultInfo(), QString());
    loaded.load(doc);
    QCOMPARE(loaded.type(), info.type());
    QCOMPARE(loaded.fpgaVer(), info.fpgaVer());
    QCOMPARE(loaded.boardRev(), info.boardRev());
    QCOMPARE(loaded.serial(), info.serial());
}

// A crate key is the service key, the type name, the interface id and the serial, joined with '_'.
// The '/' in the serial becomes '-': N16/7 gives N16-7. With no service reference, the key drops
// the service part.
void tst_VkmRefs::crateRefKeyAndMatch()
{
    const VKMServiceRef svc;
    const VKMCrateInfo info(VKMCrateTypeInfo::typeInfoN16(), QStringLiteral("N16/7"));
    VKMCrateRef ref(info, DeviceInterfaces::usb(), &svc);
    QCOMPARE(ref.key(), QStringLiteral("vkmd_ip_7f000001_11111_VKM-N16_usb_N16-7"));
    QVERIFY(ref.serviceRef());
    QVERIFY(*ref.serviceRef() == svc);
    ref.clearServiceRef();
    QVERIFY(!ref.serviceRef());
    QCOMPARE(ref.key(), QStringLiteral("VKM-N16_usb_N16-7"));
    ref.setServiceRef(svcRef(remote));
    QCOMPARE(ref.key(), QStringLiteral("vkmd_ip_0a000005_11111_VKM-N16_usb_N16-7"));

    // The link is not compared: a crate found over Ethernet is the one named over USB.
    VKMCrate crate(VKMServiceRef(), QStringLiteral("N16/7"), crateInfoRec(30, 2));
    // A crate matches on type and serial. The serial "X" and the type N2 each fail the match.
    QCOMPARE(ref.checkDevice(crate), 1);
    const VKMCrateRef other(VKMCrateInfo(VKMCrateTypeInfo::typeInfoN16(), QStringLiteral("X")),
                            DeviceInterfaces::ethernet());
    QCOMPARE(other.checkDevice(crate), 0);
    const VKMCrateRef otherType(
        VKMCrateInfo(VKMCrateTypeInfo::typeInfoN2(), QStringLiteral("N16/7")),
        DeviceInterfaces::ethernet());
    QCOMPARE(otherType.checkDevice(crate), 0);

    std::unique_ptr<DeviceRef> created(crate.createRef());
    QCOMPARE(created->key(), QStringLiteral("vkmd_ip_7f000001_11111_VKM-N16_eth_N16-7"));
    // sameDevice also compares service references: while ref points at the remote server it
    // differs. Once it points at the default server it matches, although the interfaces (usb vs
    // eth) differ.
    QVERIFY(created->sameDevice(ref) == false); // other server
    ref.setServiceRef(VKMServiceRef());
    QVERIFY(created->sameDevice(ref));
    std::unique_ptr<DeviceRef> copy(ref.clone());
    QCOMPARE(copy->key(), ref.key());
}

// Modules are built in crate slots. The slot is one-based and parentPos zero-based: slot 5 gives
// 4. The display pads the slot to two characters. The key extends the crate key with the slot and
// module name.
void tst_VkmRefs::moduleRef()
{
    VKMCrate crate(VKMServiceRef(), QStringLiteral("N16A"), crateInfoRec(30, 2));
    VKMCrate otherCrate(VKMServiceRef(), QStringLiteral("N16B"), crateInfoRec(30, 2));
    TestLoopModule module(&crate, 5);
    TestLoopModule moduleSlot6(&crate, 6);
    TestLoopModule moduleOtherCrate(&otherCrate, 5);

    std::unique_ptr<DeviceRef> created(module.createRef());
    auto *ref = dynamic_cast<VKMModuleRef *>(created.get());
    QVERIFY(ref);
    QCOMPARE(ref->slot(), 5);
    QCOMPARE(ref->parentPos(), 4);
    QCOMPARE(ref->refTypeID(), QStringLiteral("vkmmodule"));
    QCOMPARE(ref->iface().id(), QStringLiteral("vkmmod"));
    QVERIFY(!ref->serialUsed());
    QCOMPARE(ref->displayName(), QStringLiteral("Slot  5: LOOPBACK"));
    QCOMPARE(ref->key(), QStringLiteral("vkmd_ip_7f000001_11111_VKM-N16_eth_N16A_Slot5_LOOPBACK"));
    QCOMPARE(module.location(), QStringLiteral("Slot 5"));

    // A module reference matches only the module in the same slot of the same crate; the crate
    // itself does not match it.
    QCOMPARE(ref->checkDevice(module), 1);
    QCOMPARE(ref->checkDevice(moduleSlot6), 0);
    QCOMPARE(ref->checkDevice(moduleOtherCrate), 0);
    QCOMPARE(ref->checkDevice(crate), 0);

    QJsonObject doc;
    ref->save(doc);
    QCOMPARE(doc.value(QStringLiteral("Slot")).toInt(), 5);
    // loadSlot reads the slot straight from the document without building a reference.
    QCOMPARE(VKMModuleRef::loadSlot(doc), 5);
    const VKMCrateRef crateRef(crate.devInfo(), crate.iface());
    // Built with slot 0 so that the slot 5 seen afterwards can only come from load.
    VKMModuleRef loaded(DeviceInfo(TestLoopTypeInfo::instance()), crateRef, 0);
    loaded.load(doc);
    QCOMPARE(loaded.slot(), 5);
    QVERIFY(loaded.sameDevice(*ref));

    // Another module kind in the same crate slot: the same place, not the same module.
    const VKMModuleRef otherKind(VKMCrateInfo(VKMCrateTypeInfo::typeInfoB1(), QString()),
                                 static_cast<const VKMCrateRef &>(*ref->parentRef()), 5);
    QVERIFY(!otherKind.sameDevice(*ref));
    // sameDeviceLocation compares crate and slot but not the module kind; sameDevice needs both.
    QVERIFY(otherKind.sameDeviceLocation(*ref));
    const VKMModuleRef otherSlot(module.devInfo(),
                                 static_cast<const VKMCrateRef &>(*ref->parentRef()), 6);
    QVERIFY(!otherSlot.sameDevice(*ref));
    QVERIFY(!otherSlot.sameDeviceLocation(*ref));
    std::unique_ptr<DeviceRef> otherCrateRef(moduleOtherCrate.createRef());
    // A module in slot 5 of another crate is not at the same place, and a crate reference is never
    // a module's location.
    QVERIFY(!otherCrateRef->sameDeviceLocation(*ref));
    QVERIFY(!ref->sameDeviceLocation(crateRef));
}

// Runs under QCoreApplication, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(tst_VkmRefs)
#include "tst_vkmrefs.moc"
