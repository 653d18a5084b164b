/*
 * Checks the value type that carries a result code, a message and a source type (library or device
 * API), together with the catalogue of predefined library failures. The cases pin down four
 * things: a default value is the shared success; equality looks only at code and type; update and
 * += keep the first failure they see; and the catalogue's codes and texts stay fixed. The last
 * case registers the type with Qt's meta-type system and carries a value through QVariant.
 */
#include "kvaro/core/Error.h"
#include "kvaro/core/StdErrors.h"

#include <QtTest>

#include <thread>

using Kvaro::Error;
using Kvaro::StdErrors;

// QTest::addColumn and QFETCH need the enum to be a declared meta-type, so without this the update
// rows that carry a type column would not compile.
Q_DECLARE_METATYPE(Kvaro::Error::Type)

class tst_Error : public QObject
{
    Q_OBJECT

private slots:
    void success();
    void equality_data();
    void equality();
    void update_data();
    void update();
    void updateWithItself();
    void plusAssign();
    void catalogue_data();
    void catalogue();
    void unknownUnitTypeNamesTheUnit();
    void metaType();
};

void tst_Error::success()
{
    // A default-constructed Error must read as the library success in every accessor: code 0,
    // empty text and Library type.
    const Error fresh;
    QVERIFY(fresh.isSuccess());
    QCOMPARE(fresh, Error::Success());
    QCOMPARE(fresh.code(), 0);
    QVERIFY(fresh.msg().isEmpty());
    QCOMPARE(fresh.type(), Error::Type::Library);
    // One process-wide value: the worker threads compare against the same object.
    const Error *fromOtherThread = nullptr;
    // The pointer is written on the other thread and read only after join(), so the comparison
    // cannot race; equal addresses mean Success() hands out one shared object rather than one per
    // thread.
    std::thread([&fromOtherThread] { fromOtherThread = &Error::Success(); }).join();
    QCOMPARE(fromOtherThread, &Error::Success());

    // Code 0 from a device API is not the library's success.
    QVERIFY(!Error(0, QString(), Error::Type::DeviceApi).isSuccess());
}

void tst_Error::equality_data()
{
    QTest::addColumn<Error>("a");
    QTest::addColumn<Error>("b");
    QTest::addColumn<bool>("equal");

    const auto lib = Error::Type::Library;
    const auto api = Error::Type::DeviceApi;
    // The message is ignored by equality: code -2 with texts "a" and "b" still compares equal
    // while the type matches.
    QTest::newRow("same code and type, other text")
        << Error(-2, "a", lib) << Error(-2, "b", lib) << true;
    // The type does take part: the same code -2 from the library and from the device API differ.
    QTest::newRow("library vs api, same code")
        << Error(-2, "x", lib) << Error(-2, "x", api) << false;
    QTest::newRow("other code") << Error(-2, "x", lib) << Error(-4, "x", lib) << false;
    QTest::newRow("api codes") << Error(-10208, "p", api) << Error(-10208, "q", api) << true;
    // These two catalogue entries share code -7 and differ only in text, so they compare equal.
    QTest::newRow("shared catalogue code")
        << StdErrors::OutGenRunning() << StdErrors::OutSignalTooManyPoints() << true;
    QTest::newRow("success vs failure") << Error() << StdErrors::SendBusy() << false;
}

void tst_Error::equality()
{
    QFETCH(Error, a);
    QFETCH(Error, b);
    QFETCH(bool, equal);
    // Both operators and both argument orders are checked, so a one-sided == or a != that
    // disagrees with == would fail.
    QCOMPARE(a == b, equal);
    QCOMPARE(a != b, !equal);
    QCOMPARE(b == a, equal);
}

void tst_Error::update_data()
{
    QTest::addColumn<Error>("current");
    QTest::addColumn<Error>("other");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<Error::Type>("type");

    // One device-API failure and one library failure, so each row can tell which operand's fields
    // survived update().
    const Error apiFail(-57, "Timeout", Error::Type::DeviceApi);
    const Error libFail = StdErrors::NoEnabledChannels();

    QTest::newRow("success + success")
        << Error() << Error() << 0 << QString() << Error::Type::Library;
    QTest::newRow("success + failure copies all fields")
        << Error() << apiFail << -57 << QString("Timeout") << Error::Type::DeviceApi;
    // Updating a failure with a success leaves it exactly as it was.
    QTest::newRow("failure + success keeps failure")
        << libFail << Error() << libFail.code() << libFail.msg() << Error::Type::Library;
    // When both sides fail, the receiver keeps its own code -12, text and Library type, and the
    // incoming -57 timeout is dropped.
    QTest::newRow("first failure wins")
        << libFail << apiFail << libFail.code() << libFail.msg() << Error::Type::Library;
}

void tst_Error::update()
{
    QFETCH(Error, current);
    QFETCH(Error, other);
    // update() changes current in place; the three QTEST lines then compare each field with the
    // row's expected column.
    current.update(other);
    QTEST(current.code(), "code");
    QTEST(current.msg(), "msg");
    QTEST(current.type(), "type");
}

void tst_Error::updateWithItself()
{
    // An error equal to the stored one (same code and type) with another text must not replace
    // it: the first failure's own text stays.
    Error err(-2, QStringLiteral("first"), Error::Type::Library);
    err.update(Error(-2, QStringLiteral("second"), Error::Type::Library));
    QCOMPARE(err.msg(), QStringLiteral("first"));
    // A success updated through a reference to itself stays a success, and a failure so updated
    // keeps every field.
    Error ok;
    const Error &okRef = ok;
    ok.update(okRef);
    QVERIFY(ok.isSuccess());
    QVERIFY(ok.msg().isEmpty());
    Error busy = StdErrors::SendBusy();
    const Error &busyRef = busy;
    busy.update(busyRef);
    // SendBusy is -2 in the catalogue; aliasing the argument with the target must leave code, type
    // and text intact.
    QCOMPARE(busy.code(), -2);
    QCOMPARE(busy.type(), Error::Type::Library);
    QCOMPARE(busy.msg(), StdErrors::SendBusy().msg());
}

void tst_Error::plusAssign()
{
    Error err;
    (err += StdErrors::OutGenStartTimeout()) += StdErrors::OutGenUpdateTimeout();
    // operator+= returns a reference, so the two += calls chain on err; it keeps -21 from the
    // first, not -22, following the same first-failure rule as update().
    QCOMPARE(err.code(), -21);
}

void tst_Error::catalogue_data()
{
    QTest::addColumn<Error>("err");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("msg");

    // Each row pins one catalogue entry's code and English text; changing either breaks that row.
    QTest::newRow("-1") << StdErrors::DeviceUnsupportedConfig() << -1
                        << "This configuration is not supported by device";
    QTest::newRow("-2") << StdErrors::SendBusy() << -2
                        << "Data sending in progress. No free space for new data";
    QTest::newRow("-4") << StdErrors::RecvInsufficientData() << -4
                        << "Received less data than requested";
    // Two entries share -7, so their row names carry a word to tell them apart.
    QTest::newRow("-7 running") << StdErrors::OutGenRunning() << -7
                                << "Output generation already running";
    QTest::newRow("-7 points") << StdErrors::OutSignalTooManyPoints() << -7
                               << "Output signal requires too many points";
    QTest::newRow("-8") << StdErrors::InvalidConfigType() << -8 << "Invalid configuration type";
    QTest::newRow("-10") << StdErrors::UnsupportedOutSyncMode() << -10
                         << "Unsupported synchronous output generation mode";
    QTest::newRow("-12") << StdErrors::NoEnabledChannels() << -12 << "No one channel is enabled";
    QTest::newRow("-13") << StdErrors::UnsupportedSignalInMode() << -13
                         << "Specified signal type is not supported in current mode";
    QTest::newRow("-18") << StdErrors::RecvNoData() << -18 << "No module data was received";
    QTest::newRow("-20") << StdErrors::OutGenInvalidState() << -20
                         << "Invalid operation for current output generation state";
    QTest::newRow("-21") << StdErrors::OutGenStartTimeout() << -21
                         << "Generation start waiting timeout";
    QTest::newRow("-22") << StdErrors::OutGenUpdateTimeout() << -22
                         << "Generated signal update waiting timeout";
}

void tst_Error::catalogue()
{
    QFETCH(Error, err);
    QTEST(err.code(), "code");
    QTEST(err.msg(), "msg");
    // Each listed entry is expected to be a library-type failure, never a success.
    QCOMPARE(err.type(), Error::Type::Library);
    QVERIFY(!err.isSuccess());
}

void tst_Error::unknownUnitTypeNamesTheUnit()
{
    // The unit name is appended in parentheses: "kPa" gives "Unknown unit type (kPa)" with code
    // -19.
    const Error err = StdErrors::UnknownUnitType("kPa");
    QCOMPARE(err.code(), -19);
    QCOMPARE(err.msg(), QString("Unknown unit type (kPa)"));
}

void tst_Error::metaType()
{
    // Called twice: registering again must not fail or change the id found below.
    Error::registerType();
    Error::registerType();
    // Lookup by the qualified name must give the same id as qMetaTypeId, so the type is registered
    // as "Kvaro::Error".
    const int id = QMetaType::type("Kvaro::Error");
    QVERIFY(id != QMetaType::UnknownType);
    QCOMPARE(id, qMetaTypeId<Kvaro::Error>());
    // Round-trips a catalogue error through QVariant; the comparison relies on code-and-type
    // equality.
    const QVariant v = QVariant::fromValue(StdErrors::SendBusy());
    QCOMPARE(v.value<Error>(), StdErrors::SendBusy());
}

QTEST_GUILESS_MAIN(tst_Error)
#include "tst_error.moc"
