// How the module API receives from a real vkmd: an open module that plays nothing makes no
// periodic round trips (its receive waits at the server), closing wakes the receiving thread at
// once, echo and digital input words still reach the application within a few milliseconds, and
// vkmd touches its receive buffer only as far as words fill it; threads that wait for a count
// of input words or for room in the FIFO sleep while the receiving thread takes the answers.
// Run at the real clock, because these are questions of time.

#include "tests/platform/tst_vkm58_fixture.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr double kRate = 48000.0;

// Voluntary context switches (the times a thread went to sleep and was woken) of the tasks of
// process pid whose name starts with prefix, all tasks for an empty prefix; -1 when unreadable.
qint64 wakeups(qint64 pid, const QByteArray &prefix = QByteArray())
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    qint64 sum = -1;
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith(prefix))
            continue;
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                sum = std::max<qint64>(sum, 0) + line.mid(24).trimmed().toLongLong();
        }
    }
    return sum;
}

// A cycle of constant 1 V on channel 0 (modification 1), configured with the input stream given.
int startConstantCycle(TVKM58 *rec, const TVKM58_IN_STREAM_CONFIG &in)
{
    rec->cfg.ch[0].enabled = 1;
    rec->cfg.dataFormat = VKM58_DATA_FORMAT_20;
    rec->cfg.inStream = in;
    VKM58_FillOutFreq(&rec->cfg, kRate, nullptr);
    int st = VKM58_Configure(rec);
    if (st == 0)
        st = vkm58SendVolts(rec, QVector<double>(16, 1.0), {});
    if (st == 0)
        st = VKM58_SwitchCyclePageRequest(rec, 0);
    if (st == 0)
        st = VKM58_SwitchCyclePageWaitDone(rec, 2000);
    return st;
}

// Voluntary context switches of the calling thread so far.
qint64 threadWakeups()
{
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    return qint64(ru.ru_nvcsw);
}

} // namespace

class tst_Vkm58ApiReceive : public QObject
{
    Q_OBJECT

private slots:
    void idleModuleMakesNoRoundTrips();
    void closeWakesTheReceivingThread();
    void openingTouchesNoBuffer();
    void inputWordsArriveWithinMilliseconds_data();
    void inputWordsArriveWithinMilliseconds();
    void waitingThreadsSleepWhileEchoComes();
};

void tst_Vkm58ApiReceive::idleModuleMakesNoRoundTrips()
{
    Vkm58Fixture fx;
    QVERIFY2(fx.start(QString(), QString(), QString(), 1.0), qPrintable(fx.errorString()));
    Vkm58Record rec;
    QCOMPARE(fx.open(rec.get()), 0);
    // The opening commands are answered and done with: the receiving thread waits at the server.
    QVERIFY(fx.waitReceiveWaiting());

    // The module sends its status ten times a second; nothing else may wake either side.
    const qint64 pid = QCoreApplication::applicationPid();
    const qint64 client0 = wakeups(pid, "vkm58-receive");
    const qint64 server0 = wakeups(fx.vkmd().pid());
    QVERIFY(client0 >= 0 && server0 >= 0);
    QThread::sleep(2); // the window the wake-ups are counted in
    const qint64 client = wakeups(pid, "vkm58-receive") - client0;
    const qint64 server = wakeups(fx.vkmd().pid()) - server0;
    // Polling the server every few milliseconds made several hundred a second of each.
    QVERIFY2(client <= 60, qPrintable(QStringLiteral("receiving thread: %1 in 2 s").arg(client)));
    QVERIFY2(server <= 100, qPrintable(QStringLiteral("vkmd: %1 in 2 s").arg(server)));
    QCOMPARE(VKM58_IsOpened(rec.get()), 0);
}

void tst_Vkm58ApiReceive::closeWakesTheReceivingThread()
{
    Vkm58Fixture fx;
    QVERIFY2(fx.start(QString(), QString(), QString(), 1.0), qPrintable(fx.errorString()));
    Vkm58Record rec;
    QCOMPARE(fx.open(rec.get()), 0);
    // Without the periodic status the module sends nothing: the receive waits its full time.
    rec->cfg.flags |= 0x100u;
    QCOMPARE(VKM58_Configure(rec.get()), 0);
    QVERIFY(fx.waitReceiveWaiting());
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(VKM58_Close(rec.get()), 0);
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    // The channel is free again at once.
    Vkm58Record again;
    QCOMPARE(fx.open(again.get()), 0);
}

// Resident memory of process pid in KiB, -1 when unreadable.
static qint64 residentKib(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// vkmd keeps words for the client in a buffer of up to 16M words (and their marks), and each
// module takes up to 16M words into its FIFO; starting, opening the module and using it through
// commands must not fill all of that with zeros.
void tst_Vkm58ApiReceive::openingTouchesNoBuffer()
{
    Vkm58Fixture fx;
    QVERIFY2(fx.start(QString(), QString(),
                      QStringLiteral("recv_buf_words = 16777216\nsend_buf_words = 16777216"), 1.0),
             qPrintable(fx.errorString()));
    const qint64 before = residentKib(fx.vkmd().pid());
    // The two modules' FIFOs alone would be 128 MiB.
    QVERIFY2(before > 0 && before < 48 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(before)));
    for (int i = 0; i < 3; ++i) {
        Vkm58Record rec;
        QCOMPARE(fx.open(rec.get()), 0);
        QCOMPARE(VKM58_Configure(rec.get()), 0);
        const qint64 grown = residentKib(fx.vkmd().pid()) - before;
        // The whole buffer would be 144 MiB.
        QVERIFY2(grown < 16 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(grown)));
    }
}

void tst_Vkm58ApiReceive::inputWordsArriveWithinMilliseconds_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("select");
    QTest::addColumn<int>("divPower");
    // One echo word per point: 48000 words a second. Digital inputs at 9000 bit/s: 375 words a
    // second. Either way far fewer than a receive's worth within a few milliseconds.
    QTest::newRow("echo") << int(VKM58_IN_MODE_ECHO) << 0 << 0;
    QTest::newRow("digital inputs") << int(VKM58_IN_MODE_DIN) << 1 << 10;
}

void tst_Vkm58ApiReceive::inputWordsArriveWithinMilliseconds()
{
    QFETCH(int, mode);
    QFETCH(int, select);
    QFETCH(int, divPower);
    Vkm58Fixture fx;
    QVERIFY2(fx.start(QString(), QString(), QString(), 1.0), qPrintable(fx.errorString()));
    Vkm58Record rec;
    QCOMPARE(fx.open(rec.get()), 0);
    QCOMPARE(
        startConstantCycle(rec.get(), TVKM58_IN_STREAM_CONFIG{uint8_t(mode), 0, uint8_t(select),
                                                              uint8_t(divPower)}),
        0);
    // Gaps between the arrivals of input words; the receive asks for far more than arrive.
    std::vector<uint32_t> buf(65536);
    std::vector<qint64> gaps;
    QElapsedTimer timer;
    timer.start();
    qint64 last = -1;
    while (timer.elapsed() < 1000) {
        const int got
            = VKM58_RecvInStreamData(rec.get(), buf.data(), nullptr, uint32_t(buf.size()), 500);
        QVERIFY2(got >= 0, VKM58_GetErrorString(got));
        const qint64 now = timer.nsecsElapsed();
        if (got > 0 && last >= 0)
            gaps.push_back(now - last);
        if (got > 0)
            last = now;
    }
    QCOMPARE(VKM58_Stop(rec.get(), 0), 0);
    QVERIFY2(gaps.size() >= 20, qPrintable(QString::number(gaps.size())));
    std::nth_element(gaps.begin(), gaps.begin() + long(gaps.size() / 2), gaps.end());
    const double medianMs = double(gaps[gaps.size() / 2]) / 1e6;
    // Words are gathered for at most 5 ms at the server (and were polled every 5 ms before).
    QVERIFY2(medianMs <= 10.0, qPrintable(QStringLiteral("median gap %1 ms").arg(medianMs)));
}

// A stream at 48 kHz with echo: the receiving thread takes an answer about every 5 ms. A send
// waiting for room (the FIFO is full) and a wait for 12000 echo words, both about 0.25 s, each
// sleep through those answers: they wake a few times, not at each of the ~50 answers.
void tst_Vkm58ApiReceive::waitingThreadsSleepWhileEchoComes()
{
    Vkm58Fixture fx;
    QVERIFY2(fx.start(QString(), QString(), QStringLiteral("send_buf_words = 65536"), 1.0),
             qPrintable(fx.errorString()));
    Vkm58Record rec;
    QCOMPARE(fx.open(rec.get()), 0);
    rec->cfg.ch[0].enabled = 1;
    rec->cfg.mode = VKM58_MODE_STREAM;
    rec->cfg.dataFormat = VKM58_DATA_FORMAT_20;
    rec->cfg.inStream = TVKM58_IN_STREAM_CONFIG{VKM58_IN_MODE_ECHO, 0, 0, 0};
    VKM58_FillOutFreq(&rec->cfg, kRate, nullptr);
    QCOMPARE(VKM58_Configure(rec.get()), 0);
    // Two words a point (the value and the digital word): 32768 points fill the FIFO.
    const int points = 32768 + 12000;
    QVector<double> dac(points, 1.0);
    QVector<quint32> dout(points, 0u);
    std::vector<uint32_t> words(size_t(points) * 2);
    int nDac = points;
    int nDout = points;
    int nWords = int(words.size());
    QCOMPARE(VKM58_PrepareData(rec.get(), dac.constData(), &nDac, dout.constData(), &nDout,
                               VKM58_PREPARE_VOLTS, words.data(), &nWords),
             0);
    QCOMPARE(nWords, 2 * points);
    QCOMPARE(VKM58_Send(rec.get(), words.data(), 65536, 0), 65536);
    QCOMPARE(VKM58_StreamStartRequest(rec.get(), 0), 0);
    QCOMPARE(VKM58_StreamStartWaitDone(rec.get(), 2000), 0);

    std::atomic<int> sent{-1};
    std::atomic<qint64> senderWakeups{-1};
    std::thread sender([&] {
        const qint64 w0 = threadWakeups();
        sent = VKM58_Send(rec.get(), words.data() + 65536, 24000, 3000);
        senderWakeups = threadWakeups() - w0;
    });
    std::atomic<int> waited{-1};
    std::atomic<qint64> waiterWakeups{-1};
    std::thread waiter([&] {
        const qint64 w0 = threadWakeups();
        waited = VKM58_WaitInStreamData(rec.get(), 12000, 3000);
        waiterWakeups = threadWakeups() - w0;
    });
    sender.join();
    waiter.join();
    QCOMPARE(sent.load(), 24000);
    QVERIFY2(waited.load() >= 12000, qPrintable(QString::number(waited.load())));
    QVERIFY2(senderWakeups.load() <= 15, qPrintable(QString::number(senderWakeups.load())));
    QVERIFY2(waiterWakeups.load() <= 15, qPrintable(QString::number(waiterWakeups.load())));

    // Without words to come the wait ends after its time with what there is.
    QCOMPARE(VKM58_Stop(rec.get(), 0), 0);
    std::vector<uint32_t> buf(65536);
    while (VKM58_RecvInStreamData(rec.get(), buf.data(), nullptr, uint32_t(buf.size()), 50) > 0) {
    }
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(VKM58_WaitInStreamData(rec.get(), 1, 100), 0);
    QVERIFY(timer.elapsed() >= 90);
}

QTEST_GUILESS_MAIN(tst_Vkm58ApiReceive)
#include "tst_vkm58api_receive.moc"
