// Stream mode of the simulated VKM58 through the module API: backpressure without a lost or
// repeated point, the echo of every point played while another thread uses the module, a stop
// that gets through a full FIFO, and a server that dies mid-stream.

#include "tests/platform/tst_vkm58_fixture.h"

#include <QtTest>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 48000.0;

// Stream set-up on slot 1: channel 0 from memory, 20-bit words, 48 kHz.
void streamConfig(TVKM58 *rec, uint8_t syncMode = VKM58_SYNC_INTERNAL)
{
    rec->cfg.ch[0].enabled = 1;
    rec->cfg.mode = VKM58_MODE_STREAM;
    rec->cfg.dataFormat = VKM58_DATA_FORMAT_20;
    rec->cfg.syncStart.mode = syncMode;
    VKM58_FillOutFreq(&rec->cfg, kRate, nullptr);
}

// Words of n points on channel 0 (a sawtooth) with the digital word first + i + 1 at point i.
std::vector<uint32_t> streamWords(TVKM58 *rec, int n, QVector<double> *volts = nullptr,
                                  int first = 0)
{
    QVector<double> dac(n);
    QVector<quint32> dout(n);
    for (int i = 0; i < n; ++i) {
        dac[i] = -4.5 + 0.0009 * ((first + i) % 10007);
        dout[i] = quint32(first + i + 1);
    }
    int nDac = n;
    int nDout = n;
    std::vector<uint32_t> words(size_t(n) * 2);
    int nWords = int(words.size());
    const int st = VKM58_PrepareData(rec, dac.constData(), &nDac, dout.constData(), &nDout,
                                     VKM58_PREPARE_VOLTS, words.data(), &nWords);
    if (st != 0 || nWords != 2 * n)
        words.clear();
    if (volts)
        *volts = dac;
    return words;
}

// Waits until the module has played every point it was sent.
bool waitDrained(TVKM58 *rec, quint64 points, TVKM58_STATUS &st, int toutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < toutMs) {
        if (VKM58_GetStatus(rec, &st) != 0)
            return false;
        if (st.fifoFill == 0 && st.pointsPlayed >= points)
            return true;
        QThread::msleep(20);
    }
    return false;
}

// Joins a helper thread however the test function ends (a failed check returns early), after
// telling it to finish; a joinable std::thread would otherwise end the whole test program.
class ThreadGuard
{
public:
    ThreadGuard(std::thread &thread, std::atomic<bool> *stop = nullptr)
        : m_thread(thread)
        , m_stop(stop)
    {}
    ~ThreadGuard()
    {
        if (m_stop)
            *m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    ThreadGuard(const ThreadGuard &) = delete;
    ThreadGuard &operator=(const ThreadGuard &) = delete;

private:
    std::thread &m_thread;
    std::atomic<bool> *m_stop;
};

} // namespace

class tst_Vkm58ApiStream : public QObject
{
    Q_OBJECT

private slots:
    void backpressureLosesNothing();
    void echoCountsEveryPoint();
    void stopGetsThroughFullFifo();
    void serverKilledMidStream();
};

// The FIFO holds 65536 words; 150000 points of two words go in: sends accept fewer words than
// offered and wait, and the recording plays point i at frame i for every point, then holds the
// last one (the one underflow, at the end of the data).
void tst_Vkm58ApiStream::backpressureLosesNothing()
{
    Vkm58Fixture fx;
    QVERIFY2(fx.start(QString(), QString(), QStringLiteral("send_buf_words = 65536"), 5.0),
             qPrintable(fx.errorString()));
    Vkm58Record rec;
    QCOMPARE(fx.open(rec.get()), 0);
    QCOMPARE(rec->info.fifoWords, 65536u);
    streamConfig(rec.get());
    QCOMPARE(VKM58_Configure(rec.get()), 0);
    const int n = 150000;
    QVector<double> volts;
    const std::vector<uint32_t> words = streamWords(rec.get(), n, &volts);
    QCOMPARE(int(words.size()), 2 * n);

    int sent = VKM58_Send(rec.get(), words.data(), uint32_t(words.size()), 0);
    QCOMPARE(sent, 65536);
    QCOMPARE(VKM58_StreamStartRequest(rec.get(), 0), 0);
    QCOMPARE(VKM58_StreamStartWaitDone(rec.get(), 2000), 0);
    QCOMPARE(int(rec->state.streaming), 1);
    int shortSends = 0;
    QElapsedTimer timer;
    timer.start();
    while (sent < int(words.size()) && timer.elapsed() < 10000) {
        const uint32_t offered = uint32_t(words.size()) - uint32_t(sent);
        const int st = VKM58_Send(rec.get(), words.data() + sent, offered, 300);
        QVERIFY2(st >= 0, VKM58_GetErrorString(st));
        QCOMPARE(st % 2, 0); // whole values only
        shortSends += uint32_t(st) < offered ? 1 : 0;
        sent += st;
    }
    QCOMPARE(sent, int(words.size()));
    QVERIFY(shortSends > 0);
    TVKM58_STATUS st;
    QVERIFY(waitDrained(rec.get(), n, st));
    QCOMPARE(st.pointsPlayed, quint64(n));
    QCOMPARE(st.underflows, 1u);
    QCOMPARE(int(st.running), 1);
    QCOMPARE(VKM58_Stop(rec.get(), 0), 0);

    WavRecording wav;
    QString error;
    QVERIFY2(fx.lastRecording(wav, error), qPrintable(error));
    QVERIFY(wav.frames() > n);
    for (qint64 k = 0; k < wav.frames(); ++k) {
        const quint32 want = quint32(std::min<qint64>(k + 1, n));
        if (quint32(wav.sample(k, 8)) != want)
            QFAIL(qPrintable(QStringLiteral("frame %1 holds point %2, expected %3")
                                 .arg(k)
                                 .arg(quint32(wav.sample(k, 8)))
                                 .arg(want)));
        if (k >= 8 && k < n
            && std::fabs(wav.sample(k, 0) - volts[int(k)]) > 20.0 / 1048576.0 + 2e-6)
            QFAIL(qPrintable(QStringLiteral("frame %1: %2 V").arg(k).arg(wav.sample(k, 0))));
    }
}

// With echo on channel 0 the module returns one input-stream word per point played: a second
// thread reads them (and asks for the digital inputs) while this one streams.
void tst_Vkm58ApiStream::echoCountsEveryPoint()
{
    Vkm58Fixture fx;
    QVERIFY2(fx.start(QString(), QString(), QStringLiteral("send_buf_words = 16384")),
             qPrintable(fx.errorString()));
    Vkm58Record rec;
    QCOMPARE(fx.open(rec.get()), 0);
    streamConfig(rec.get());
    rec->cfg.inStream = TVKM58_IN_STREAM_CONFIG{VKM58_IN_MODE_ECHO, 0, 0, 0};
    QCOMPARE(VKM58_Configure(rec.get()), 0);
    const int n = 30000;
    const std::vector<uint32_t> words = streamWords(rec.get(), n);
    QCOMPARE(int(words.size()), 2 * n);

    std::atomic<bool> stop{false};
    std::vector<uint32_t> echo;
    std::atomic<int> readerError{0};
    std::atomic<int> diReads{0};
    std::atomic<int> echoed{0};
    std::thread reader([&] {
        std::vector<uint32_t> buf(4096);
        std::vector<uint32_t> marks(4096);
        while (!stop.load()) {
            const int got = VKM58_RecvInStreamData(rec.get(), buf.data(), marks.data(), 4096, 20);
            if (got < 0) {
                readerError = got;
                return;
            }
            echo.insert(echo.end(), buf.begin(), buf.begin() + got);
            echoed += got;
            uint8_t levels = 0;
            if (VKM58_DIAsyncIn(rec.get(), &levels) == 0)
                ++diReads;
        }
    });
    ThreadGuard readerGuard(reader, &stop);
    int sent = VKM58_Send(rec.get(), words.data(), uint32_t(words.size()), 0);
    QVERIFY(sent > 0);
    QCOMPARE(VKM58_StreamStartRequest(rec.get(), 0), 0);
    QCOMPARE(VKM58_StreamStartWaitDone(rec.get(), 2000), 0);
    while (sent < int(words.size())) {
        const int st = VKM58_Send(rec.get(), words.data() + sent,
                                  uint32_t(words.size()) - uint32_t(sent), 300);
        QVERIFY2(st >= 0, VKM58_GetErrorString(st));
        sent += st;
    }
    TVKM58_STATUS st;
    QVERIFY(waitDrained(rec.get(), n, st));
    QCOMPARE(VKM58_Stop(rec.get(), 0), 0);
    // The last echo words are on their way.
    QTRY_VERIFY_WITH_TIMEOUT(echoed.load() >= n, 5000);
    stop = true;
    reader.join();
    QCOMPARE(readerError.load(), 0);
    QVERIFY(diReads.load() > 0);
    QCOMPARE(st.pointsPlayed, quint64(n));
    QCOMPARE(int(echo.size()), n);
    for (int i = 0; i < n; ++i) {
        const uint32_t w = echo[size_t(i)];
        QCOMPARE(w >> 28, 0x8u);
        // The echo carries the code the point was sent with.
        QCOMPARE(w & 0xFFFFFFu, words[size_t(2 * i)] & 0xFFFFFFu);
    }
}

// A slave waits for its DI2 edge with a full FIFO and a send blocked behind it: a stop from
// another thread still gets through at once, and the module is stopped. What the blocked send
// had not handed over is void: the next start plays the new run's first point first.
void tst_Vkm58ApiStream::stopGetsThroughFullFifo()
{
    Vkm58Fixture fx;
    QVERIFY2(fx.start(QString(), QString(), QStringLiteral("send_buf_words = 4096")),
             qPrintable(fx.errorString()));
    Vkm58Record rec;
    QCOMPARE(fx.open(rec.get()), 0);
    streamConfig(rec.get(), VKM58_SYNC_SLAVE);
    QCOMPARE(VKM58_Configure(rec.get()), 0);
    const std::vector<uint32_t> words = streamWords(rec.get(), 10000);
    QCOMPARE(VKM58_Send(rec.get(), words.data(), uint32_t(words.size()), 0), 4096);
    QCOMPARE(VKM58_StreamStartRequest(rec.get(), 0), 0);
    QCOMPARE(VKM58_StreamStartWaitDone(rec.get(), 50), VKM58_ERR_NOT_DONE);
    std::atomic<int> blockedSend{-1};
    std::thread sender(
        [&] { blockedSend = VKM58_Send(rec.get(), words.data() + 4096, 4096, 1500); });
    // The send waits at the server behind the full FIFO.
    const auto sendsWaiting = [&] {
        return fx.slotStatus(1, QStringLiteral("pending_sends")).toInt();
    };
    QTRY_COMPARE_WITH_TIMEOUT(sendsWaiting(), 1, 5000);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(VKM58_StopWithTout(rec.get(), 0, 1000), 0);
    QVERIFY(timer.elapsed() < 1000);
    sender.join();
    // Answered when the stop came, short: the module took nothing of it while full.
    QVERIFY(blockedSend.load() >= 0 && blockedSend.load() < 4096);
    TVKM58_STATUS st;
    QCOMPARE(VKM58_GetStatus(rec.get(), &st), 0);
    QCOMPARE(int(st.running), 0);
    QCOMPARE(int(st.waitingStart), 0);
    QCOMPARE(st.fifoFill, 0u);

    // The next run: 1000 new points, started at once.
    const int n = 1000;
    const std::vector<uint32_t> next = streamWords(rec.get(), n, nullptr, 50000);
    QCOMPARE(VKM58_Send(rec.get(), next.data(), uint32_t(next.size()), 0), int(next.size()));
    QCOMPARE(VKM58_StreamStart(rec.get(), 0), 0);
    QVERIFY(waitDrained(rec.get(), n, st));
    QCOMPARE(VKM58_Stop(rec.get(), 0), 0);
    QCOMPARE(st.pointsPlayed, quint64(n));
    WavRecording wav;
    QString error;
    QVERIFY2(fx.lastRecording(wav, error), qPrintable(error));
    QVERIFY(wav.frames() >= n);
    for (int k = 0; k < n; ++k) {
        if (quint32(wav.sample(k, 8)) != quint32(50001 + k))
            QFAIL(qPrintable(QStringLiteral("frame %1 holds point %2, expected %3")
                                 .arg(k)
                                 .arg(quint32(wav.sample(k, 8)))
                                 .arg(50001 + k)));
    }
}

// The server dies while the stream worker sends: the send ends with the crate API's clear
// "connection lost" error within its timeout, and so does every later call.
void tst_Vkm58ApiStream::serverKilledMidStream()
{
    Vkm58Fixture fx;
    QVERIFY2(fx.start(QString(), QString(), QStringLiteral("send_buf_words = 16384"), 1.0),
             qPrintable(fx.errorString()));
    Vkm58Record rec;
    QCOMPARE(fx.open(rec.get()), 0);
    streamConfig(rec.get());
    QCOMPARE(VKM58_Configure(rec.get()), 0);
    const std::vector<uint32_t> words = streamWords(rec.get(), 20000);
    QVERIFY(VKM58_Send(rec.get(), words.data(), uint32_t(words.size()), 0) > 0);
    QCOMPARE(VKM58_StreamStartRequest(rec.get(), 0), 0);
    QCOMPARE(VKM58_StreamStartWaitDone(rec.get(), 2000), 0);

    std::atomic<int> failure{0};
    std::atomic<qint64> failedAt{0};
    std::atomic<bool> stop{false};
    std::atomic<qint64> handedOver{0};
    QElapsedTimer clock;
    clock.start();
    std::thread worker([&] {
        size_t pos = 0;
        while (!stop.load() && clock.elapsed() < 10000) {
            const int st = VKM58_Send(rec.get(), words.data() + pos, 4096, 300);
            if (st < 0) {
                failure = st;
                failedAt = clock.elapsed();
                return;
            }
            handedOver += st;
            pos = (pos + size_t(st)) % (words.size() - 4096);
        }
    });
    ThreadGuard workerGuard(worker, &stop);
    // The worker streams: the server dies under sends that go on.
    QTRY_VERIFY_WITH_TIMEOUT(handedOver.load() > 0, 5000);
    const qint64 killedAt = clock.elapsed();
    fx.vkmd().kill();
    worker.join();
    QVERIFY2(failure.load() != 0, "sending went on after the server died");
    QVERIFY2(failedAt.load() - killedAt < 300 + 1000 + 500,
             qPrintable(QString::number(failedAt.load() - killedAt)));
    QCOMPARE(failure.load(), int(VKM_ERR_CONNECTION_LOST));
    QCOMPARE(QString::fromLatin1(VKM58_GetErrorString(failure.load())),
             QString::fromLatin1(VKM_GetErrorString(VKM_ERR_CONNECTION_LOST)));
    QCOMPARE(VKM58_IsOpened(rec.get()), VKM58_ERR_NOT_OPENED);
    QElapsedTimer t;
    t.start();
    uint8_t levels = 0;
    QVERIFY(VKM58_DIAsyncIn(rec.get(), &levels) < 0);
    QVERIFY(VKM58_StopWithTout(rec.get(), 0, 1000) < 0);
    QVERIFY(t.elapsed() < 500);
}

QTEST_GUILESS_MAIN(tst_Vkm58ApiStream)
#include "tst_vkm58api_stream.moc"
