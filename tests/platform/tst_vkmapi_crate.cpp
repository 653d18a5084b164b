// Crate operations through the crate API against a real vkmd: configuration, synchronization
// marks (also as stamped into module words) and the module buffer parameters.

#include "platform/vkmapi/vkmapi.h"
#include "tests/support/ScopedVkm.h"
#include "tests/support/VkmdProcess.h"

#include <QtTest>

#include <vector>

namespace {
// CRA001 with the loop-back module in slot 4; CRB016, a crate type without synchronization.
VkmdConfig serverConfig()
{
    VkmdConfig cfg;
    cfg.crate("CRA001").slot(4, VkmdConfig::kLoopback);
    // The no-sync rows of configuration() and markErrors() rely on this crate: they expect
    // VKM_ERR_NO_SYNC from it.
    cfg.crate("CRB016", "VKM-B16");
    return cfg;
}

// Opens a crate connection to the given server on any interface, choosing the crate by serial. It
// returns the API status unchanged so callers can compare it with 0.
int openCrate(ScopedVkm &rec, const VkmdProcess &vkmd, const char *serial)
{
    return VKM_OpenCrate(rec.get(), VkmdProcess::addr(), vkmd.port(), VKM_IFACE_ANY, serial);
}

// Reads a crate's statistics through its own service connection, which ScopedVkm closes on return.
// Each call is therefore a fresh round trip that sees the server's current counts.
TVKM_CRATE_STATISTIC crateStat(const VkmdProcess &vkmd, const char *serial)
{
    ScopedVkm svc;
    // Zero-initialised, so if opening or the query fails every field reads 0. A check that expects
    // a nonzero count then fails as a mismatch, not on garbage.
    TVKM_CRATE_STATISTIC s{};
    if (VKM_OpenSvcControl(svc.get(), VkmdProcess::addr(), vkmd.port()) == 0)
        VKM_GetCrateStatistic(svc.get(), VKM_IFACE_ANY, serial, &s, sizeof s);
    return s;
}
} // namespace

class tst_VkmapiCrate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void configuration_data();
    void configuration();
    void startMarks();
    void secondMarks();
    void markErrors_data();
    void markErrors();
    void marksInModuleWords();
    void bufferParameters_data();
    void bufferParameters();
    void bufferSizesBoundThePipe();

private:
    // Cases that arm marks or change buffer sizes start their own VkmdProcess instead. Their
    // counts then begin at zero, and the defaults that bufferParameters expects are still in
    // force.
    VkmdProcess m_vkmd; // shared by the cases that leave no state behind
};

void tst_VkmapiCrate::initTestCase()
{
    // If this fails, QtTest skips every case, since the shared server is not running.
    QVERIFY2(m_vkmd.start(serverConfig()), qPrintable(m_vkmd.errorString()));
}

void tst_VkmapiCrate::configuration_data()
{
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<int>("dout1");
    QTest::addColumn<int>("dout2");
    QTest::addColumn<int>("enable");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("shownModes");
    QTest::addColumn<QString>("shownOutputs");
    // dout modes and the enable flag go in as given. The server's status text shows the modes
    // separated by a space and the outputs as enabled or disabled.
    QTest::newRow("marks on outputs") << QByteArray("CRA001") << 6 << 7 << 1 << 0 << "6 7"
                                      << "enabled";
    QTest::newRow("constants, off") << QByteArray("CRA001") << 0 << 1 << 0 << 0 << "0 1"
                                    << "disabled";
    // Rejected rows leave both shown strings empty: configuration() returns before it reads them.
    QTest::newRow("mode 3 is no source")
        << QByteArray("CRA001") << 3 << 0 << 1 << int(VKM_ERR_CONFIG) << ""
        << "";
    QTest::newRow("enable 2") << QByteArray("CRA001") << 0 << 0 << 2 << int(VKM_ERR_CONFIG) << ""
                              << "";
    QTest::newRow("crate without sync")
        << QByteArray("CRB016") << 0 << 0 << 0 << int(VKM_ERR_NO_SYNC) << ""
        << "";
}

void tst_VkmapiCrate::configuration()
{
    QFETCH(QByteArray, serial);
    QFETCH(int, dout1);
    QFETCH(int, dout2);
    QFETCH(int, enable);
    QFETCH(int, status);
    QFETCH(QString, shownModes);
    QFETCH(QString, shownOutputs);
    ScopedVkm crate;
    QCOMPARE(openCrate(crate, m_vkmd, serial.constData()), 0);
    TVKM_CRATE_CONFIG cfg{};
    cfg.dout_mode[0] = uint16_t(dout1);
    cfg.dout_mode[1] = uint16_t(dout2);
    cfg.dout_enable = uint16_t(enable);
    // The whole config is judged at once: a bad mode or enable value fails the call with the row's
    // status.
    QCOMPARE(VKM_Config(crate.get(), &cfg), status);
    // A rejected config checks nothing further about server state.
    if (status != 0)
        return;
    const VkmdStatus st = m_vkmd.status();
    QCOMPARE(st.crate(serial, "config.dout_modes"), shownModes);
    QCOMPARE(st.crate(serial, "config.outputs"), shownOutputs);
    const TVKM_CRATE_STATISTIC s = crateStat(m_vkmd, serial.constData());
    // Bytes 4, 5 and 6 of the statistic's config array must echo dout1, dout2 and enable. This
    // ties the API view to the status text above.
    QCOMPARE(int(s.config[4]), dout1);
    QCOMPARE(int(s.config[5]), dout2);
    QCOMPARE(int(s.config[6]), enable);
}

// An internal start mark counts at once; an armed one counts on its edge only, and once.
void tst_VkmapiCrate::startMarks()
{
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start(serverConfig()), qPrintable(vkmd.errorString()));
    ScopedVkm crate;
    QCOMPARE(openCrate(crate, vkmd, "CRA001"), 0);

    // An internal mark needs no edge, so the count goes from 0 to 1 before the call returns.
    QCOMPARE(VKM_MakeStartMark(crate.get(), VKM_MARK_INTERNAL), 0);
    QCOMPARE(crateStat(vkmd, "CRA001").start_mark_count, 1u);

    QCOMPARE(VKM_MakeStartMark(crate.get(), VKM_MARK_DIN1_FALL), 0);
    // An armed mode stays visible in start_mark_mode until its edge comes.
    QCOMPARE(int(crateStat(vkmd, "CRA001").start_mark_mode), int(VKM_MARK_DIN1_FALL));
    int code = -1;
    // code 0 means vkmd accepted the control command. The edge is a rise on DI1 while the mark
    // waits for a fall, so no mark follows.
    vkmd.ctl({"di", "CRA001", "0", "1", "rise"}, &code); // wrong edge
    QCOMPARE(code, 0);
    vkmd.ctl({"di", "CRA001", "0", "2", "fall"}); // wrong line
    QCOMPARE(crateStat(vkmd, "CRA001").start_mark_count, 1u);
    vkmd.ctl({"di", "CRA001", "0", "1", "fall"});
    QCOMPARE(crateStat(vkmd, "CRA001").start_mark_count, 2u);
    // The mark fired on the previous fall and disarmed itself, so this pulse's fall counts nothing
    // and the mode reads 0.
    vkmd.ctl({"di", "CRA001", "0", "1", "pulse"});
    QCOMPARE(crateStat(vkmd, "CRA001").start_mark_count, 2u); // disarmed after its mark
    QCOMPARE(int(crateStat(vkmd, "CRA001").start_mark_mode), 0);
    QCOMPARE(vkmd.status().crate("CRA001", "marks.start"), QStringLiteral("2"));

    QCOMPARE(VKM_MakeStartMark(crate.get(), VKM_MARK_DIN2_RISE), 0);
    // Arming DIN2 rise and then OFF cancels the arm, so the rise below leaves the count at 2.
    QCOMPARE(VKM_MakeStartMark(crate.get(), VKM_MARK_OFF), 0);
    vkmd.ctl({"di", "CRA001", "0", "2", "rise"});
    QCOMPARE(crateStat(vkmd, "CRA001").start_mark_count, 2u);
}

void tst_VkmapiCrate::secondMarks()
{
    // Ten simulated seconds per real second: the 1 s timer ticks every 100 ms.
    VkmdProcess vkmd;
    // The extra arguments run vkmd's clock ten times faster, which the waits below are sized for.
    QVERIFY2(vkmd.start(serverConfig(), {"--clock-scale", "10"}), qPrintable(vkmd.errorString()));
    ScopedVkm crate;
    QCOMPARE(openCrate(crate, vkmd, "CRA001"), 0);

    QCOMPARE(VKM_StartSecondMark(crate.get(), VKM_MARK_DIN2_RISE), 0);
    // Each pulse gives one rise on DI2, so two pulses make a second-mark count of 2.
    vkmd.ctl({"di", "CRA001", "0", "2", "pulse"});
    vkmd.ctl({"di", "CRA001", "0", "2", "pulse"});
    vkmd.ctl({"di", "CRA001", "0", "2", "low"}); // no edge: the line is low already
    QCOMPARE(crateStat(vkmd, "CRA001").second_mark_count, 2u);

    QCOMPARE(VKM_StartSecondMark(crate.get(), VKM_MARK_INTERNAL), 0);
    // At one tick per 100 ms real time, 5 marks need about 0.5 s; the 3 s timeout leaves room for
    // a slow start.
    QTRY_VERIFY_WITH_TIMEOUT(crateStat(vkmd, "CRA001").second_mark_count >= 5u, 3000);
    QCOMPARE(VKM_StopSecondMark(crate.get()), 0);
    const uint32_t stopped = crateStat(vkmd, "CRA001").second_mark_count;
    // 350 ms covers at least three 100 ms ticks, so a timer left running would have raised the
    // count.
    QTest::qWait(350); // three ticks of the timer make no mark
    QCOMPARE(crateStat(vkmd, "CRA001").second_mark_count, stopped);
    // Stopping also clears the mode, not just the counting.
    QCOMPARE(int(crateStat(vkmd, "CRA001").second_mark_mode), 0);
}

void tst_VkmapiCrate::markErrors_data()
{
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<int>("startMode");
    QTest::addColumn<int>("secondMode");
    QTest::addColumn<int>("status");
    QTest::newRow("start mode 6") << QByteArray("CRA001") << 6 << 1 << int(VKM_ERR_MARK_MODE);
    QTest::newRow("second mode 0") << QByteArray("CRA001") << 0 << 0 << int(VKM_ERR_MARK_MODE);
    QTest::newRow("second mode 9") << QByteArray("CRA001") << 0 << 9 << int(VKM_ERR_MARK_MODE);
    // On CRB016 both calls meet a crate without synchronization, whatever the modes.
    QTest::newRow("no sync") << QByteArray("CRB016") << 5 << 5 << int(VKM_ERR_NO_SYNC);
}

void tst_VkmapiCrate::markErrors()
{
    QFETCH(QByteArray, serial);
    QFETCH(int, startMode);
    QFETCH(int, secondMode);
    QFETCH(int, status);
    ScopedVkm crate;
    QCOMPARE(openCrate(crate, m_vkmd, serial.constData()), 0);
    const int a = VKM_MakeStartMark(crate.get(), uint32_t(startMode));
    const int b = VKM_StartSecondMark(crate.get(), uint32_t(secondMode));
    // Each row names only the status expected. Either call may be the one that returns it, but
    // neither may return anything else.
    QVERIFY2(a == status || b == status, qPrintable(QStringLiteral("%1 %2").arg(a).arg(b)));
    QVERIFY(a == 0 || a == status);
    QVERIFY(b == 0 || b == status);

    // Crate operations belong to crate connections only.
    ScopedVkm svc;
    QCOMPARE(VKM_OpenSvcControl(svc.get(), VkmdProcess::addr(), m_vkmd.port()), 0);
    // A service connection is not a crate connection, so crate calls on it must fail with
    // VKM_ERR_WRONG_CHANNEL instead of acting on some crate.
    QCOMPARE(VKM_MakeStartMark(svc.get(), VKM_MARK_INTERNAL), VKM_ERR_WRONG_CHANNEL);
    TVKM_CRATE_INFO info;
    QCOMPARE(VKM_GetCrateInfo(svc.get(), &info), VKM_ERR_WRONG_CHANNEL);
}

// Every word a module sends carries the crate's mark value of the moment it was produced:
// start-mark counter high, second-mark counter low.
void tst_VkmapiCrate::marksInModuleWords()
{
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start(serverConfig()), qPrintable(vkmd.errorString()));
    ScopedVkm crate;
    QCOMPARE(openCrate(crate, vkmd, "CRA001"), 0);
    ScopedVkm mod;
    // Slot 4 holds the loop-back module, so every word sent comes back with the mark value stamped
    // on it.
    QCOMPARE(mod.openModule(vkmd.port(), "CRA001", 4), 0);
    // With the second mark armed on DIN1 rise, only the DI1 pulses below advance the low counter.
    // No internal timer adds to it.
    QCOMPARE(VKM_StartSecondMark(crate.get(), VKM_MARK_DIN1_RISE), 0);

    const uint32_t words[3] = {0x11, 0x22, 0x33};
    // Trace: word 0x11 goes before any mark (mark 0). The internal start mark then makes the high
    // half 1, so 0x22 gets 0x00010000. The two DI1 pulses make the low half 2, so 0x33 gets
    // 0x00010002.
    QCOMPARE(VKM_Send(mod.get(), words, 1, 1000), 1);
    QCOMPARE(VKM_MakeStartMark(crate.get(), VKM_MARK_INTERNAL), 0);
    QCOMPARE(VKM_Send(mod.get(), words + 1, 1, 1000), 1);
    vkmd.ctl({"di", "CRA001", "0", "1", "pulse"});
    vkmd.ctl({"di", "CRA001", "0", "1", "pulse"});
    QCOMPARE(VKM_Send(mod.get(), words + 2, 1, 1000), 1);

    uint32_t got[3] = {};
    uint32_t marks[3] = {};
    // The loop-back returns all three words in order, each paired with its mark.
    QCOMPARE(VKM_Recv(mod.get(), got, marks, 3, 2000), 3);
    QCOMPARE(got[0], 0x11u);
    QCOMPARE(got[2], 0x33u);
    QCOMPARE(marks[0], 0x00000000u);
    QCOMPARE(marks[1], 0x00010000u);
    QCOMPARE(marks[2], 0x00010002u);
}

void tst_VkmapiCrate::bufferParameters_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<uint>("value");
    QTest::addColumn<uint>("size");
    QTest::addColumn<int>("status");
    // Id 512 sets the send buffer and 513 the receive buffer, as the expected values below show.
    // The value is passed as 4 bytes.
    QTest::newRow("send 4096") << 512u << 4096u << 4u << 0;
    QTest::newRow("receive 2048") << 513u << 2048u << 4u << 0;
    QTest::newRow("send largest") << 512u << uint(VKM_BUF_SIZE_MAX) << 4u << 0;
    QTest::newRow("unknown id") << 514u << 4096u << 4u << int(VKM_ERR_UNKNOWN_PARAM);
    // 2048 is accepted but 1023 is rejected, so the receive buffer has a lower bound somewhere
    // between them.
    QTest::newRow("too small") << 513u << 1023u << 4u << int(VKM_ERR_PARAM_VALUE);
    QTest::newRow("too large") << 512u << uint(VKM_BUF_SIZE_MAX + 1) << 4u
                               << int(VKM_ERR_PARAM_VALUE);
    // A valid size given in 2 bytes is rejected, so the width of the value is checked as well as
    // the value.
    QTest::newRow("2-byte value") << 512u << 4096u << 2u << int(VKM_ERR_PARAM_VALUE);
}

void tst_VkmapiCrate::bufferParameters()
{
    QFETCH(uint, id);
    QFETCH(uint, value);
    QFETCH(uint, size);
    QFETCH(int, status);
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start(serverConfig()), qPrintable(vkmd.errorString()));
    ScopedVkm svc;
    QCOMPARE(VKM_OpenSvcControl(svc.get(), VkmdProcess::addr(), vkmd.port()), 0);
    const uint32_t v = value;
    QCOMPARE(VKM_SetServerParameter(svc.get(), id, &v, size), status);
    TVKM_MODULE_STATISTIC stat;
    QCOMPARE(VKM_GetModuleStatistic(svc.get(), 0, "CRA001", 4, &stat, sizeof stat), 0);
    // Only an accepted change moves one buffer. Otherwise both sizes stay at the defaults: 524288
    // words for send and 1048576 for receive.
    const uint32_t send = status == 0 && id == 512 ? value : 524288u;
    const uint32_t recv = status == 0 && id == 513 ? value : 1048576u;
    QCOMPARE(stat.send_buf_size, send);
    QCOMPARE(stat.recv_buf_size, recv);
    if (status == 0) {
        const VkmdStatus st = vkmd.status();
        // The server's status text must report the same word counts the module statistic does.
        QCOMPARE(st.server("send_buf_words"), QString::number(send));
        QCOMPARE(st.server("recv_buf_words"), QString::number(recv));
    }
}

// The loop-back module takes as much as its intake (512) holds beyond what the receive buffer
// (513) holds: a client that never receives gets exactly that far, then its sends time out.
void tst_VkmapiCrate::bufferSizesBoundThePipe()
{
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start(serverConfig()), qPrintable(vkmd.errorString()));
    ScopedVkm svc;
    QCOMPARE(VKM_OpenSvcControl(svc.get(), VkmdProcess::addr(), vkmd.port()), 0);
    const uint32_t sendBuf = 4096;
    const uint32_t recvBuf = 2048;
    QCOMPARE(VKM_SetServerParameter(svc.get(), VKM_PARAM_MODULE_SEND_BUF_SIZE, &sendBuf, 4), 0);
    QCOMPARE(VKM_SetServerParameter(svc.get(), VKM_PARAM_MODULE_RECV_BUF_SIZE, &recvBuf, 4), 0);

    ScopedVkm mod;
    QCOMPARE(mod.openModule(vkmd.port(), "CRA001", 4), 0);
    std::vector<uint32_t> words(10000);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(i);
    QElapsedTimer timer;
    timer.start();
    // 4096 + 2048 = 6144 words fit in the intake plus the receive buffer. The send waits out its
    // 200 ms for room for the other 3856 and then returns the short count.
    QCOMPARE(VKM_Send(mod.get(), words.data(), uint32_t(words.size()), 200), 6144);
    // The 10 ms slack allows for timer granularity while still proving the send waited rather than
    // returning early.
    QVERIFY(timer.elapsed() >= 190);
    // With a zero timeout and the pipe full, the send returns 0 at once instead of an error.
    QCOMPARE(VKM_Send(mod.get(), words.data(), 10, 0), 0);

    std::vector<uint32_t> got(6144);
    // The values sent were their own indices, so the loop below proves nothing was reordered,
    // repeated or lost.
    QCOMPARE(VKM_Recv(mod.get(), got.data(), nullptr, 6144, 2000), 6144);
    for (uint32_t i = 0; i < 6144; ++i)
        QCOMPARE(got[i], i);
    TVKM_MODULE_STATISTIC stat;
    QCOMPARE(VKM_GetModuleStatistic(svc.get(), 0, "CRA001", 4, &stat, sizeof stat), 0);
    // Both directions carried exactly 6144 words and none were dropped, so the words refused by
    // the timed-out send never entered the pipe.
    QCOMPARE(stat.words_to_module, quint64(6144));
    QCOMPARE(stat.words_from_module, quint64(6144));
    QCOMPARE(stat.words_dropped, quint64(0));
    QCOMPARE(stat.flags & 1u, 1u);
}

QTEST_GUILESS_MAIN(tst_VkmapiCrate)
#include "tst_vkmapi_crate.moc"
