// Word exchange over a real module channel (the server's loop-back module, which returns every
// word sent to it stamped with the crate's marks): the frame receiver's remainder and mark
// handling, the start-mark wait, and the frame sender's deferral of a frame begun.

#include "TestLoopModule.h"
#include "VkmTestServer.h"

#include "kvaro/log/Log.h"
#include "kvaro/vkm/DeviceFrameSender.h"
#include "kvaro/vkm/VKMCrate.h"
#include "kvaro/vkm/VKMCrateConfig.h"
#include "kvaro/vkm/VKMModuleFrameReceiver.h"
#include "kvaro/vkm/VKMModuleRawWordsTracker.h"
#include "kvaro/vkm/VKMService.h"
#include "kvaro/vkm/VKMServiceConfig.h"
#include "kvaro/vkm/VKMSyncMarkTypes.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <numeric>
#include <vector>

using namespace Kvaro;
using Sync = VKMCrateSyncConfig;
using Sender = DeviceFrameSender<VKMModule, quint32>;

namespace {

// N16A with a loop-back module in slot 3.
VkmdConfig serverConfig()
{
    VkmdConfig cfg;
    cfg.version("2.1.0.0").crate("N16A").slot(3, VkmdConfig::kLoopback);
    return cfg;
}

// The smallest buffers the server allows: 1024 words in the module's intake and 1024 waiting for
// the client, so a test can fill the channel and then make room word by word.
constexpr int bufWords = 1024;

std::vector<quint32> sequence(quint32 first, int n)
{
    std::vector<quint32> words(static_cast<size_t>(n));
    std::iota(words.begin(), words.end(), first);
    return words;
}

class CountingTracker : public VKMModuleRawWordsTracker
{
public:
    void rawWordsReceived(const quint32 *, const quint32 *marks, int count) override
    {
        received += count;
        withMarks = marks != nullptr;
    }
    void rawWordsSent(const quint32 *, int count) override { sends.append(count); }

    int received = 0;
    bool withMarks = false;
    QList<int> sends;
};

QStringList logTexts(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &args : spy)
        texts << args.at(0).value<QSharedPointer<LogMessage>>()->text();
    return texts;
}

} // namespace

class tst_VkmFrames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void receiverKeepsRemainder_data();
    void receiverKeepsRemainder();
    void receiverMarks();
    void receiverWaitsForStartMark();
    void senderDefersFrameBegun_data();
    void senderDefersFrameBegun();
    void senderHoldsNewBlockWhileDeferred();
    void transferErrors();

private:
    void send(const std::vector<quint32> &words);
    // Sends until the channel takes no more; the words go to m_sent.
    void fill();
    // Receives exactly n words into m_got.
    void receive(int n);
    // Receives until m_got holds total words.
    void receiveUntil(size_t total);
    void configureCrate(Sync::StartMarkMode start, bool childrenSync);
    void makeStartMark();
    qint64 loopFifoWords() const;

    VkmTestServer m_server;
    QSharedPointer<VKMService> m_service;
    QSharedPointer<VKMCrate> m_crate;
    QSharedPointer<TestLoopModule> m_module;
    std::vector<quint32> m_sent;
    std::vector<quint32> m_got;
    quint32 m_next = 1;
};

void tst_VkmFrames::initTestCase()
{
    TestLoopModule::registerKind();
    QVERIFY2(m_server.start(serverConfig()), qPrintable(m_server.errorString()));
    m_service = QSharedPointer<VKMService>::create(m_server.ref());
    Error err;
    m_service->open(err);
    VKMServiceConfig svcCfg;
    svcCfg.modulesBufConfig().setEnabled(true);
    svcCfg.modulesBufConfig().setSendBufSize(bufWords);
    svcCfg.modulesBufConfig().setRecvBufSize(bufWords);
    m_service->configure(svcCfg, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    m_crate = m_service->updateDevicesList(err).value(0);
    QVERIFY2(m_crate, qPrintable(err.msg()));
    m_module = qSharedPointerObjectCast<TestLoopModule>(m_crate->module(3));
    QVERIFY(m_module);
    m_crate->open(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
}

void tst_VkmFrames::init()
{
    m_sent.clear();
    m_got.clear();
    Error err;
    m_module->open(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
}

void tst_VkmFrames::cleanup()
{
    // Closing the channel empties the loop-back module: every case starts from an empty pipe.
    m_module->close();
    m_module->setRawWordsTracker(nullptr);
    m_server.ctl({QStringLiteral("stall"), QStringLiteral("N16A"), QStringLiteral("3"),
                  QStringLiteral("off")});
    Error err;
    m_crate->syncMarksGenStop(err);
}

void tst_VkmFrames::send(const std::vector<quint32> &words)
{
    int count = 0;
    Error err;
    m_module->rawWordsSend(words.data(), int(words.size()), 1000, count, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(count, int(words.size()));
    m_sent.insert(m_sent.end(), words.begin(), words.end());
}

void tst_VkmFrames::fill()
{
    const std::vector<quint32> words = sequence(m_next, 3 * bufWords);
    int count = 0;
    Error err;
    m_module->rawWordsSend(words.data(), int(words.size()), 100, count, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QVERIFY(count >= 2 * bufWords && count < int(words.size()));
    m_sent.insert(m_sent.end(), words.begin(), words.begin() + count);
    m_next += quint32(words.size());
}

void tst_VkmFrames::receive(int n)
{
    std::vector<quint32> words(static_cast<size_t>(n));
    int count = 0;
    Error err;
    m_module->rawWordsWithMraksReceive(words.data(), nullptr, n, 1000, count, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(count, n);
    m_got.insert(m_got.end(), words.begin(), words.end());
}

void tst_VkmFrames::receiveUntil(size_t total)
{
    while (m_got.size() < total) {
        const int n = int(std::min(total - m_got.size(), size_t(bufWords)));
        const size_t before = m_got.size();
        receive(n);
        if (m_got.size() == before)
            return; // receive() failed the test
    }
}

void tst_VkmFrames::configureCrate(Sync::StartMarkMode start, bool childrenSync)
{
    VKMCrateConfig cfg;
    cfg.syncConfig().setEnabled(true);
    cfg.syncConfig().setStartMarkMode(start);
    cfg.syncConfig().setChildrenSyncStartEnabled(childrenSync);
    Error err;
    m_crate->configure(cfg, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
}

// Words the loop-back module holds that have not come back to the client yet (-1: not told).
qint64 tst_VkmFrames::loopFifoWords() const
{
    bool ok = false;
    const qint64 n = m_server.status()
                         .module(QStringLiteral("N16A"), 3, QStringLiteral("fifo_words"))
                         .toLongLong(&ok);
    return ok ? n : -1;
}

void tst_VkmFrames::makeStartMark()
{
    // The words sent before have come back (stamped) before the mark is made: each send ended
    // with all its words taken by the module, so none may wait in its FIFO.
    QTRY_COMPARE_WITH_TIMEOUT(loopFifoWords(), qint64(0), 5000);
    Error err;
    m_crate->syncMarksGenManual(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
}

void tst_VkmFrames::receiverKeepsRemainder_data()
{
    QTest::addColumn<int>("frameSize");
    QTest::addColumn<int>("maxWords");
    QTest::addColumn<QList<int>>("batches"); // words sent before each read
    QTest::addColumn<QList<int>>("counts");  // words delivered by each read

    QTest::newRow("ten words in frames of four")
        << 4 << 10 << QList<int>{10, 6} << QList<int>{8, 8};
    QTest::newRow("rest completes a frame") << 3 << 5 << QList<int>{5, 1} << QList<int>{3, 3};
    QTest::newRow("less than a frame") << 5 << 8 << QList<int>{3, 2, 0} << QList<int>{0, 5, 0};
    QTest::newRow("frames of one") << 1 << 4 << QList<int>{7, 0} << QList<int>{4, 3};
}

void tst_VkmFrames::receiverKeepsRemainder()
{
    QFETCH(int, frameSize);
    QFETCH(int, maxWords);
    QFETCH(QList<int>, batches);
    QFETCH(QList<int>, counts);

    CountingTracker tracker;
    m_module->setRawWordsTracker(&tracker);
    VKMModuleFrameReceiver receiver(m_module.data());
    QVERIFY(!receiver.start(frameSize, 1)); // no marks wanted: no waiting either
    QCOMPARE(receiver.syncMarkRecvFirstStartMarkCh(), 0);

    std::vector<quint32> delivered;
    for (int i = 0; i < batches.size(); ++i) {
        send(sequence(m_next, batches.at(i)));
        m_next += quint32(batches.at(i));
        quint32 *words = nullptr;
        quint32 *marks = nullptr;
        int count = -1;
        Error err;
        receiver.rawGetFrames(maxWords, 100, words, &marks, count, err);
        QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
        QCOMPARE(count, counts.at(i));
        delivered.insert(delivered.end(), words, words + count);
    }
    // Whole frames, in order, nothing lost or repeated; the rest waits in the receiver.
    const int total = std::accumulate(counts.begin(), counts.end(), 0);
    QCOMPARE(delivered, std::vector<quint32>(m_sent.begin(), m_sent.begin() + total));
    QCOMPARE(receiver.remainderCount(), int(m_sent.size()) - total);
    QCOMPARE(tracker.received, int(m_sent.size()));
    QVERIFY(tracker.withMarks);
}

void tst_VkmFrames::receiverMarks()
{
    configureCrate(Sync::StartMarkMode::Manual, false);
    TestLoopConfig modCfg;
    modCfg.marks().setStartMarksRecvEnabled(true);
    modCfg.marks().setSecondMarksRecvEnabled(true);
    Error err;
    m_module->configure(modCfg, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));

    VKMModuleFrameReceiver receiver(m_module.data());
    QVERIFY(!receiver.start(4, 2)); // frames of two samples of two words
    send(sequence(1, 4));
    makeStartMark();
    send(sequence(5, 4));

    quint32 *words = nullptr;
    int count = 0;
    receiver.getFrames(8, 500, words, count, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(count, 8);
    QCOMPARE(std::vector<quint32>(words, words + count), sequence(1, 8));
    const QVector<quint16> start = receiver.syncMarkRecvGet(VKMSyncMarkTypes::start());
    QCOMPARE(start.size(), 4);
    QCOMPARE(start.at(1), start.at(0));
    QCOMPARE(start.at(2), quint16(start.at(0) + 1));
    QCOMPARE(start.at(3), start.at(2));
    QCOMPARE(receiver.syncMarkRecvGet(VKMSyncMarkTypes::second()).size(), 4);

    m_module->configure(TestLoopConfig(), err);
}

void tst_VkmFrames::receiverWaitsForStartMark()
{
    configureCrate(Sync::StartMarkMode::Manual, true);
    Error err;
    m_module->configure(TestLoopConfig(), err); // the crate asks its modules to wait
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));

    VKMModuleFrameReceiver receiver(m_module.data());
    QVERIFY(receiver.start(2, 1));
    QVERIFY(receiver.waitingStartMark());

    quint32 *words = nullptr;
    int count = -1;
    send(sequence(100, 3));
    receiver.getFrames(10, 100, words, count, err); // no mark yet: nothing delivered
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(count, 0);
    QVERIFY(receiver.waitingStartMark());

    send(sequence(103, 2)); // words 100..104 before the mark
    makeStartMark();
    send(sequence(105, 6)); // 105..110 after it
    receiver.getFrames(10, 100, words, count, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QVERIFY(!receiver.waitingStartMark());
    // Data starts with the frame holding the first marked word (104, 105); the mark sits on its
    // second channel.
    QCOMPARE(receiver.syncMarkRecvFirstStartMarkCh(), 1);
    QCOMPARE(std::vector<quint32>(words, words + count), sequence(104, 6));

    receiver.getFrames(10, 100, words, count, err);
    QCOMPARE(count, 0); // 110 waits for its frame's second word
    send(sequence(111, 1));
    receiver.getFrames(10, 100, words, count, err);
    QCOMPARE(std::vector<quint32>(words, words + count), sequence(110, 2));
}

void tst_VkmFrames::senderDefersFrameBegun_data()
{
    QTest::addColumn<int>("room");
    QTest::addColumn<int>("frameSize");
    QTest::addColumn<int>("blockWords");
    QTest::addColumn<int>("deferred");
    QTest::addColumn<int>("handled");

    QTest::newRow("one frame a block, 60 of 100 taken") << 60 << 100 << 100 << 40 << 100;
    QTest::newRow("nothing taken: the first frame waits") << 0 << 100 << 100 << 100 << 100;
    QTest::newRow("whole frames taken") << 8 << 4 << 10 << 0 << 8;
    QTest::newRow("rest of a frame begun") << 6 << 4 << 12 << 2 << 8;
    QTest::newRow("last frame short") << 9 << 4 << 10 << 1 << 10;
}

void tst_VkmFrames::senderDefersFrameBegun()
{
    QFETCH(int, room);
    QFETCH(int, frameSize);
    QFETCH(int, blockWords);

    CountingTracker tracker;
    fill();
    receive(room);
    m_module->setRawWordsTracker(&tracker);

    Sender sender(m_module.data());
    sender.setFrameSize(frameSize);
    sender.reserve(blockWords);
    const std::vector<quint32> block = sequence(0xB0000000u, blockWords);
    int handled = -1;
    Error err;
    sender.putFrames(block.data(), blockWords, 100, &handled, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(tracker.sends, QList<int>{room});
    QTEST(sender.deferredCount(), "deferred");
    QTEST(handled, "handled");

    // Once there is room, the deferred words go first, and the stream has no gap.
    receiveUntil(m_sent.size());
    sender.flushDeferred(300, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(sender.deferredCount(), 0);
    m_sent.insert(m_sent.end(), block.begin(), block.begin() + handled);
    receiveUntil(m_sent.size());
    QCOMPARE(m_got, m_sent);
}

void tst_VkmFrames::senderHoldsNewBlockWhileDeferred()
{
    fill();
    receive(60);
    Sender sender(m_module.data());
    sender.setFrameSize(100);
    const std::vector<quint32> first = sequence(0xA0000000u, 100);
    const std::vector<quint32> second = sequence(0xC0000000u, 100);
    int handled = -1;
    Error err;
    sender.putFrames(first.data(), 100, 100, &handled, err);
    QCOMPARE(sender.deferredCount(), 40);

    // Still no room: the deferred words stay and the new block is not touched.
    sender.putFrames(second.data(), 100, 100, &handled, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(sender.deferredCount(), 40);
    QCOMPARE(handled, 0);

    receiveUntil(m_sent.size());
    sender.putFrames(second.data(), 100, 300, &handled, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(handled, 100);
    QCOMPARE(sender.deferredCount(), 0);
    m_sent.insert(m_sent.end(), first.begin(), first.end());
    m_sent.insert(m_sent.end(), second.begin(), second.end());
    receiveUntil(m_sent.size());
    QCOMPARE(m_got, m_sent);

    sender.clear();
    QCOMPARE(sender.deferredCount(), 0);
    QCOMPARE(sender.frameSize(), 1);
}

void tst_VkmFrames::transferErrors()
{
    QSignalSpy log(&Log::instance(), &Log::message);
    Sender sender(m_module.data());
    sender.setFrameSize(50);
    const std::vector<quint32> block = sequence(1, 50);
    int handled = -1;
    Error err;

    // The intake stops: the whole frame waits in the sender.
    m_server.ctl({QStringLiteral("stall"), QStringLiteral("N16A"), QStringLiteral("3"),
                  QStringLiteral("on")});
    sender.putFrames(block.data(), 50, 100, &handled, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(sender.deferredCount(), 50);

    // The server drops the channel: a failed attempt keeps the deferred words, is logged and
    // returned with the API's code and text.
    m_server.ctl({QStringLiteral("drop"), QStringLiteral("N16A"), QStringLiteral("3")});
    sender.flushDeferred(100, err);
    QCOMPARE(err.type(), Error::Type::DeviceApi);
    QVERIFY(!err.isSuccess());
    QCOMPARE(err.msg(), QString::fromLocal8Bit(VKM_GetErrorString(err.code())));
    QCOMPARE(sender.deferredCount(), 50);
    QVERIFY(logTexts(log).last().endsWith(QLatin1String("Data send error")));

    // New words that fail to go are not deferred.
    sender.dropDeferred();
    Error sendErr;
    sender.putFrames(block.data(), 50, 100, &handled, sendErr);
    QVERIFY(!sendErr.isSuccess());
    QCOMPARE(sender.deferredCount(), 0);
    QCOMPARE(handled, 0);

    // The receiver logs its failures the same way and delivers nothing.
    VKMModuleFrameReceiver receiver(m_module.data());
    receiver.start(1, 1);
    quint32 *words = nullptr;
    int count = -1;
    Error recvErr;
    receiver.getFrames(10, 100, words, count, recvErr);
    QCOMPARE(recvErr.type(), Error::Type::DeviceApi);
    QCOMPARE(count, 0);
    QVERIFY(logTexts(log).last().endsWith(QLatin1String("Data receive error")));
    QVERIFY(!receiver.syncMarkRecvWaitReady(100, recvErr));
}

QTEST_GUILESS_MAIN(tst_VkmFrames)
#include "tst_vkmframes.moc"
