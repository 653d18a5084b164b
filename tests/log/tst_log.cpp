/*
 * Exercises the logging singleton in five areas: its fixed table of eight levels, how report()
 * builds a message for known and unknown level numbers, how a device prefixes the text, which
 * level and error each convenience slot attaches, and delivery of messages emitted from another
 * thread. Each case watches the singleton's message signal, either with a QSignalSpy or with a
 * receiver object. It then inspects the shared LogMessage pointer the signal carries.
 */
#include "../core/TestDevice.h"
#include "kvaro/core/StdErrors.h"
#include "kvaro/log/Log.h"

#include <QThread>
#include <QtTest>

using Kvaro::Error;
using Kvaro::Log;
using Kvaro::LogLevel;
using Kvaro::LogMessage;
using MsgPtr = QSharedPointer<LogMessage>;

// Collects records on the thread it lives in.
class Collector : public QObject
{
    Q_OBJECT

public:
    // Parallel lists: records[i] arrived while threads[i] was the current thread.
    QList<MsgPtr> records;
    QList<QThread *> threads;

public slots:
    // Records the thread it runs on, which lets the cross-thread case check where delivery
    // happened.
    void take(QSharedPointer<Kvaro::LogMessage> msg)
    {
        records.append(msg);
        threads.append(QThread::currentThread());
    }
};

class tst_Log : public QObject
{
    Q_OBJECT

private slots:
    void levelTable_data();
    void levelTable();
    void levelOrder();
    void unknownLevel();
    void reportWithoutDevice();
    void devicePrefix_data();
    void devicePrefix();
    void convenienceSlots_data();
    void convenienceSlots();
    void crossThreadDeliveryKeepsOrder();
};

void tst_Log::levelTable_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("color");

    // Each level number maps to a fixed name and colour; the three debug levels share gray.
    QTest::newRow("1") << 1 << "Critical Errors" << int(Qt::darkRed);
    QTest::newRow("2") << 2 << "Errors" << int(Qt::red);
    QTest::newRow("3") << 3 << "Warnings" << int(Qt::darkYellow);
    QTest::newRow("4") << 4 << "Info" << int(Qt::darkGreen);
    QTest::newRow("5") << 5 << "Details" << int(Qt::black);
    QTest::newRow("6") << 6 << "Debug 1" << int(Qt::gray);
    QTest::newRow("7") << 7 << "Debug 2" << int(Qt::gray);
    QTest::newRow("8") << 8 << "Debug 3" << int(Qt::gray);
}

void tst_Log::levelTable()
{
    QFETCH(int, number);
    QFETCH(int, color);
    // LogLevel::Number is built from a plain int so each row can name its level by number.
    const LogLevel lvl = Log::instance().level(LogLevel::Number(number));
    QCOMPARE(int(lvl.number()), number);
    QTEST(lvl.name(), "name");
    QCOMPARE(lvl.color(), QColor(Qt::GlobalColor(color)));
}

void tst_Log::levelOrder()
{
    // Retranslating first checks that rebuilding the names keeps eight levels, numbered 1 to 8 in
    // order, each with a name.
    Log::instance().retranslate();
    const QList<LogLevel> levels = Log::instance().logLevels();
    QCOMPARE(levels.size(), 8);
    for (int i = 0; i < levels.size(); ++i) {
        QCOMPARE(int(levels.at(i).number()), i + 1);
        QVERIFY(!levels.at(i).name().isEmpty());
    }
}

void tst_Log::unknownLevel()
{
    QSignalSpy spy(&Log::instance(), &Log::message);
    // 42 is outside 1..8, yet the message is still emitted with its text; its level is empty:
    // number 0, no name, invalid colour.
    Log::instance().report(LogLevel::Number(42), "odd");
    QCOMPARE(spy.size(), 1);
    const auto msg = spy.at(0).at(0).value<MsgPtr>();
    QCOMPARE(int(msg->level().number()), 0);
    QVERIFY(msg->level().name().isEmpty());
    QVERIFY(!msg->level().color().isValid());
    QCOMPARE(msg->text(), QString("odd"));

    // The table itself is untouched.
    QCOMPARE(Log::instance().logLevels().size(), 8);
    // Looking up 42 again still yields an empty level, so the earlier report did not add an entry.
    QVERIFY(!Log::instance().level(LogLevel::Number(42)).color().isValid());
}

void tst_Log::reportWithoutDevice()
{
    QSignalSpy spy(&Log::instance(), &Log::message);
    const QDateTime before = QDateTime::currentDateTime();
    // With a null device the text gets no prefix, and the error passed in is stored on the message
    // as given.
    Log::instance().report(LogLevel::Warning, "plain text", nullptr, Kvaro::StdErrors::SendBusy());
    QCOMPARE(spy.size(), 1);
    const auto msg = spy.at(0).at(0).value<MsgPtr>();
    QCOMPARE(msg->text(), QString("plain text"));
    QCOMPARE(msg->level().number(), LogLevel::Warning);
    QCOMPARE(msg->level().name(), QString("Warnings"));
    QCOMPARE(msg->err(), Kvaro::StdErrors::SendBusy());
    // The time is stamped inside report(), so it lies between the two clock readings around the
    // call.
    QVERIFY(msg->time() >= before);
    QVERIFY(msg->time() <= QDateTime::currentDateTime());
}

void tst_Log::devicePrefix_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("text");

    // With a serial the prefix is "name, serial: "; with an empty serial only the name and colon,
    // as in "TestDev-A: opened".
    QTest::newRow("with serial") << "S-17"
                                 << "TestDev-A, S-17: opened";
    QTest::newRow("serial unknown") << QString() << "TestDev-A: opened";
}

void tst_Log::devicePrefix()
{
    QFETCH(QString, serial);
    TestDevice dev(serial);
    QSignalSpy spy(&Log::instance(), &Log::message);
    Log::instance().info("opened", &dev);
    // info and error apply the same prefix, so both spied messages must match the row's text.
    Log::instance().error("opened", Kvaro::StdErrors::SendBusy(), &dev);
    QCOMPARE(spy.size(), 2);
    for (const auto &args : spy) {
        const auto msg = args.at(0).value<MsgPtr>();
        QTEST(msg->text(), "text");
    }
}

void tst_Log::convenienceSlots_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("errCode");

    // which picks the slot; level is the expected number (Info 4, Detail 5, Warning 3, Error 2),
    // and errCode is 0 for the slots that take no error.
    QTest::newRow("info") << 0 << 4 << 0;
    QTest::newRow("detail") << 1 << 5 << 0;
    QTest::newRow("warning") << 2 << 3 << 0;
    QTest::newRow("error") << 3 << 2 << -12;
}

void tst_Log::convenienceSlots()
{
    QFETCH(int, which);
    Log &log = Log::instance();
    QSignalSpy spy(&log, &Log::message);
    switch (which) {
    case 0:
        log.info("m");
        break;
    case 1:
        log.detail("m");
        break;
    case 2:
        log.warning("m");
        break;
    default:
        log.error("m", Kvaro::StdErrors::NoEnabledChannels());
        break;
    }
    QCOMPARE(spy.size(), 1);
    const auto msg = spy.at(0).at(0).value<MsgPtr>();
    QTEST(int(msg->level().number()), "level");
    QTEST(msg->err().code(), "errCode");
    QCOMPARE(msg->text(), QString("m"));
}

void tst_Log::crossThreadDeliveryKeepsOrder()
{
    Collector collector;
    connect(&Log::instance(), &Log::message, &collector, &Collector::take);

    const int count = 500;
    // The worker emits 500 messages from its own thread; collector lives on the test thread, so Qt
    // queues each call to it.
    QThread *worker = QThread::create([] {
        for (int i = 0; i < count; ++i)
            Log::instance().detail(QString::number(i));
    });
    worker->start();
    QVERIFY(worker->wait(10000));
    delete worker;

    // QTRY_COMPARE runs the event loop until all queued calls have been delivered.
    QTRY_COMPARE(collector.records.size(), count);
    for (int i = 0; i < count; ++i) {
        // Delivery must keep emission order and run on the test thread, not the worker.
        QCOMPARE(collector.records.at(i)->text(), QString::number(i));
        QCOMPARE(collector.threads.at(i), QThread::currentThread());
    }
    disconnect(&Log::instance(), nullptr, &collector, nullptr);
}

QTEST_GUILESS_MAIN(tst_Log)
#include "tst_log.moc"
