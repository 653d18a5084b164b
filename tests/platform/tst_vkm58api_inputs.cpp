// Digital inputs of the simulated VKM58 through the module API: input words at the bit rate the
// divider gives, slave starts on DI2 edges made through vkmd-ctl or by another module's digital
// output, and an input stream nobody reads, which overflows without holding up the output.

#include "platform/vkm58api/vkm58wire.h"
#include "tests/platform/tst_vkm58_fixture.h"
#include "tests/support/ScopedVkm.h"

#include <QRegularExpression>
#include <QtTest>

#include <bitset>
#include <cmath>
#include <vector>

namespace {

constexpr double kRate = 48000.0;

QStringList ctlDi(int slot, int line, const char *action)
{
    return {QStringLiteral("di"), QLatin1String(Vkm58Fixture::kCrate), QString::number(slot),
            QString::number(line), QLatin1String(action)};
}

// A cycle of constant 1 V on channel 0 (slot 1 of modification 1).
int loadConstantCycle(TVKM58 *rec)
{
    rec->cfg.ch[0].enabled = 1;
    rec->cfg.dataFormat = VKM58_DATA_FORMAT_20;
    VKM58_FillOutFreq(&rec->cfg, kRate, nullptr);
    int st = VKM58_Configure(rec);
    if (st != 0)
        return st;
    return vkm58SendVolts(rec, QVector<double>(16, 1.0), {});
}

// Sends a command on a raw module channel and reads what the module sends until the command's
// reply; inputBefore counts the input stream words among them. False on a send or receive error
// or when no reply came within 3 s.
bool rawCommand(TVKM *mod, vkm58wire::Command cmd, uint32_t seq,
                const std::vector<uint32_t> &payload, int &inputBefore)
{
    using namespace vkm58wire;
    std::vector<uint32_t> frame{header(DownCommand, cmd, seq, uint32_t(payload.size()))};
    frame.insert(frame.end(), payload.begin(), payload.end());
    if (VKM_Send(mod, frame.data(), uint32_t(frame.size()), 1000) != int(frame.size()))
        return false;
    inputBefore = 0;
    uint32_t skip = 0; // payload words of a frame still to pass
    std::vector<uint32_t> words(4096);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 3000) {
        const int n = VKM_Recv(mod, words.data(), nullptr, uint32_t(words.size()), 100);
        if (n < 0)
            return false;
        for (int i = 0; i < n; ++i) {
            const uint32_t w = words[size_t(i)];
            if (skip > 0) {
                --skip;
                continue;
            }
            const uint32_t kind = kindOf(w);
            if (kind == UpEcho || kind == UpDin) {
                ++inputBefore;
                continue;
            }
            if (kind == UpReply && codeOf(w) == cmd && seqOf(w) == seq)
                return true; // what follows the reply is left unread
            skip = payloadOf(w);
        }
    }
    return false;
}

} // namespace

class tst_Vkm58ApiInputs : public QObject
{
    Q_OBJECT

private slots:
    void inputWordsAtStatedRate_data();
    void inputWordsAtStatedRate();
    void slaveStartOnDi2Edge_data();
    void slaveStartOnDi2Edge();
    void slaveStartsOnePointAfterTheEdge_data();
    void slaveStartsOnePointAfterTheEdge();
    void unreadInputStreamNeverStallsOutput();
    void staleInputWordsAreDroppedByTheModule();
};

// A client that does not read while the input stream runs: the words wait in the server's
// receive buffer. A configure (and every start) drops them there, so that none of them reaches
// the client after it, while the command's own reply still does.
void tst_Vkm58ApiInputs::staleInputWordsAreDroppedByTheModule()
{
    using namespace vkm58wire;
    Vkm58Fixture fx;
    QVERIFY2(fx.start(QString(), QString(), QString(), 1.0), qPrintable(fx.errorString()));
    ScopedVkm mod;
    QCOMPARE(mod.openModule(fx.vkmd().port(), Vkm58Fixture::kCrate, 1), 0);
    ModuleConfig cfg;
    cfg.mode = 1;
    cfg.inMode = 2;
    cfg.inSelect = 1;
    cfg.divPower = 4; // 576000 samples a second: 24000 words a second
    int input = -1;
    QVERIFY(rawCommand(mod.get(), CmdConfigure, 1, encodeConfig(cfg), input));
    QVERIFY(rawCommand(mod.get(), CmdStreamStart, 2, {}, input));
    // Thousands of input words pile up unread.
    const auto unread = [&] {
        return fx.slotStatus(1, QStringLiteral("receive_buffer_words")).toInt();
    };
    QTRY_VERIFY_WITH_TIMEOUT(unread() >= 2000, 5000);

    cfg.inSelect = 2;
    QVERIFY(rawCommand(mod.get(), CmdConfigure, 3, encodeConfig(cfg), input));
    QCOMPARE(input, 0);
    QVERIFY(rawCommand(mod.get(), CmdStreamStart, 4, {}, input));
    QCOMPARE(input, 0);
    // The new run's words carry the new setting.
    QTRY_VERIFY_WITH_TIMEOUT(unread() > 0, 5000);
    QVERIFY(rawCommand(mod.get(), CmdStop, 5, {}, input));
    QVERIFY(input > 0);
}

void tst_Vkm58ApiInputs::inputWordsAtStatedRate_data()
{
    QTest::addColumn<int>("select");
    QTest::addColumn<int>("divPower");
    QTest::addColumn<QString>("sources");
    QTest::addColumn<int>("onesPerWord"); // -1: check the pattern below instead
    QTest::addColumn<quint32>("pattern");
    // 36000 bit/s sampling a 1500 Hz square wave: 24 samples a period, half of them high.
    QTest::newRow("DI1 at 36000 bit/s") << 1 << 8 << "di1 = square 1500 0.5" << 12 << 0u;
    QTest::newRow("DI2 at 9000 bit/s") << 2 << 10 << "di2 = 1" << -1 << 0xFFFFFFu;
    // Both inputs at every instant: DI1 in the even bits, DI2 in the odd ones.
    QTest::newRow("DI1 and DI2 at 72000 bit/s each")
        << 3 << 7 << "di1 = 1\ndi2 = 0" << -1 << 0x555555u;
}

void tst_Vkm58ApiInputs::inputWordsAtStatedRate()
{
    QFETCH(int, select);
    QFETCH(int, divPower);
    QFETCH(QString, sources);
    QFETCH(int, onesPerWord);
    QFETCH(quint32, pattern);
    Vkm58Fixture fx;
    QVERIFY2(fx.start(sources), qPrintable(fx.errorString()));
    Vkm58Record rec;
    QCOMPARE(fx.open(rec.get()), 0);
    rec->cfg.inStream
        = TVKM58_IN_STREAM_CONFIG{VKM58_IN_MODE_DIN, 0, uint8_t(select), uint8_t(divPower)};
    QCOMPARE(loadConstantCycle(rec.get()), 0);
    QCOMPARE(VKM58_SwitchCyclePageRequest(rec.get(), 0), 0);
    QCOMPARE(VKM58_SwitchCyclePageWaitDone(rec.get(), 2000), 0);
    std::vector<uint32_t> words;
    std::vector<uint32_t> buf(4096);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300) {
        const int got = VKM58_RecvInStreamData(rec.get(), buf.data(), nullptr, 4096, 20);
        QVERIFY2(got >= 0, VKM58_GetErrorString(got));
        words.insert(words.end(), buf.begin(), buf.begin() + got);
    }
    QCOMPARE(VKM58_Stop(rec.get(), 0), 0);
    for (;;) {
        const int got = VKM58_RecvInStreamData(rec.get(), buf.data(), nullptr, 4096, 100);
        QVERIFY(got >= 0);
        if (got == 0)
            break;
        words.insert(words.end(), buf.begin(), buf.begin() + got);
    }
    TVKM58_STATUS st;
    QCOMPARE(VKM58_GetStatus(rec.get(), &st), 0);
    QCOMPARE(st.inStreamOverflows, 0u);
    // Words = simulated run time * bit rate * inputs / 24.
    const double seconds = double(st.pointsPlayed) / kRate;
    const double bitRate = 9216000.0 / double(1 << divPower);
    const double expected = seconds * bitRate * (select == 3 ? 2 : 1) / 24.0;
    QVERIFY2(expected > 100, qPrintable(QString::number(expected)));
    QVERIFY2(std::fabs(double(words.size()) - expected) <= 2.0,
             qPrintable(QStringLiteral("%1 words, expected %2").arg(words.size()).arg(expected)));
    for (uint32_t w : words) {
        QCOMPARE(w >> 28, 0x9u);
        QCOMPARE(int((w >> 24) & 3u), select);
        if (onesPerWord >= 0)
            QCOMPARE(int(std::bitset<24>(w & 0xFFFFFFu).count()), onesPerWord);
        else
            QCOMPARE(w & 0xFFFFFFu, pattern);
    }
}

void tst_Vkm58ApiInputs::slaveStartOnDi2Edge_data()
{
    QTest::addColumn<int>("edge");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("sameLevel");
    QTest::addColumn<QString>("startEdge");
    QTest::newRow("rising edge") << int(VKM58_SLAVE_EDGE_RISE) << "di2 = 0"
                                 << "low"
                                 << "rise";
    QTest::newRow("falling edge") << int(VKM58_SLAVE_EDGE_FALL) << "di2 = 1"
                                  << "high"
                                  << "fall";
}

// A slave's start request waits (wait-done says -86, which is no error) until vkmd-ctl makes
// its edge on DI2; holding the level gives no start.
void tst_Vkm58ApiInputs::slaveStartOnDi2Edge()
{
    QFETCH(int, edge);
    QFETCH(QString, initial);
    QFETCH(QString, sameLevel);
    QFETCH(QString, startEdge);
    Vkm58Fixture fx;
    QVERIFY2(fx.start(initial), qPrintable(fx.errorString()));
    Vkm58Record rec;
    QCOMPARE(fx.open(rec.get()), 0);
    rec->cfg.syncStart = TVKM58_SYNC_START_CONFIG{VKM58_SYNC_SLAVE, uint8_t(edge)};
    QCOMPARE(loadConstantCycle(rec.get()), 0);
    QCOMPARE(VKM58_SwitchCyclePageRequest(rec.get(), 0), 0);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(VKM58_SwitchCyclePageWaitDone(rec.get(), 50), VKM58_ERR_NOT_DONE);
    fx.vkmd().ctl(ctlDi(1, 2, sameLevel.toLatin1().constData()));
    QCOMPARE(VKM58_SwitchCyclePageWaitDone(rec.get(), 100), VKM58_ERR_NOT_DONE);
    TVKM58_STATUS st;
    QCOMPARE(VKM58_GetStatus(rec.get(), &st), 0);
    QCOMPARE(int(st.waitingStart), 1);
    QCOMPARE(int(st.running), 0);
    QCOMPARE(st.pointsPlayed, quint64(0));

    fx.vkmd().ctl(ctlDi(1, 2, startEdge.toLatin1().constData()));
    QCOMPARE(VKM58_SwitchCyclePageWaitDone(rec.get(), 2000), 0);
    QCOMPARE(int(rec->state.running), 1);
    QCOMPARE(VKM58_GetStatus(rec.get(), &st), 0);
    QCOMPARE(int(st.running), 1);
    QCOMPARE(int(st.waitingStart), 0);
}

void tst_Vkm58ApiInputs::slaveStartsOnePointAfterTheEdge_data()
{
    QTest::addColumn<QString>("masterKeys");
    QTest::addColumn<QString>("slaveDi2");
    QTest::addColumn<int>("edgePoint"); // the master's point that makes the slave's edge
    QTest::addColumn<double>("clockScale");
    QTest::newRow("a data line of the master") << "master_start = off"
                                               << "wire N16S0001 1 1" << 2400 << 10.0;
    // A master that also makes a start mark (as it does by default): the line still starts it.
    QTest::newRow("a data line of a master that marks") << ""
                                                        << "wire N16S0001 1 1" << 2400 << 10.0;
    QTest::newRow("the master's start line") << "master_start = line 8"
                                             << "wire N16S0001 1 8" << 0 << 10.0;
    QTest::newRow("the crate's start mark") << ""
                                            << "wire N16S0001 0 start" << 0 << 10.0;
    QTest::newRow("the crate's start mark, clock scale 200")
        << ""
        << "wire N16S0001 0 start" << 0 << 200.0;
}

// A slave at 192 kHz started by a master at 48 kHz through each kind of wire: the recordings
// place the slave's first frame exactly one of its points after the master's point that made
// the edge, on the crate clock, in each of three runs.
void tst_Vkm58ApiInputs::slaveStartsOnePointAfterTheEdge()
{
    QFETCH(QString, masterKeys);
    QFETCH(QString, slaveDi2);
    QFETCH(int, edgePoint);
    QFETCH(double, clockScale);
    Vkm58Fixture fx;
    QVERIFY2(fx.start(masterKeys, QStringLiteral("di2 = ") + slaveDi2, QString(), clockScale),
             qPrintable(fx.errorString()));
    Vkm58Record master;
    Vkm58Record slave;
    QCOMPARE(fx.open(master.get(), 1), 0);
    QCOMPARE(fx.open(slave.get(), 2), 0);
    slave->cfg.ch[0].enabled = 1;
    slave->cfg.syncStart = TVKM58_SYNC_START_CONFIG{VKM58_SYNC_SLAVE, VKM58_SLAVE_EDGE_RISE};
    QCOMPARE(VKM58_FillOutFreq(&slave->cfg, 192000.0, nullptr), 0);
    QCOMPARE(VKM58_Configure(slave.get()), 0);
    master->cfg.ch[0].enabled = 1;
    master->cfg.syncStart.mode = VKM58_SYNC_MASTER;
    QCOMPARE(VKM58_FillOutFreq(&master->cfg, kRate, nullptr), 0);
    QCOMPARE(VKM58_Configure(master.get()), 0);
    QVector<double> dac(4800, 0.0);
    QVector<quint32> dout(4800, 0u);
    for (int i = 2400; i < 4800; ++i)
        dout[i] = 1u;

    for (int run = 0; run < 3; ++run) {
        QCOMPARE(vkm58SendVolts(slave.get(), QVector<double>(8, 3.0), {}), 0);
        QCOMPARE(VKM58_SwitchCyclePageRequest(slave.get(), 0), 0);
        QCOMPARE(VKM58_SwitchCyclePageWaitDone(slave.get(), 50), VKM58_ERR_NOT_DONE);
        QCOMPARE(vkm58SendVolts(master.get(), dac, dout), 0);
        QCOMPARE(VKM58_SwitchCyclePageRequest(master.get(), 0), 0);
        QCOMPARE(VKM58_SwitchCyclePageWaitDone(master.get(), 2000), 0);
        QCOMPARE(VKM58_SwitchCyclePageWaitDone(slave.get(), 3000), 0);
        QCOMPARE(int(slave->state.running), 1);
        QVERIFY(vkm58WaitPlayed(master.get(), 1));
        QVERIFY(vkm58WaitPlayed(slave.get(), 1));
        QCOMPARE(VKM58_Stop(slave.get(), 0), 0);
        QCOMPARE(VKM58_Stop(master.get(), 0), 0);

        // The header with the first frame's tick is written when a run starts.
        const auto runFile = [&](int slot) {
            const QStringList files = fx.recordings().filter(QRegularExpression(
                QStringLiteral("-slot%1-.*-run%2\\.wav$").arg(slot).arg(run + 1)));
            return files.isEmpty() ? QString() : files.last();
        };
        WavRecording m;
        WavRecording s;
        qint64 mFirst = -1;
        qint64 mTicks = 0;
        qint64 sFirst = -1;
        qint64 sTicks = 0;
        QTRY_VERIFY_WITH_TIMEOUT(m.load(runFile(1)) && m.crateClock(mFirst, mTicks), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(s.load(runFile(2)) && s.crateClock(sFirst, sTicks), 5000);
        QCOMPARE(mTicks, qint64(18432000 / kRate));
        QCOMPARE(sTicks, qint64(96));
        QCOMPARE(sFirst - mFirst, edgePoint * mTicks + sTicks);
    }
}

// With a receive buffer of 1024 words and digital input words at 384000 a simulated second that
// nobody reads, the input stream overflows and is counted; output and commands go on.
void tst_Vkm58ApiInputs::unreadInputStreamNeverStallsOutput()
{
    Vkm58Fixture fx;
    QVERIFY2(fx.start(QStringLiteral("di1 = square 1000"), QString(),
                      QStringLiteral("recv_buf_words = 1024")),
             qPrintable(fx.errorString()));
    Vkm58Record rec;
    QCOMPARE(fx.open(rec.get()), 0);
    rec->cfg.inStream = TVKM58_IN_STREAM_CONFIG{VKM58_IN_MODE_DIN, 0, VKM58_IN_SELECT_DI1, 0};
    QCOMPARE(loadConstantCycle(rec.get()), 0);
    QCOMPARE(VKM58_SwitchCyclePageRequest(rec.get(), 0), 0);
    QCOMPARE(VKM58_SwitchCyclePageWaitDone(rec.get(), 2000), 0);
    TVKM58_STATUS before;
    TVKM58_STATUS after;
    const auto lost = [](const TVKM58_STATUS &st) {
        return quint64(st.inStreamOverflows) + st.apiInStreamDropped;
    };
    // The receive buffer has overflowed; from there on the output goes on playing.
    QTRY_VERIFY2_WITH_TIMEOUT(VKM58_GetStatus(rec.get(), &before) == 0 && lost(before) > 0,
                              "an unread input stream was never counted as lost", 5000);
    QTRY_VERIFY_WITH_TIMEOUT(VKM58_GetStatus(rec.get(), &after) == 0
                                 && after.pointsPlayed > before.pointsPlayed + 10000,
                             5000);
    QCOMPARE(int(after.running), 1);
    QVERIFY(after.pointsPlayed > before.pointsPlayed + 10000);
    QVERIFY2(lost(after) > 0, "an unread input stream was never counted as lost");
    uint32_t w = 0;
    QCOMPARE(VKM58_RecvInStreamData(rec.get(), &w, nullptr, 1, 1000), 1);
    QCOMPARE(w >> 28, 0x9u);
    QCOMPARE(VKM58_Stop(rec.get(), 0), 0);
}

QTEST_GUILESS_MAIN(tst_Vkm58ApiInputs)
#include "tst_vkm58api_inputs.moc"
