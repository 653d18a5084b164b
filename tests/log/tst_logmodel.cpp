/*
 * Tests the table model that stores every record the log singleton emits and shows only those
 * whose level number is at most the chosen one. The model keeps all records (recordCount) apart
 * from the visible rows (rowCount). setLogLevel rebuilds the rows from the records, announcing
 * removal and insertion to views, and stores the choice in QSettings under LogModel/loglvl, where
 * a newly built model reads it back. init() clears the settings before each case, so the stored
 * level is absent unless a case writes one before building its model.
 */
#include "kvaro/core/StdErrors.h"
#include "kvaro/log/Log.h"
#include "kvaro/log/LogModel.h"
#include "tests/support/TestSettings.h"

#include <QBrush>
#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using Kvaro::Error;
using Kvaro::Log;
using Kvaro::LogLevel;
using Kvaro::LogModel;

// Every case starts with an empty settings file in a temporary directory.
class tst_LogModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void columnsAndHeaders();
    void filterHidesAndRestoresInPlace();
    void decoration_data();
    void decoration();
    void colourAndToolTip();
    void clearEmptiesHistory();
    void filterRemembered_data();
    void filterRemembered();
    void viewReadsWhileRowsChange();
    void readerThreadDuringChanges();

private:
    static QStringList texts(const LogModel &model);
    static void setStoredLevel(int number);
    // Holds the settings file for the whole run; initTestCase points the settings there.
    QTemporaryDir m_settingsDir;
};

void tst_LogModel::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    // Organization and application names must be set before any QSettings is built, since a
    // default-constructed QSettings uses them to locate its storage.
    QCoreApplication::setOrganizationName("Velmar");
    QCoreApplication::setApplicationName("tst_logmodel");
    useTemporarySettings(m_settingsDir.path());
}

void tst_LogModel::init()
{
    // Removes a level stored by an earlier case, which would otherwise change the next model's
    // starting filter.
    QSettings().clear();
}

QStringList tst_LogModel::texts(const LogModel &model)
{
    QStringList list;
    // Reads the text column of visible rows only, so filtered-out records are not listed.
    for (int row = 0; row < model.rowCount(); ++row)
        list << model.index(row, LogModel::TextColumn).data().toString();
    return list;
}

void tst_LogModel::setStoredLevel(int number)
{
    QSettings settings;
    // Writes the key the model reads when constructed, so it must be called before the LogModel is
    // created.
    settings.setValue("LogModel/loglvl", number);
}

void tst_LogModel::columnsAndHeaders()
{
    LogModel model;
    // Three columns with horizontal display headers only; a vertical header or another role gives
    // an invalid QVariant.
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString("Record time"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString("Level"));
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QString("Text"));
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());

    // The model is already connected when info() is called, and the record is checked at once as
    // row 0 with no event loop in between.
    Log::instance().info("one");
    QCOMPARE(model.flags(model.index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    QCOMPARE(model.flags(QModelIndex()), Qt::NoItemFlags);
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);

    // The time column uses the record's own time.
    const QString time = model.index(0, LogModel::TimeColumn).data().toString();
    // Expected form is hours:minutes:seconds, then day.month.four-digit year; the hour and the day
    // may have one digit.
    QVERIFY2(QRegularExpression("^\\d{1,2}:\\d\\d:\\d\\d, \\d{1,2}\\.\\d\\d\\.\\d{4}$")
                 .match(time)
                 .hasMatch(),
             qPrintable(time));
}

void tst_LogModel::filterHidesAndRestoresInPlace()
{
    setStoredLevel(LogLevel::Error);
    LogModel model;
    QCOMPARE(model.logLevel().number(), LogLevel::Error);

    Log &log = Log::instance();
    log.error("first error", Kvaro::StdErrors::SendBusy());
    log.info("an info");
    log.error("second error", Kvaro::StdErrors::SendBusy());
    // All three records are stored, but only the two errors pass the Error filter.
    QCOMPARE(model.recordCount(), 3);
    QCOMPARE(model.rowCount(), 2);
    QVERIFY(!texts(model).join('|').contains("an info"));

    // The spy counts rowsRemoved: widening the filter removes the old rows once and reinserts them
    // with the info record in its original place, row 1 between the errors.
    QSignalSpy reset(&model, &LogModel::rowsRemoved);
    model.setLogLevel(log.level(LogLevel::Info));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(1, LogModel::TextColumn).data().toString(), QString("an info"));
    QCOMPARE(reset.size(), 1);

    // Lowering the filter again hides it, raising it brings it back.
    model.setLogLevel(log.level(LogLevel::Error));
    QCOMPARE(model.rowCount(), 2);
    // Debug1 is recorded while hidden; raising the filter to Debug3 shows it after the three
    // earlier records, at row 3 of 4.
    log.report(LogLevel::Debug1, "debug");
    model.setLogLevel(log.level(LogLevel::Debug3));
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.index(3, LogModel::TextColumn).data().toString(), QString("debug"));
}

void tst_LogModel::decoration_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("levelText");
    QTest::addColumn<QString>("text");

    // Levels 1 to 3 are decorated only when the error is a failure: the level gains " (code)" and
    // the text ": " plus the error message; Info with a failure stays plain.
    QTest::newRow("error with code -12") << 2 << -12 << "Errors (-12)"
                                         << "failed: API failure";
    QTest::newRow("critical with error") << 1 << -3 << "Critical Errors (-3)"
                                         << "failed: API failure";
    QTest::newRow("warning with error") << 3 << 7 << "Warnings (7)"
                                        << "failed: API failure";
    QTest::newRow("warning, success") << 3 << 0 << "Warnings"
                                      << "failed";
    QTest::newRow("error, success") << 2 << 0 << "Errors"
                                    << "failed";
    QTest::newRow("info with error: no decoration") << 4 << -12 << "Info"
                                                    << "failed";
}

void tst_LogModel::decoration()
{
    QFETCH(int, level);
    QFETCH(int, code);
    setStoredLevel(LogLevel::Debug3);
    LogModel model;
    // Code 0 maps to Success() and not to a device-API error with code 0, which would not count as
    // success.
    const Error err = code ? Error(code, "API failure", Error::Type::DeviceApi) : Error::Success();
    Log::instance().report(LogLevel::Number(level), "failed", nullptr, err);
    QCOMPARE(model.rowCount(), 1);
    QTEST(model.index(0, LogModel::LevelColumn).data().toString(), "levelText");
    QTEST(model.index(0, LogModel::TextColumn).data().toString(), "text");
    // The tool tip is the plain text.
    QCOMPARE(model.index(0, LogModel::TextColumn).data(Qt::ToolTipRole).toString(),
             QString("failed"));
}

void tst_LogModel::colourAndToolTip()
{
    setStoredLevel(LogLevel::Debug3);
    LogModel model;
    const QList<LogLevel> levels = Log::instance().logLevels();
    // One record per level, named after it, so row i holds levels.at(i).
    for (const LogLevel &lvl : levels)
        Log::instance().report(lvl.number(), lvl.name());
    QCOMPARE(model.rowCount(), 8);
    for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 3; ++col) {
            // Every cell of a row is painted with a solid brush of its level's colour.
            const QBrush brush = model.index(row, col).data(Qt::ForegroundRole).value<QBrush>();
            QCOMPARE(brush.style(), Qt::SolidPattern);
            QCOMPARE(brush.color(), levels.at(row).color());
        }
    }
    // Decoration and edit roles give no value.
    QVERIFY(!model.index(0, 0).data(Qt::DecorationRole).isValid());
    QVERIFY(!model.index(0, 0).data(Qt::EditRole).isValid());
}

void tst_LogModel::clearEmptiesHistory()
{
    LogModel model;
    Log::instance().info("before 1");
    Log::instance().info("before 2");
    QCOMPARE(model.rowCount(), 2);

    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.recordCount(), 0);
    // Hidden records are gone too: raising the filter brings nothing back.
    model.setLogLevel(Log::instance().level(LogLevel::Debug3));
    QCOMPARE(model.rowCount(), 0);

    Log::instance().info("after");
    QCOMPARE(texts(model), QStringList{"after"});
}

void tst_LogModel::filterRemembered_data()
{
    QTest::addColumn<int>("chosen");
    QTest::newRow("errors") << 2;
    QTest::newRow("debug 3") << 8;
}

void tst_LogModel::filterRemembered()
{
    QFETCH(int, chosen);
    {
        LogModel model;
        // Nothing stored yet: details are shown, debug levels hidden.
        QCOMPARE(model.logLevel().number(), LogLevel::Detail);
        Log::instance().detail("detail");
        Log::instance().report(LogLevel::Debug1, "debug");
        QCOMPARE(texts(model), QStringList{"detail"});
        // The model is destroyed at the end of this block, so the value checked next is read from
        // the settings, not from a live object.
        model.setLogLevel(Log::instance().level(LogLevel::Number(chosen)));
    }
    // For both rows (2 and 8) the stored number must survive, and a new model must resolve it to
    // the level with the same name.
    QCOMPARE(QSettings().value("LogModel/loglvl").toInt(), chosen);
    LogModel next;
    QCOMPARE(int(next.logLevel().number()), chosen);
    QCOMPARE(next.logLevel().name(), Log::instance().level(LogLevel::Number(chosen)).name());
}

// A view reads the model from inside its row announcements, as QTableView does: the new row is
// there when rowsInserted arrives, and the read does not wait on the model's own lock.
void tst_LogModel::viewReadsWhileRowsChange()
{
    LogModel model;
    QStringList seen;
    connect(&model, &LogModel::rowsInserted, this, [&](const QModelIndex &, int first, int last) {
        // The new rows are already counted when the signal arrives: after the first info, first ==
        // last == 0 and rowCount is 1.
        QCOMPARE(model.rowCount(), last + 1);
        for (int row = first; row <= last; ++row)
            seen << model.index(row, LogModel::TextColumn).data().toString();
    });
    int countBeforeRemoval = -1;
    // Saves the count seen from inside the about-to-be-removed signal, when the rows must still be
    // present.
    connect(&model, &LogModel::rowsAboutToBeRemoved, this,
            [&] { countBeforeRemoval = model.rowCount(); });

    Log::instance().info("one");
    Log::instance().info("two");
    QCOMPARE(seen, (QStringList{"one", "two"}));

    seen.clear();
    model.setLogLevel(Log::instance().level(LogLevel::Warning)); // removes both rows
    QCOMPARE(countBeforeRemoval, 2);
    QCOMPARE(model.rowCount(), 0);
    model.setLogLevel(Log::instance().level(LogLevel::Info)); // brings them back in one insert
    QCOMPARE(seen, (QStringList{"one", "two"}));
}

// Another thread reads rows and counts while the GUI thread adds records and rebuilds the rows
// (the case a ThreadSanitizer build checks): every read sees a consistent row.
void tst_LogModel::readerThreadDuringChanges()
{
    LogModel model;
    // Atomics, because the reader thread and the test thread both touch these values.
    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            // rows may be 0 here, which makes the index row -1; that index must give an empty
            // string, which the check below allows.
            const int rows = model.rowCount();
            if (model.recordCount() < 0 || rows < 0)
                ++badReads;
            // A row may have gone since rowCount(): then the read is empty, never torn.
            const QString text = model.index(rows - 1, LogModel::TextColumn).data().toString();
            // A non-empty text that does not start with "record " would mean a row was read
            // half-written or taken from the wrong record.
            if (!text.isEmpty() && !text.startsWith("record "))
                ++badReads;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        Log::instance().info(QString("record %1").arg(i));
        // Every 200 records the filter switches between Detail (i = 0, 400, ...) and Info (i =
        // 200, 600, ...); both show info records, so every row stays visible through each rebuild.
        if (i % 200 == 0)
            model.setLogLevel(Log::instance().level(i % 400 ? LogLevel::Info : LogLevel::Detail));
    }
    stop = true;
    reader.join();
    QCOMPARE(badReads.load(), 0);
    // All 2000 records pass either filter, so the final row count equals the record count.
    QCOMPARE(model.recordCount(), 2000);
    QCOMPARE(model.rowCount(), 2000);
}

QTEST_GUILESS_MAIN(tst_LogModel)
#include "tst_logmodel.moc"
