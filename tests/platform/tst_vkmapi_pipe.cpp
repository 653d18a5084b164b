// The module channel's word pipe through the crate API against a real vkmd with the loop-back
// module: round trips, timeouts, backpressure, busy channels, two threads on one channel, and a
// server that goes away.

#include "platform/vkmapi/vkmapi.h"
#include "tests/support/ScopedVkm.h"
#include "tests/support/VkmdProcess.h"

#include <QTcpServer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {
const char *kSerial = "N16S0001"; // the built-in configuration's crate; loop-back in slot 4
// Slot numbers count from 1, and the status and ctl calls below name this same slot as 4.
constexpr uint16_t kLoopSlot = 4;

// The words are deterministic for a given seed, so the sender and the checker build the same
// sequence. Three shift-and-xor steps advance x for each word, and the +1 keeps the state nonzero
// for seed 0, because a zero state would stay zero forever.
std::vector<uint32_t> pattern(size_t n, uint32_t seed)
{
    std::vector<uint32_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t &w : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        w = x;
    }
    return v;
}
} // namespace

// Most cases share m_vkmd. Cases that drop, refuse, kill or stop the server, or that need link
// options, start a VkmdProcess of their own; stalledIntake uses the shared one and turns the stall
// back off.
class tst_VkmapiPipe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void recvTimeout_data();
    void recvTimeout();
    void recvReady_data();
    void recvReady();
    void shutdownWakesAWaitingReceive();
    void stalledIntake();
    void slowLink();
    void openErrors_data();
    void openErrors();
    void busyChannel();
    void sendAndReceiveFromTwoThreads();
    void droppedByOperator();
    void refusedOpens();
    void serverKilledMidTransfer();
    void serverShutdown();
    void absentServer();
    void silentServer();
    void recordChecks();
    void errorTexts();

private:
    VkmdProcess m_vkmd; // for the cases that leave the server as they found it
};

void tst_VkmapiPipe::initTestCase()
{
    // The shared server starts once with its built-in configuration, whose crate kSerial carries
    // the loop-back in slot 4.
    QVERIFY2(m_vkmd.start(), qPrintable(m_vkmd.errorString()));
}

void tst_VkmapiPipe::roundTrip_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("block");
    QTest::newRow("one word") << 1 << 1;
    QTest::newRow("1000 words at once") << 1000 << 1000;
    // 200000 words exceed one frame, which VKM_RecvReady refuses at 65537 words, so this transfer
    // spans several frames.
    QTest::newRow("larger than one frame") << 200000 << 200000;
    QTest::newRow("many small blocks") << 5000 << 7;
}

void tst_VkmapiPipe::roundTrip()
{
    QFETCH(int, count);
    QFETCH(int, block);
    ScopedVkm mod;
    QCOMPARE(mod.openModule(m_vkmd.port(), kSerial, kLoopSlot), 0);
    const std::vector<uint32_t> words = pattern(size_t(count), uint32_t(count));
    // The last block can be shorter: 5000 words in blocks of 7 make 714 full blocks and one of 2.
    for (int done = 0; done < count;) {
        const int n = std::min(block, count - done);
        QCOMPARE(VKM_Send(mod.get(), words.data() + done, uint32_t(n), 2000), n);
        done += n;
    }
    // One extra slot in each buffer keeps 0xDEADBEEF, so any write past the count shows up at
    // index count.
    std::vector<uint32_t> got(size_t(count) + 1, 0xDEADBEEF);
    std::vector<uint32_t> marks(size_t(count) + 1, 0xDEADBEEF);
    QCOMPARE(VKM_Recv(mod.get(), got.data(), marks.data(), uint32_t(count), 5000), count);
    QVERIFY(std::equal(words.begin(), words.end(), got.begin()));
    QCOMPARE(got[size_t(count)], 0xDEADBEEFu); // nothing written past n
    // The loop-back words come back with mark 0. Only the first and last marks are checked here.
    QCOMPARE(marks[0], 0u);
    QCOMPARE(marks[size_t(count) - 1], 0u);
    // Nothing more is queued.
    uint32_t extra = 0;
    // A timeout of 0 polls and returns 0 at once when nothing waits.
    QCOMPARE(VKM_Recv(mod.get(), &extra, nullptr, 1, 0), 0);
}

void tst_VkmapiPipe::recvTimeout_data()
{
    QTest::addColumn<int>("toutMs");
    QTest::newRow("0 ms") << 0;
    QTest::newRow("50 ms") << 50;
    QTest::newRow("400 ms") << 400;
}

// A receive with nothing to receive returns 0 words after its timeout, not before and not much
// later; words that came meanwhile are returned by it.
void tst_VkmapiPipe::recvTimeout()
{
    QFETCH(int, toutMs);
    ScopedVkm mod;
    QCOMPARE(mod.openModule(m_vkmd.port(), kSerial, kLoopSlot), 0);
    uint32_t words[4] = {};
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(VKM_Recv(mod.get(), words, nullptr, 4, uint32_t(toutMs)), 0);
    const qint64 elapsed = timer.elapsed();
    // The lower bound allows 1 ms of timer rounding and the upper bound 300 ms of scheduling
    // slack. For the 0 ms row only the upper bound can fail.
    QVERIFY2(elapsed >= toutMs - 1 && elapsed < toutMs + 300, qPrintable(QString::number(elapsed)));

    const uint32_t one = 7;
    QCOMPARE(VKM_Send(mod.get(), &one, 1, 100), 1);
    timer.restart();
    // Four words are asked for, but the single waiting word comes back without the call waiting
    // for the rest, within the same slack.
    QCOMPARE(VKM_Recv(mod.get(), words, nullptr, 4, uint32_t(toutMs)), 1);
    QCOMPARE(words[0], 7u);
    QVERIFY(timer.elapsed() < toutMs + 300);
}

void tst_VkmapiPipe::recvReady_data()
{
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("gatherMs");
    QTest::addColumn<int>("toutMs");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    // Three waiting words with no gather time return at once. Gathering 200 ms returns them after
    // about 200 ms, checked within 150 to 700. With nothing sent, the 300 ms timeout ends the call
    // with 0 words.
    QTest::newRow("words waiting, no gathering") << 3 << 0 << 5000 << 0 << 300;
    QTest::newRow("words waiting, gathered for 200 ms") << 3 << 200 << 5000 << 150 << 700;
    QTest::newRow("nothing within 300 ms") << 0 << 0 << 300 << 299 << 800;
}

// A ready-receive returns what waits as soon as its oldest word has waited the gather time,
// however long its timeout, and 0 words only after the timeout.
void tst_VkmapiPipe::recvReady()
{
    QFETCH(int, sent);
    QFETCH(int, gatherMs);
    QFETCH(int, toutMs);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    ScopedVkm mod;
    QCOMPARE(mod.openModule(m_vkmd.port(), kSerial, kLoopSlot), 0);
    const std::vector<uint32_t> words = pattern(size_t(sent), 5);
    QElapsedTimer timer;
    timer.start();
    // The timer starts before the send, so the measured time includes the gather time counted from
    // the words' arrival.
    QCOMPARE(VKM_Send(mod.get(), words.data(), uint32_t(sent), 1000), sent);
    std::vector<uint32_t> got(100, 0);
    // marks starts at 1, so the check below proves each mark of a received word was written as 0.
    std::vector<uint32_t> marks(100, 1);
    QCOMPARE(VKM_RecvReady(mod.get(), got.data(), marks.data(), 100, uint32_t(toutMs),
                           uint32_t(gatherMs)),
             sent);
    const qint64 elapsed = timer.elapsed();
    QVERIFY2(elapsed >= minMs && elapsed < maxMs, qPrintable(QString::number(elapsed)));
    QVERIFY(std::equal(words.begin(), words.end(), got.begin()));
    QVERIFY(std::all_of(marks.begin(), marks.begin() + sent, [](uint32_t m) { return m == 0; }));
    // More than one frame's worth is refused rather than split.
    QCOMPARE(VKM_RecvReady(mod.get(), got.data(), nullptr, 65537, 0, 0), VKM_ERR_INVALID_PARAM);
    // No words into no buffers, as the API allows: an answer of none.
    QCOMPARE(VKM_RecvReady(mod.get(), nullptr, nullptr, 0, 0, 0), 0);
    QCOMPARE(VKM_Recv(mod.get(), nullptr, nullptr, 0, 0), 0);
}

// VKM_Shutdown from another thread ends a receive that would wait for seconds, and the record
// reports the connection closed until VKM_Close.
void tst_VkmapiPipe::shutdownWakesAWaitingReceive()
{
    ScopedVkm mod;
    QCOMPARE(mod.openModule(m_vkmd.port(), kSerial, kLoopSlot), 0);
    // This is atomic because the receiver thread writes it and the main thread reads it after
    // join.
    std::atomic<int> result{1};
    QElapsedTimer timer;
    timer.start();
    std::thread receiver([&] {
        uint32_t w = 0;
        result = VKM_RecvReady(mod.get(), &w, nullptr, 1, 10000, 0);
    });
    // The receive waits at the server when the shutdown comes.
    const auto waiting = [&] {
        // pending_receives counts receives held at the server for this slot. Waiting for 1 makes
        // sure the shutdown arrives after the receive has started, not before it.
        return m_vkmd.status().slot(kSerial, kLoopSlot, QStringLiteral("pending_receives")).toInt();
    };
    QTRY_COMPARE_WITH_TIMEOUT(waiting(), 1, 5000);
    QCOMPARE(VKM_Shutdown(mod.get()), 0);
    receiver.join();
    // This is far below the 10000 ms receive timeout, so the shutdown ended the receive, not the
    // timeout.
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(result.load(), VKM_ERR_NOT_OPENED);
    const uint32_t one = 1;
    QCOMPARE(VKM_Send(mod.get(), &one, 1, 100), VKM_ERR_NOT_OPENED);
    QCOMPARE(VKM_IsOpened(mod.get()), VKM_ERR_NOT_OPENED);
    // VKM_Close still succeeds on the shut-down record and frees the channel, as the next open
    // shows.
    QCOMPARE(VKM_Close(mod.get()), 0);
    // The channel is free for the next client.
    ScopedVkm again;
    QCOMPARE(again.openModule(m_vkmd.port(), kSerial, kLoopSlot), 0);
}

// "stall" stops the module's intake: sends block for their timeout and take nothing; after
// "stall off" the same words go through.
void tst_VkmapiPipe::stalledIntake()
{
    ScopedVkm mod;
    QCOMPARE(mod.openModule(m_vkmd.port(), kSerial, kLoopSlot), 0);
    int code = -1;
    // The slot is given as the text "4", the same slot as kLoopSlot, and code receives the
    // command's exit status.
    m_vkmd.ctl({"stall", kSerial, "4", "on"}, &code);
    QCOMPARE(code, 0);
    QCOMPARE(m_vkmd.status().slot(kSerial, 4, "stalled"), QStringLiteral("yes"));
    const std::vector<uint32_t> words = pattern(100, 3);
    QElapsedTimer timer;
    timer.start();
    // With intake stalled, the send takes none of the 100 words and returns 0 after its 250 ms,
    // checked within 240 to 750 ms.
    QCOMPARE(VKM_Send(mod.get(), words.data(), 100, 250), 0);
    QVERIFY(timer.elapsed() >= 240);
    QVERIFY(timer.elapsed() < 250 + 500);
    // A zero timeout gives up at once with 0 words.
    QCOMPARE(VKM_Send(mod.get(), words.data(), 100, 0), 0);
    m_vkmd.ctl({"stall", kSerial, "4", "off"}, &code);
    QCOMPARE(code, 0);
    QCOMPARE(VKM_Send(mod.get(), words.data(), 100, 250), 100);
    std::vector<uint32_t> got(100);
    QCOMPARE(VKM_Recv(mod.get(), got.data(), nullptr, 100, 1000), 100);
    // got equals words exactly, so nothing from the stalled sends was taken in later.
    QCOMPARE(got, words);
}

// Each connection a link of 2 MB/s with 40 ms latency: a word's way there and back crosses the
// link four times; a mebibyte takes half a second to get through; a send whose timeout ends first
// reports the words that crossed, and the loop-back returns exactly those, in order.
void tst_VkmapiPipe::slowLink()
{
    VkmdProcess vkmd;
    // This case uses a private server, so the slow link affects no other case.
    QVERIFY2(vkmd.start(QString(), {"--link-rate", "2000000", "--link-latency", "40"}),
             qPrintable(vkmd.errorString()));
    const VkmdStatus st = vkmd.status();
    QCOMPARE(st.server("link_rate"), QStringLiteral("2000000"));
    QCOMPARE(st.server("link_latency_ms"), QStringLiteral("40"));
    ScopedVkm mod;
    QCOMPARE(mod.openModule(vkmd.port(), kSerial, kLoopSlot), 0);
    const uint32_t one = 5;
    uint32_t back = 0;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(VKM_Send(mod.get(), &one, 1, 1000), 1);
    QCOMPARE(VKM_Recv(mod.get(), &back, nullptr, 1, 1000), 1);
    QCOMPARE(back, one);
    // Four crossings of 40 ms take at least 160 ms; allowing 2 ms for rounding gives the bound of
    // 158.
    QVERIFY2(timer.elapsed() >= 4 * 40 - 2, qPrintable(QString::number(timer.elapsed())));

    // 262144 words of 4 bytes each make 1048576 bytes.
    const std::vector<uint32_t> words = pattern(262144, 9); // 1 MiB
    timer.restart();
    QCOMPARE(VKM_Send(mod.get(), words.data(), uint32_t(words.size()), 5000), int(words.size()));
    // 1048576 bytes at 2000000 bytes per second take 1048576 * 1000 / 2000000 = 524 ms in integer
    // math. With 10 ms of slack, the send must take at least 514 ms.
    QVERIFY2(timer.elapsed() >= 1048576 * 1000 / 2000000 - 10,
             qPrintable(QString::number(timer.elapsed())));
    // The 100 ms timeout ends before all 262144 words cross, so the send reports only part of
    // them: more than 0 and fewer than 65536 words.
    const int part = VKM_Send(mod.get(), words.data(), uint32_t(words.size()), 100);
    QVERIFY2(part > 0 && part < 65536, qPrintable(QString::number(part)));

    // The buffer fits the full send followed by the partial one. The loop-back returns them in
    // that order, so the second send's words start at index 262144.
    std::vector<uint32_t> got(words.size() + size_t(part));
    QCOMPARE(VKM_Recv(mod.get(), got.data(), nullptr, uint32_t(got.size()), 10000),
             int(got.size()));
    QVERIFY(std::equal(words.begin(), words.end(), got.begin()));
    QVERIFY(std::equal(words.begin(), words.begin() + part, got.begin() + long(words.size())));
    // A further receive gets nothing within 200 ms, so no words beyond part were delivered.
    QCOMPARE(VKM_Recv(mod.get(), &back, nullptr, 1, 200), 0);
}

void tst_VkmapiPipe::openErrors_data()
{
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("status");
    // When opening, an empty slot gives VKM_ERR_NO_MODULE and slot 17 gives VKM_ERR_INVALID_PARAM
    // rather than the VKM_ERR_SLOT of the statistics query. Slot 1 of the built-in crate opens.
    QTest::newRow("empty slot") << QByteArray(kSerial) << 3 << int(VKM_ERR_NO_MODULE);
    QTest::newRow("slot 17") << QByteArray(kSerial) << 17 << int(VKM_ERR_INVALID_PARAM);
    QTest::newRow("unknown crate") << QByteArray("NOPE") << 1 << int(VKM_ERR_CRATE_NOT_FOUND);
    QTest::newRow("VKM58 slot") << QByteArray(kSerial) << 1 << 0;
}

void tst_VkmapiPipe::openErrors()
{
    QFETCH(QByteArray, serial);
    QFETCH(int, slot);
    QFETCH(int, status);
    ScopedVkm mod;
    QCOMPARE(mod.openModule(m_vkmd.port(), serial.constData(), uint16_t(slot)), status);
    // A failed open leaves the record not opened, whatever the error.
    QCOMPARE(VKM_IsOpened(mod.get()), status == 0 ? 0 : int(VKM_ERR_NOT_OPENED));
}

void tst_VkmapiPipe::busyChannel()
{
    ScopedVkm first;
    QCOMPARE(first.openModule(m_vkmd.port(), kSerial, kLoopSlot), 0);
    ScopedVkm second;
    // first holds the channel, so second is refused with VKM_ERR_BUSY, and the error text for that
    // code contains busy.
    QCOMPARE(second.openModule(m_vkmd.port(), kSerial, kLoopSlot), VKM_ERR_BUSY);
    QVERIFY(QByteArray(VKM_GetErrorString(VKM_ERR_BUSY)).contains("busy"));
    // The first holder is unaffected.
    const uint32_t w = 42;
    QCOMPARE(VKM_Send(first.get(), &w, 1, 100), 1);
    uint32_t got = 0;
    QCOMPARE(VKM_Recv(first.get(), &got, nullptr, 1, 1000), 1);
    QCOMPARE(VKM_Close(first.get()), 0);
    // The refused second record kept the port, serial and slot that openModule put in it, so a
    // plain VKM_Open connects it once first has closed.
    QCOMPARE(VKM_Open(second.get()), 0);
    // Nothing of the first client is left for the second.
    QCOMPARE(VKM_Send(first.get(), &w, 1, 100), VKM_ERR_NOT_OPENED);
    // The word 42 was already received by first, so the new holder finds nothing queued within 50
    // ms.
    QCOMPARE(VKM_Recv(second.get(), &got, nullptr, 1, 50), 0);
}

// The stream worker sends while the application thread receives, on one record.
void tst_VkmapiPipe::sendAndReceiveFromTwoThreads()
{
    ScopedVkm mod;
    QCOMPARE(mod.openModule(m_vkmd.port(), kSerial, kLoopSlot), 0);
    // 600000 words move in sends of up to 4000 and receives of up to 3000, so the two threads
    // interleave on the one record for many rounds.
    const size_t total = 600000;
    const std::vector<uint32_t> words = pattern(total, 11);
    std::atomic<int> sendError{0};
    std::thread sender([&] {
        for (size_t done = 0; done < total;) {
            const uint32_t n = uint32_t(std::min<size_t>(4000, total - done));
            // A send may take fewer words than asked, so done advances by the returned count.
            const int r = VKM_Send(mod.get(), words.data() + done, n, 3000);
            if (r < 0) {
                // This is atomic because the main thread reads it after join.
                sendError = r;
                return;
            }
            done += size_t(r);
        }
    });
    std::vector<uint32_t> got(total);
    size_t received = 0;
    int recvError = 0;
    QElapsedTimer timer;
    timer.start();
    // The loop ends once every word has arrived, on an error, or after 20 s, so a stalled transfer
    // fails the count check instead of hanging.
    while (received < total && timer.elapsed() < 20000) {
        // Each receive waits at most 100 ms and may return 0 words, which only moves the loop on
        // to check the deadline again.
        const int r = VKM_Recv(mod.get(), got.data() + received, nullptr,
                               uint32_t(std::min<size_t>(3000, total - received)), 100);
        if (r < 0) {
            recvError = r;
            break;
        }
        received += size_t(r);
    }
    sender.join();
    QCOMPARE(sendError.load(), 0);
    QCOMPARE(recvError, 0);
    QCOMPARE(received, total);
    QVERIFY(got == words);
}

void tst_VkmapiPipe::droppedByOperator()
{
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start(), qPrintable(vkmd.errorString()));
    ScopedVkm mod;
    QCOMPARE(mod.openModule(vkmd.port(), kSerial, kLoopSlot), 0);
    int code = -1;
    // The drop command's output contains dropped, and its exit code is 0.
    QVERIFY(vkmd.ctl({"drop", kSerial, "4"}, &code).contains("dropped"));
    QCOMPARE(code, 0);
    uint32_t w = 0;
    QElapsedTimer timer;
    timer.start();
    // The drop ends the receive within 1 s, well before its 3000 ms timeout.
    QCOMPARE(VKM_Recv(mod.get(), &w, nullptr, 1, 3000), VKM_ERR_CHANNEL_DROPPED);
    QVERIFY(timer.elapsed() < 1000);
    QCOMPARE(VKM_IsOpened(mod.get()), VKM_ERR_NOT_OPENED);
    // Even though the record reports itself not opened, the send gives VKM_ERR_CHANNEL_DROPPED
    // rather than VKM_ERR_NOT_OPENED.
    QCOMPARE(VKM_Send(mod.get(), &w, 1, 100), VKM_ERR_CHANNEL_DROPPED);
    // The channel is free again, and the same record reopens without a close.
    QCOMPARE(VKM_Open(mod.get()), 0);
    QCOMPARE(VKM_Send(mod.get(), &w, 1, 100), 1);
}

void tst_VkmapiPipe::refusedOpens()
{
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start(), qPrintable(vkmd.errorString()));
    ScopedVkm held;
    // held is opened before refusing starts, and it must keep working while new opens are refused.
    QCOMPARE(held.openModule(vkmd.port(), kSerial, kLoopSlot), 0);
    int code = -1;
    vkmd.ctl({"refuse", "on"}, &code);
    QCOMPARE(code, 0);
    ScopedVkm mod;
    QCOMPARE(mod.openModule(vkmd.port(), kSerial, 1), VKM_ERR_REFUSED);
    ScopedVkm crate;
    // Crate connections are refused as well, not only module channels.
    QCOMPARE(VKM_OpenCrate(crate.get(), VkmdProcess::addr(), vkmd.port(), 0, kSerial),
             VKM_ERR_REFUSED);
    // Server control and channels already open keep working.
    ScopedVkm svc;
    QCOMPARE(VKM_OpenSvcControl(svc.get(), VkmdProcess::addr(), vkmd.port()), 0);
    const uint32_t w = 5;
    QCOMPARE(VKM_Send(held.get(), &w, 1, 100), 1);
    vkmd.ctl({"refuse", "off"}, &code);
    // With refusing off, the same record opens the same slot that was refused before.
    QCOMPARE(mod.openModule(vkmd.port(), kSerial, 1), 0);
}

// A server that dies while a receive waits and while sends go on: both end at once with a
// clear error, well within their timeouts, and the record reports itself closed.
void tst_VkmapiPipe::serverKilledMidTransfer()
{
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start(), qPrintable(vkmd.errorString()));
    ScopedVkm mod;
    QCOMPARE(mod.openModule(vkmd.port(), kSerial, kLoopSlot), 0);
    std::atomic<int> recvResult{1};
    std::atomic<qint64> recvEndedMs{-1};
    QElapsedTimer timer;
    timer.start();
    std::thread receiver([&] {
        // At 1048576 words per call, each receive takes whatever has arrived in one go.
        std::vector<uint32_t> buf(1u << 20);
        int r = 0;
        // Receives everything the sender gets through until the server dies.
        while ((r = VKM_Recv(mod.get(), buf.data(), nullptr, uint32_t(buf.size()), 10000)) >= 0) {
        }
        recvResult = r;
        recvEndedMs = timer.elapsed();
    });
    const std::vector<uint32_t> words = pattern(5000, 5);
    int sendResult = 0;
    qint64 killedAtMs = -1;
    while (sendResult >= 0 && timer.elapsed() < 5000) {
        // The kill happens once, after 300 ms of sending. The loop keeps sending until a send
        // fails or 5 s pass.
        if (killedAtMs < 0 && timer.elapsed() > 300) {
            vkmd.kill();
            killedAtMs = timer.elapsed();
        }
        sendResult = VKM_Send(mod.get(), words.data(), uint32_t(words.size()), 10000);
    }
    const qint64 sendEndedMs = timer.elapsed();
    receiver.join();
    QVERIFY(killedAtMs > 0);
    QVERIFY2(sendResult == VKM_ERR_CONNECTION_LOST, qPrintable(QString::number(sendResult)));
    QVERIFY2(recvResult == VKM_ERR_CONNECTION_LOST, qPrintable(QString::number(recvResult)));
    // Both calls have 10000 ms timeouts, so ending within 1000 ms of the kill shows the lost
    // connection was noticed at once.
    QVERIFY2(sendEndedMs - killedAtMs < 1000,
             qPrintable(QString::number(sendEndedMs - killedAtMs)));
    QVERIFY2(recvEndedMs - killedAtMs < 1000,
             qPrintable(QString::number(recvEndedMs - killedAtMs)));
    QCOMPARE(VKM_IsOpened(mod.get()), VKM_ERR_NOT_OPENED);
    // Reopening a dead server fails at once.
    timer.restart();
    // With no server on the port, the reopen fails with VKM_ERR_CONNECT within a second.
    QCOMPARE(VKM_Open(mod.get()), VKM_ERR_CONNECT);
    QVERIFY(timer.elapsed() < 1000);
}

void tst_VkmapiPipe::serverShutdown()
{
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start(), qPrintable(vkmd.errorString()));
    ScopedVkm mod;
    QCOMPARE(mod.openModule(vkmd.port(), kSerial, kLoopSlot), 0);
    // An orderly stop returns exit status 0 and logs stopped. The open channel then reports
    // VKM_ERR_SHUTDOWN, unlike the VKM_ERR_CONNECTION_LOST that a kill gives.
    QCOMPARE(vkmd.stop(), 0);
    QVERIFY(vkmd.log().contains("stopped"));
    uint32_t w = 0;
    QCOMPARE(VKM_Recv(mod.get(), &w, nullptr, 1, 2000), VKM_ERR_SHUTDOWN);
}

void tst_VkmapiPipe::absentServer()
{
    quint16 port = 0;
    {
        // Listening on port 0 gets a free port. Leaving the scope closes the listener, so nothing
        // listens on that port afterwards.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    ScopedVkm svc;
    QElapsedTimer timer;
    timer.start();
    // A refused connection fails within a second with VKM_ERR_CONNECT and leaves the record not
    // opened.
    QCOMPARE(VKM_OpenSvcControl(svc.get(), VkmdProcess::addr(), port), VKM_ERR_CONNECT);
    QVERIFY(timer.elapsed() < 1000);
    QCOMPARE(VKM_IsOpened(svc.get()), VKM_ERR_NOT_OPENED);
    uint32_t v = 0;
    QCOMPARE(VKM_GetServerVersion(svc.get(), &v), VKM_ERR_NOT_OPENED);
}

// Something listens but never answers: opening gives up after the record's timeout.
void tst_VkmapiPipe::silentServer()
{
    QTcpServer silent;
    // The listener accepts connections, but this test never reads or writes on them, so the open
    // gets no answer.
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    ScopedVkm svc;
    // The record's tout_ms bounds the wait for an answer. The lower check of 290 allows for timer
    // rounding under 300.
    svc->tout_ms = 300;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(VKM_OpenSvcControl(svc.get(), VkmdProcess::addr(), silent.serverPort()),
             VKM_ERR_TIMEOUT);
    QVERIFY(timer.elapsed() >= 290);
    QVERIFY(timer.elapsed() < 1000);
}

void tst_VkmapiPipe::recordChecks()
{
    TVKM raw;
    // An all-zero record is not an initialized one: opening and querying it report
    // VKM_ERR_NOT_INITIALIZED, not VKM_ERR_NOT_OPENED.
    std::memset(&raw, 0, sizeof raw);
    QCOMPARE(VKM_Open(&raw), VKM_ERR_NOT_INITIALIZED);
    QCOMPARE(VKM_IsOpened(&raw), VKM_ERR_NOT_INITIALIZED);
    QCOMPARE(VKM_Init(nullptr), VKM_ERR_INVALID_PARAM);

    ScopedVkm rec;
    // A fresh ScopedVkm holds the default address and port and channel 0.
    QCOMPARE(rec->addr, uint32_t(VKM_DEFAULT_ADDR));
    QCOMPARE(int(rec->port), VKM_DEFAULT_PORT);
    QCOMPARE(int(rec->channel), 0);
    QCOMPARE(VKM_IsOpened(rec.get()), VKM_ERR_NOT_OPENED);
    // Closing a record that was never opened is not an error.
    QCOMPARE(VKM_Close(rec.get()), 0);

    QCOMPARE(VKM_OpenSvcControl(rec.get(), VkmdProcess::addr(), m_vkmd.port()), 0);
    // A second open on a record that is already open is refused with VKM_ERR_ALREADY_OPENED.
    QCOMPARE(VKM_OpenSvcControl(rec.get(), VkmdProcess::addr(), m_vkmd.port()),
             VKM_ERR_ALREADY_OPENED);
    uint32_t w = 0;
    // The server control connection has no word pipe, so send and receive give
    // VKM_ERR_WRONG_CHANNEL.
    QCOMPARE(VKM_Send(rec.get(), &w, 1, 0), VKM_ERR_WRONG_CHANNEL);
    QCOMPARE(VKM_Recv(rec.get(), &w, nullptr, 1, 0), VKM_ERR_WRONG_CHANNEL);

    ScopedVkm mod;
    QCOMPARE(mod.openModule(m_vkmd.port(), kSerial, kLoopSlot), 0);
    // A null buffer with a count of 1 is refused, but a count of 0 with a null buffer sends
    // nothing and returns 0.
    QCOMPARE(VKM_Send(mod.get(), nullptr, 1, 0), VKM_ERR_INVALID_PARAM);
    QCOMPARE(VKM_Send(mod.get(), nullptr, 0, 0), 0);
    uint16_t ids[VKM_SLOT_COUNT];
    // Crate queries need a crate connection; on a module channel they give VKM_ERR_WRONG_CHANNEL.
    QCOMPARE(VKM_GetCrateModules(mod.get(), ids), VKM_ERR_WRONG_CHANNEL);
}

void tst_VkmapiPipe::errorTexts()
{
    // Each of the 30 codes from -1001 down to -1030 must have a text other than Unknown error,
    // made only of printable ASCII.
    for (int code = -1001; code >= -1030; --code) {
        const QByteArray text = VKM_GetErrorString(code);
        QVERIFY2(text != "Unknown error", qPrintable(QString::number(code)));
        for (char c : text)
            QVERIFY(c >= ' ' && c < 127);
    }
    QCOMPARE(QByteArray(VKM_GetErrorString(0)), QByteArray("Success"));
    // Codes past -1030, and unrelated negative codes such as -86, fall back to Unknown error.
    QCOMPARE(QByteArray(VKM_GetErrorString(-1031)), QByteArray("Unknown error"));
    QCOMPARE(QByteArray(VKM_GetErrorString(-86)), QByteArray("Unknown error"));
}

QTEST_GUILESS_MAIN(tst_VkmapiPipe)
#include "tst_vkmapi_pipe.moc"
