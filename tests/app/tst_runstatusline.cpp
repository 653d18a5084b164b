/*
 * Checks how RunStatusLine turns a RunStatus into one Russian line of text, how it logs module
 * underruns once per burst, and how start() polls a status source until stop() clears the line.
 * Setting the language to Russian first is required, because every expected string groups digits
 * with no-break spaces and uses a decimal comma. The rows of text_data build on one status value
 * step by step, so each row also carries the fields set by the rows before it.
 */
#include "app/RunStatusLine.h"

#include "kvaro/log/Log.h"
#include "widgets/QtTranslationSwitch.h"

#include <QtTest>

class tst_RunStatusLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void text_data();
    void text();
    void underrunLoggedOncePerBurst();
    void pollsTheSource();
};

void tst_RunStatusLine::initTestCase()
{
    // The window's interface language, which its numbers follow.
    QtTranslationSwitch::instance()->setLanguage(QStringLiteral("ru"));
}

void tst_RunStatusLine::text_data()
{
    QTest::addColumn<RunStatus>("status");
    QTest::addColumn<QString>("expected");

    // A default RunStatus is the stopped case, and nothing else in it is shown.
    RunStatus st;
    QTest::newRow("stopped") << st << QStringLiteral("Генерация остановлена");
    st.running = true;
    st.genFreqHz = 96000;
    st.cycleSize = 9600;
    QTest::newRow("cycle") << st
                           << QString::fromUtf8("Генерация: 96\u00a0000,00 Гц, цикл, длина цикла: "
                                                "9\u00a0600 точек на канал");
    // cycleSize is still 9600 from the row above, yet a stream line omits the cycle length, so the
    // stream flag decides the wording.
    st.stream = true;
    st.genFreqHz = 192000;
    QTest::newRow("stream, status not read")
        << st << QString::fromUtf8("Генерация: 192\u00a0000,00 Гц, поток");
    // Fill and underrun counts appear only once moduleKnown is set; the row above shows the same
    // stream without them.
    st.moduleKnown = true;
    st.fifoFill = 4096;
    st.underflows = 3;
    QTest::newRow("stream") << st
                            << QString::fromUtf8(
                                   "Генерация: 192\u00a0000,00 Гц, поток, буфер модуля: "
                                   "4\u00a0096 слов, опустошений: 3");
    // A fill of 0 is still printed as "0 слов", and the underrun count of 3 carries over from the
    // row above.
    st.fifoFill = 0;
    st.notTakingData = true;
    QTest::newRow("stream, module not taking data")
        << st
        << QString::fromUtf8(
               "Генерация: 192\u00a0000,00 Гц, поток, буфер модуля: 0 слов, опустошений: 3, "
               "модуль не принимает данные");
}

void tst_RunStatusLine::text()
{
    QFETCH(RunStatus, status);
    QFETCH(QString, expected);
    QCOMPARE(RunStatusLine::statusText(status), expected);
}

void tst_RunStatusLine::underrunLoggedOncePerBurst()
{
    RunStatusLine line;
    // The period is so long that no poll of this default source comes in between, so only the
    // statuses fed through showStatus drive the line.
    line.start([] { return RunStatus(); }, 100000);
    RunStatus st;
    st.running = st.stream = st.moduleKnown = true;
    st.genFreqHz = 192000;
    // Two bursts: 1, 2, 3 in consecutive polls, a quiet poll, then 5.
    for (quint32 u : {0u, 1u, 2u, 3u, 3u, 5u, 5u}) {
        st.underflows = u;
        line.showStatus(st);
    }
    QCOMPARE(line.loggedBursts(), 2);
    QVERIFY(line.text().endsWith(QStringLiteral("опустошений: 5")));
    line.stop();
    QVERIFY(line.text().isEmpty());
    QVERIFY(!line.isPolling());
}

void tst_RunStatusLine::pollsTheSource()
{
    RunStatusLine line;
    int polls = 0;
    line.start(
        [&polls] {
            RunStatus st;
            st.running = true;
            st.genFreqHz = 48000;
            // Each poll returns a different cycle length, so the counter also shows how many times
            // the source was called.
            st.cycleSize = ++polls;
            return st;
        },
        20);
    // With a period of 20, at least three polls must arrive before the timeout of QTRY_VERIFY.
    QTRY_VERIFY(polls >= 3);
    QVERIFY(line.text().startsWith(QString::fromUtf8("Генерация: 48\u00a0000,00 Гц, цикл")));
}

QTEST_MAIN(tst_RunStatusLine)
#include "tst_runstatusline.moc"
