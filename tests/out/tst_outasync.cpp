/*
 * Tests asynchronous output and input and the per-channel DAC converter table, mostly through
 * TestOutDevice. WordDevice is a DevOutAsyncDigSwMask whose hook records each whole word it
 * writes. The table rows show that the mask merges kept lines with the previous state in software.
 * FlushDevice implements only the send hooks of DevOutSyncIfaceSend, with a count of deferred
 * blocks. With it, the provided privOutSyncFlushData is checked for how many flush attempts it
 * makes, which error wins, and that it always calls the finish hook once.
 */
#include "TestOutDevice.h"

#include "kvaro/core/DeviceInfo.h"
#include "kvaro/core/StdErrors.h"
#include "kvaro/out/DevOutAsyncDigSwMask.h"
#include "kvaro/signals/SignalConverterLinear.h"

#include <QtTest>

using namespace Kvaro;

namespace {
// Writes whole words only; records them.
class WordDevice : public DevOutAsyncDigSwMask
{
public:
    explicit WordDevice(unsigned init)
        : DevOutAsyncDigSwMask(init)
    {}
    // Every word the base class hands to the hook, in order.
    QVector<unsigned> words;

protected:
    void protOutAsyncDigAllLines(unsigned word, Error &) override { words << word; }
};

// The provided flush: one transfer attempt, busy while data is left, always finished.
class FlushDevice : public DevOutSyncIfaceSend
{
public:
    // Number of blocks still waiting; each successful flush attempt removes one.
    int deferred = 0;
    int flushes = 0;
    int finishes = 0;
    Error flushErr;
    Error finishErr;

    void privOutSyncSendData(const double *, int, const unsigned *, int, unsigned, unsigned,
                             Error &) override
    {}
    bool privOutSyncHasDefferedData() const override { return deferred > 0; }
    // A set flushErr fails the attempt and leaves the count unchanged.
    void privOutSyncTryFlushData(unsigned, Error &err) override
    {
        ++flushes;
        if (!flushErr.isSuccess()) {
            err = flushErr;
            return;
        }
        --deferred;
    }
    // Finishing drops whatever is still waiting and counts the call.
    void privOutSyncSendFinish(Error &err) override
    {
        ++finishes;
        deferred = 0;
        if (!finishErr.isSuccess())
            err = finishErr;
    }
    bool privOutSyncUnderflowOccured() const override { return false; }
};
} // namespace

// Asynchronous outputs and inputs, the DAC value converters, and the provided flush of the send
// hooks.
class tst_OutAsync : public QObject
{
    Q_OBJECT

private slots:
    void converterTable();
    void asyncDacAppliesTheConverter();
    void asyncDigKeepMask_data();
    void asyncDigKeepMask();
    void swMaskMergesKeptLines();
    void inputsAreRead();
    void flushData_data();
    void flushData();
};

void tst_OutAsync::converterTable()
{
    TestOutDevice dev;
    // TestOutDevice reports 4 converter channels, and a channel without a converter passes values
    // unchanged.
    QCOMPARE(dev.outDacConverterChannelsCnt(), 4);
    QCOMPARE(dev.outDacConvertValue(1, 1.25), 1.25);
    QVERIFY(!dev.outDacHasConverter(1));

    SignalConverterLinear lin(2, -1);
    // The converter gives 2 * 3 - 1 = 5.
    QCOMPARE(lin.covert(3), 5.0);
    Error err;
    dev.outDacSetConverter(1, lin, err);
    dev.outDacSetConverter(3, lin, err);
    // Changing lin after it was set still leaves channel 1 at 5, and the table entry is not lin
    // itself.
    lin.setK(10); // the table holds a clone
    QVERIFY(err.isSuccess());
    QCOMPARE(dev.outDacConvertValue(1, 3), 5.0);
    QVERIFY(dev.outDacConverter(1) != &lin);

    // A model with fewer channels keeps the converters of the remaining ones.
    dev.updateInfo(DeviceInfo(TestOutTypeInfo::mod2()));
    QCOMPARE(dev.outDacConverterChannelsCnt(), 2);
    QVERIFY(dev.outDacHasConverter(1));
    dev.updateInfo(DeviceInfo(TestOutTypeInfo::mod4()));
    QVERIFY(!dev.outDacHasConverter(3));

    dev.outDacClearConverter(1);
    QVERIFY(!dev.outDacHasConverter(1));
    dev.outDacSetConverter(0, lin, err);
    dev.outDacClearConverters();
    QVERIFY(!dev.outDacHasConverter(0));

    // An out-of-range channel only logs a warning, and converting on it passes the value
    // unchanged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("channel 9 outside"));
    dev.outDacSetConverter(9, lin, err); // a soft assert, not a crash
    QCOMPARE(dev.outDacConvertValue(9, 2), 2.0);
}

void tst_OutAsync::asyncDacAppliesTheConverter()
{
    TestOutDevice dev;
    Error err;
    dev.outAsyncDac(0, 1.5, err);
    // Channel 2 gives 0.5 * 2.0 + 0.1 = 1.1, while channel 0, with no converter, keeps 1.5.
    dev.outDacSetConverter(2, SignalConverterLinear(0.5, 0.1), err);
    dev.outAsyncDac(2, 2.0, err);
    QVERIFY(err.isSuccess());
    QCOMPARE(dev.asyncDacWrites(), (QVector<QPair<int, double>>{{0, 1.5}, {2, 1.1}}));

    const Error failure(-1, QStringLiteral("no"), Error::Type::DeviceApi);
    // The failing hook's error reaches the caller unchanged.
    dev.failAt(TestOutDevice::Step::AsyncDac, failure);
    Error err2;
    dev.outAsyncDac(0, 1, err2);
    QCOMPARE(err2, failure);
}

void tst_OutAsync::asyncDigKeepMask_data()
{
    QTest::addColumn<unsigned>("value");
    // Set bits of keepMask mark lines that keep their previous state. The result is (before &
    // keepMask) | (value & ~keepMask).
    QTest::addColumn<bool>("withMask"); // false: the form without a mask
    QTest::addColumn<unsigned>("keepMask");
    QTest::addColumn<unsigned>("before");
    QTest::addColumn<unsigned>("after");

    QTest::newRow("all lines") << 0x5u << false << 0u << 0xF0u << 0x5u;
    // (0xF0 & ~0x5) | (0x5 & 0x5) gives 0xF5.
    QTest::newRow("only lines 0 and 2 change") << 0x5u << true << ~0x5u << 0xF0u << 0xF5u;
    // (0xFF & 0xF0) | (0x0 & 0x0F) gives 0xF0.
    QTest::newRow("kept lines stay high") << 0x0u << true << 0xF0u << 0xFFu << 0xF0u;
}

void tst_OutAsync::asyncDigKeepMask()
{
    QFETCH(unsigned, value);
    QFETCH(bool, withMask);
    QFETCH(unsigned, keepMask);
    QFETCH(unsigned, before);
    QFETCH(unsigned, after);

    // Through the device hook and through the software mask, with the same outcome.
    TestOutDevice dev;
    WordDevice words(before);
    Error err;
    if (withMask) {
        dev.outAsyncDigAll(value, keepMask, err);
        words.outAsyncDigAll(value, keepMask, err);
    } else {
        dev.outAsyncDigAll(value, err);
        words.outAsyncDigAll(value, err);
    }
    QVERIFY(err.isSuccess());
    // The form without a mask reaches the device hook with keepMask 0.
    QCOMPARE(dev.asyncDigWrites(), (QVector<QPair<unsigned, unsigned>>{{value, keepMask}}));
    QCOMPARE(words.words, QVector<unsigned>{after});
    QCOMPARE(words.outAsyncDigState(), after);
}

void tst_OutAsync::swMaskMergesKeptLines()
{
    WordDevice words(0xF0);
    Error err;
    // 0xF0 | 0x0F gives 0xFF.
    words.outAsyncDigAll(0x0F, 0xF0, err);
    QCOMPARE(words.words, QVector<unsigned>{0xFF});
    // The kept low nibble comes from the previous write (0xFF), not from the initial 0xF0, which
    // gives 0x0F.
    words.outAsyncDigAll(0x00, 0x0F, err);
    QCOMPARE(words.words.last(), 0x0Fu);
}

void tst_OutAsync::inputsAreRead()
{
    TestOutDevice dev;
    unsigned value = 0;
    Error err;
    dev.inAsyncDig(value, err);
    QVERIFY(err.isSuccess());
    // TestOutDevice reports 0x2 on its input lines.
    QCOMPARE(value, 0x2u);
}

void tst_OutAsync::flushData_data()
{
    QTest::addColumn<int>("deferred");
    QTest::addColumn<int>("flushCode");
    QTest::addColumn<int>("finishCode");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("flushes");

    // The columns give the deferred blocks, the flush error code, the finish error code, the
    // expected code and the expected number of flush attempts. 0 means no error.
    QTest::newRow("nothing waiting: only finished") << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("everything goes in one attempt") << 1 << 0 << 0 << 0 << 1;
    // Only one attempt is made: one of two blocks remains, so the result is SendBusy (-2).
    QTest::newRow("data left is busy") << 2 << 0 << 0 << -2 << 1;
    // The flush error is kept even though finishing also fails.
    QTest::newRow("transfer failure wins over finish failure") << 1 << -50 << -60 << -50 << 1;
    QTest::newRow("finish failure after success counts") << 1 << 0 << -60 << -60 << 1;
}

void tst_OutAsync::flushData()
{
    QFETCH(int, deferred);
    QFETCH(int, flushCode);
    QFETCH(int, finishCode);
    QFETCH(int, code);
    QFETCH(int, flushes);

    FlushDevice dev;
    dev.deferred = deferred;
    if (flushCode)
        dev.flushErr = Error(flushCode, QStringLiteral("flush"), Error::Type::DeviceApi);
    if (finishCode)
        dev.finishErr = Error(finishCode, QStringLiteral("finish"), Error::Type::DeviceApi);
    Error err;
    dev.privOutSyncFlushData(10, err);
    QCOMPARE(err.code(), code);
    if (code == -2)
        QCOMPARE(err, StdErrors::SendBusy());
    QCOMPARE(dev.flushes, flushes);
    // The finish hook runs exactly once in every row, whatever the flush did.
    QCOMPARE(dev.finishes, 1); // always completed
}

QTEST_GUILESS_MAIN(tst_OutAsync)
#include "tst_outasync.moc"
