// Crate enumeration and crate records through the crate API, against a real vkmd.

#include "platform/vkmapi/vkmapi.h"
#include "tests/support/ScopedVkm.h"
#include "tests/support/VkmdProcess.h"

#include <QtTest>

#include <cstring>

namespace {
// Three crates: a ready N16 with the loop-back module in slot 4 and an unsimulated module in
// slot 7, a ready N2 on USB, and a B16 that is not ready (state 1).
VkmdConfig serverConfig(const std::string &version)
{
    // Only CRA001 gets versionTexts, and crateRecords reads its firmware, board, bootloader and
    // FPGA texts back. The 0x4242 module in slot 7 shows up in moduleStatistics as UNSIMULATED.
    VkmdConfig cfg;
    cfg.version(version)
        .crate("CRA001")
        .versionTexts()
        .slot(4, VkmdConfig::kLoopback)
        .slot(7, 0x4242);
    // CRB002 has its loop-back in slot 2, so the enumeration sees its slot 4 as empty. The USB
    // rows of lookupErrors find this crate but not CRA001.
    cfg.crate("CRB002", "VKM-N2", "usb").slot(2, VkmdConfig::kLoopback);
    // With state 1, VKM_Open on CRC003 fails with VKM_ERR_CRATE_STATE. Its serial still
    // enumerates, and its statistics still answer, reporting a B16 crate.
    cfg.crate("CRC003", "10").set("state", 1);
    return cfg;
}
} // namespace

// Every test starts its own VkmdProcess from serverConfig. Each data row therefore gets a server
// of the version it names, and no server state carries over between cases.
class tst_VkmapiEnum : public QObject
{
    Q_OBJECT

private slots:
    void enumeration_data();
    void enumeration();
    void crateRecords();
    void moduleStatistics_data();
    void moduleStatistics();
    void lookupErrors_data();
    void lookupErrors();
};

void tst_VkmapiEnum::enumeration_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<uint>("expected");
    QTest::newRow("2.x: extended enumeration") << "2.1.0.0" << 0x02010000u;
    QTest::newRow("1.x: per-crate connections") << "1.5.0.3" << 0x01050003u;
}

// Each server version is enumerated the way the library does it: 2.x with VKM_GetCratesEx over
// the server connection, 1.x with VKM_GetCrates and a crate connection per serial.
void tst_VkmapiEnum::enumeration()
{
    QFETCH(QString, version);
    QFETCH(uint, expected);
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start(serverConfig(version.toStdString())), qPrintable(vkmd.errorString()));

    ScopedVkm svc;
    // VKM_IsOpened answers 0 for an open record and VKM_ERR_NOT_OPENED otherwise, as checked again
    // at the end of the per-crate loop.
    QCOMPARE(VKM_OpenSvcControl(svc.get(), VkmdProcess::addr(), vkmd.port()), 0);
    QCOMPARE(VKM_IsOpened(svc.get()), 0);
    uint32_t v = 0;
    QCOMPARE(VKM_GetServerVersion(svc.get(), &v), 0);
    QCOMPARE(v, expected);

    char serials[VKM_MAX_CRATES][VKM_SERIAL_SIZE];
    // Filling with 'x' means the rows past the three serials only pass the check below if
    // VKM_GetCrates clears them itself.
    std::memset(serials, 'x', sizeof serials);
    QCOMPARE(VKM_GetCrates(svc.get(), serials), 0);
    QCOMPARE(QByteArray(serials[0]), QByteArray("CRA001"));
    QCOMPARE(QByteArray(serials[1]), QByteArray("CRB002"));
    QCOMPARE(QByteArray(serials[2]), QByteArray("CRC003"));
    for (int i = 3; i < VKM_MAX_CRATES; ++i)
        QCOMPARE(serials[i][0], '\0');

    if (expected >= 0x02000000u) {
        uint32_t found = 0;
        // With no places and null buffers the call only counts: found becomes 3 and nothing is
        // written.
        QCOMPARE(VKM_GetCratesEx(svc.get(), 0, 0, &found, nullptr, nullptr, nullptr), 0);
        QCOMPARE(found, 3u);
        char exSerials[2][VKM_SERIAL_SIZE];
        TVKM_CRATE_INFO infos[2];
        uint32_t returned = 0;
        // Fewer places than crates: the first two, and the total still counts all.
        QCOMPARE(VKM_GetCratesEx(svc.get(), 2, 0, &found, &returned, exSerials, infos), 0);
        QCOMPARE(found, 3u);
        QCOMPARE(returned, 2u);
        QCOMPARE(QByteArray(exSerials[1]), QByteArray("CRB002"));
        // infos follows the order of exSerials, so index 0 is CRA001 and index 1 is CRB002.
        QCOMPARE(int(infos[0].crate_type), int(VKM_CRATE_TYPE_N16));
        QCOMPARE(int(infos[0].iface), int(VKM_IFACE_ETHERNET));
        QCOMPARE(int(infos[1].crate_type), int(VKM_CRATE_TYPE_N2));
        QCOMPARE(int(infos[1].iface), int(VKM_IFACE_USB));
    } else {
        // The older server offers no extended queries: the library must take the old path.
        uint32_t found = 0;
        QCOMPARE(VKM_GetCratesEx(svc.get(), 0, 0, &found, nullptr, nullptr, nullptr),
                 VKM_ERR_NOT_SUPPORTED);
        TVKM_CRATE_STATISTIC stat;
        QCOMPARE(VKM_GetCrateStatistic(svc.get(), 0, "CRA001", &stat, sizeof stat),
                 VKM_ERR_NOT_SUPPORTED);
    }

    // Per-crate connections, prepared as the old enumeration does: VKM_Init, then serial and
    // channel 0, with the address and port of this server.
    struct Expect
    {
        const char *serial;
        int status;
        int type;
        int iface;
        // This is the module id of slot 4, read from ids[3] because the array is zero-based.
        // 0x1001 is the id that moduleStatistics expects for the loop-back.
        uint16_t slot4;
    } crates[] = {{"CRA001", 0, VKM_CRATE_TYPE_N16, VKM_IFACE_ETHERNET, 0x1001},
                  {"CRB002", 0, VKM_CRATE_TYPE_N2, VKM_IFACE_USB, VKM_MODULE_ID_EMPTY},
                  {"CRC003", VKM_ERR_CRATE_STATE, 0, 0, 0}};
    for (const Expect &e : crates) {
        ScopedVkm crate;
        // Only port, serial and channel are set here. The address stays at the value the record
        // was initialized with.
        crate->port = vkmd.port();
        qstrncpy(crate->serial, e.serial, sizeof crate->serial);
        crate->channel = 0;
        QCOMPARE(VKM_Open(crate.get()), e.status);
        // CRC003 stops here, since its open was refused and there is no connection to query.
        if (e.status != 0)
            continue;
        TVKM_CRATE_INFO info;
        QCOMPARE(VKM_GetCrateInfo(crate.get(), &info), 0);
        QCOMPARE(int(info.crate_type), e.type);
        QCOMPARE(int(info.iface), e.iface);
        uint16_t ids[VKM_SLOT_COUNT];
        QCOMPARE(VKM_GetCrateModules(crate.get(), ids), 0);
        QCOMPARE(ids[3], e.slot4);
        // Index 15 is slot 16, which reads empty on every crate here, including the two-slot N2.
        QCOMPARE(ids[15], uint16_t(VKM_MODULE_ID_EMPTY));
        QCOMPARE(VKM_Close(crate.get()), 0);
        // After VKM_Close the same record reports VKM_ERR_NOT_OPENED, which shows the close ended
        // the connection.
        QCOMPARE(VKM_IsOpened(crate.get()), VKM_ERR_NOT_OPENED);
    }
}

void tst_VkmapiEnum::crateRecords()
{
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start(serverConfig("2.0.0.0")), qPrintable(vkmd.errorString()));
    ScopedVkm svc;
    QCOMPARE(VKM_OpenSvcControl(svc.get(), VkmdProcess::addr(), vkmd.port()), 0);

    TVKM_CRATE_DESCR descr;
    // The 0x55 fill exposes any byte the call leaves untouched. reserved[23] reading 0 means the
    // record was written up to its 24th reserved byte within the 280 bytes asked for.
    std::memset(&descr, 0x55, sizeof descr);
    QCOMPARE(VKM_GetCrateDescr(svc.get(), VKM_IFACE_ETHERNET, "CRA001", &descr, 280), 0);
    QCOMPARE(QByteArray(descr.serial), QByteArray("CRA001"));
    QCOMPARE(QByteArray(descr.firmware_ver), QByteArray("2.3.1"));
    QCOMPARE(QByteArray(descr.board_rev), QByteArray("B"));
    QCOMPARE(QByteArray(descr.bootloader_ver), QByteArray("1.2.0"));
    QCOMPARE(QByteArray(descr.fpga_ver), QByteArray("4.7"));
    QCOMPARE(int(descr.reserved[23]), 0);

    TVKM_CRATE_STATISTIC stat;
    QCOMPARE(VKM_GetCrateStatistic(svc.get(), VKM_IFACE_ANY, "CRA001", &stat, 416), 0);
    QCOMPARE(int(stat.crate_type), int(VKM_CRATE_TYPE_N16));
    QCOMPARE(int(stat.iface), int(VKM_IFACE_ETHERNET));
    // A ready crate reports state 2, while CRC003 keeps the 1 it was configured with.
    QCOMPARE(int(stat.state), 2);
    QCOMPARE(int(stat.slot_count), 16);
    // module_id is zero-based as well: index 3 is slot 4 with the loop-back, index 6 is slot 7
    // with 0x4242, and index 0 is the empty slot 1.
    QCOMPARE(stat.module_id[3], uint16_t(0x1001));
    QCOMPARE(stat.module_id[6], uint16_t(0x4242));
    QCOMPARE(stat.module_id[0], uint16_t(VKM_MODULE_ID_EMPTY));
    QCOMPARE(stat.flags & 1u, 1u); // the server tells that it simulates

    QCOMPARE(VKM_GetCrateStatistic(svc.get(), VKM_IFACE_ANY, "CRC003", &stat, sizeof stat), 0);
    QCOMPARE(int(stat.state), 1);
    QCOMPARE(int(stat.crate_type), int(VKM_CRATE_TYPE_B16));
    QCOMPARE(VKM_GetCrateStatistic(svc.get(), VKM_IFACE_ANY, "CRB002", &stat, sizeof stat), 0);
    QCOMPARE(int(stat.slot_count), 2);
    // For the N2 with two slots, index 2 is slot 3, past its slot count, and it still reads empty.
    QCOMPARE(stat.module_id[2], uint16_t(VKM_MODULE_ID_EMPTY));

    // A shorter record size gets only that many bytes.
    TVKM_CRATE_STATISTIC part;
    std::memset(&part, 0x77, sizeof part);
    // Four bytes cover crate_type, which arrives intact. state keeps the 0x77 fill, so it lies
    // past those four bytes.
    QCOMPARE(VKM_GetCrateStatistic(svc.get(), VKM_IFACE_ANY, "CRA001", &part, 4), 0);
    QCOMPARE(int(part.crate_type), int(VKM_CRATE_TYPE_N16));
    QCOMPARE(int(part.state), 0x7777);
    // A size of 0 gets no bytes at all and is refused with VKM_ERR_SIZE rather than answered
    // empty.
    QCOMPARE(VKM_GetCrateStatistic(svc.get(), VKM_IFACE_ANY, "CRA001", &part, 0), VKM_ERR_SIZE);
}

void tst_VkmapiEnum::moduleStatistics_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("status");
    QTest::addColumn<uint>("moduleId");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("loop-back") << 4 << 0 << 0x1001u << QByteArray("LOOPBACK");
    QTest::newRow("unsimulated id") << 7 << 0 << 0x4242u << QByteArray("UNSIMULATED");
    // An empty slot answers with status 0, module id 0xFFFF and an empty name. Slots count from 1
    // to 16, so 0 and 17 give VKM_ERR_SLOT.
    QTest::newRow("empty slot") << 1 << 0 << 0xFFFFu << QByteArray();
    QTest::newRow("slot 0") << 0 << int(VKM_ERR_SLOT) << 0u << QByteArray();
    QTest::newRow("slot 17") << 17 << int(VKM_ERR_SLOT) << 0u << QByteArray();
}

void tst_VkmapiEnum::moduleStatistics()
{
    QFETCH(int, slot);
    QFETCH(int, status);
    QFETCH(uint, moduleId);
    QFETCH(QByteArray, name);
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start(serverConfig("2.1.0.0")), qPrintable(vkmd.errorString()));
    ScopedVkm svc;
    QCOMPARE(VKM_OpenSvcControl(svc.get(), VkmdProcess::addr(), vkmd.port()), 0);
    TVKM_MODULE_STATISTIC stat;
    // The record size 328 is passed explicitly, just as crateRecords passes 280 and 416.
    QCOMPARE(VKM_GetModuleStatistic(svc.get(), VKM_IFACE_ANY, "CRA001", uint16_t(slot), &stat, 328),
             status);
    if (status != 0)
        return;
    QCOMPARE(uint(stat.module_id), moduleId);
    QCOMPARE(int(stat.slot), slot);
    QCOMPARE(QByteArray(stat.name), name);
    // Buffer sizes and the held flag are only checked for slots that hold a module: 524288 for
    // sending and 1048576 for receiving.
    if (moduleId != 0xFFFFu) {
        QCOMPARE(stat.send_buf_size, 524288u);
        QCOMPARE(stat.recv_buf_size, 1048576u);
        QCOMPARE(stat.flags & 1u, 0u); // nobody holds the channel
    }
}

void tst_VkmapiEnum::lookupErrors_data()
{
    QTest::addColumn<int>("iface");
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<int>("status");
    // A USB link code finds CRB002 but not CRA001. A 16-character serial and link code 7 are
    // refused as invalid parameters, the same as an empty serial.
    QTest::newRow("unknown serial") << 0 << QByteArray("NOPE") << int(VKM_ERR_CRATE_NOT_FOUND);
    QTest::newRow("other link") << int(VKM_IFACE_USB) << QByteArray("CRA001")
                                << int(VKM_ERR_CRATE_NOT_FOUND);
    QTest::newRow("right link") << int(VKM_IFACE_USB) << QByteArray("CRB002") << 0;
    QTest::newRow("empty serial") << 0 << QByteArray("") << int(VKM_ERR_INVALID_PARAM);
    QTest::newRow("serial too long")
        << 0 << QByteArray("0123456789ABCDEF") << int(VKM_ERR_INVALID_PARAM);
    QTest::newRow("bad link code") << 7 << QByteArray("CRA001") << int(VKM_ERR_INVALID_PARAM);
}

// The same lookup rules for a description query and for opening a crate connection.
void tst_VkmapiEnum::lookupErrors()
{
    QFETCH(int, iface);
    QFETCH(QByteArray, serial);
    QFETCH(int, status);
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start(serverConfig("2.1.0.0")), qPrintable(vkmd.errorString()));
    ScopedVkm svc;
    QCOMPARE(VKM_OpenSvcControl(svc.get(), VkmdProcess::addr(), vkmd.port()), 0);
    TVKM_CRATE_DESCR descr;
    // Both the description on the server connection and the open on a fresh record must give the
    // row's status.
    QCOMPARE(VKM_GetCrateDescr(svc.get(), uint8_t(iface), serial.constData(), &descr, sizeof descr),
             status);
    ScopedVkm crate;
    QCOMPARE(VKM_OpenCrate(crate.get(), VkmdProcess::addr(), vkmd.port(), uint8_t(iface),
                           serial.constData()),
             status);
    // The server connection survives every refused query.
    uint32_t v = 0;
    QCOMPARE(VKM_GetServerVersion(svc.get(), &v), 0);
}

QTEST_GUILESS_MAIN(tst_VkmapiEnum)
#include "tst_vkmapi_enum.moc"
