// The newcomer's guide: the example it shows is the program built here, and that program runs
// against a real crate server on a free port and reports what the module really plays.

#include "tests/support/VkmdProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class tst_GuideExample : public QObject
{
    Q_OBJECT

private slots:
    void guideShowsTheBuiltExample();
    void exampleRunsAgainstVkmdOnAFreePort();
};

namespace {
QString readText(const char *path)
{
    QFile f(QString::fromUtf8(path));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(f.readAll());
}

double printedValue(const QString &out, const QString &label)
{
    const QRegularExpression re(
        QStringLiteral("^%1: ([0-9.]+)").arg(QRegularExpression::escape(label)),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(out);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}
} // namespace

void tst_GuideExample::guideShowsTheBuiltExample()
{
    const QString guide = readText(GUIDE_MD);
    const QString source = readText(EXAMPLE_SOURCE);
    QVERIFY(!guide.isEmpty());
    QVERIFY(!source.isEmpty());
    const QString open = QStringLiteral("```cpp\n");
    const int start = guide.indexOf(open);
    QVERIFY(start >= 0);
    const int end = guide.indexOf(QStringLiteral("\n```"), start + open.size());
    QVERIFY(end > start);
    const QString shown = guide.mid(start + open.size(), end - start - open.size()).trimmed();
    QCOMPARE(shown, source.trimmed());
}

void tst_GuideExample::exampleRunsAgainstVkmdOnAFreePort()
{
    QTemporaryDir capture;
    QVERIFY(capture.isValid());
    VkmdProcess vkmd;
    QVERIFY2(vkmd.start(VkmdConfig::oneVkm58(), {QStringLiteral("--capture-dir"), capture.path()}),
             qPrintable(vkmd.errorString()));
    QVERIFY(vkmd.port() != 11111);

    QProcess example;
    example.start(QStringLiteral(EXAMPLE_BINARY), {QString::number(vkmd.port())});
    QVERIFY2(example.waitForFinished(60000), "the example did not finish");
    const QString out = QString::fromLocal8Bit(example.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(example.readAllStandardError());
    QVERIFY2(example.exitStatus() == QProcess::NormalExit && example.exitCode() == 0,
             qPrintable(out + err));

    QVERIFY2(out.contains(QStringLiteral("8 DAC channels, 8 digital lines")), qPrintable(out));
    const double rate = printedValue(out, QStringLiteral("rate"));
    QVERIFY2(rate > 99000 && rate < 101000, qPrintable(out));
    // One cycle within the module's memory.
    const double cycle = printedValue(out, QStringLiteral("cycle"));
    QVERIFY2(cycle > 0 && cycle <= 4194304, qPrintable(out));
    const double sine = printedValue(out, QStringLiteral("channel 0"));
    const double pulse = printedValue(out, QStringLiteral("channel 1"));
    const double line = printedValue(out, QStringLiteral("line 0"));
    QVERIFY2(qAbs(sine - 1000) < 1 && qAbs(pulse - 250) < 1 && qAbs(line - 500) < 1,
             qPrintable(out));
    // The sine gets a whole number of periods in the cycle; the pulses a whole number of
    // samples a period (6 decimals printed).
    const double periods = sine * cycle / rate;
    QVERIFY2(qAbs(periods - qRound64(periods)) < 1e-3, qPrintable(out));
    for (double f : {pulse, line}) {
        const double samples = rate / f;
        QVERIFY2(qAbs(samples - qRound64(samples)) < 1e-3, qPrintable(out));
    }
    QVERIFY(out.contains(QStringLiteral("done")));
    // The module played: the simulation recorded the run.
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(capture.path()).entryList({QStringLiteral("*.wav")}).isEmpty(),
                             5000);
}

QTEST_GUILESS_MAIN(tst_GuideExample)
#include "tst_guideexample.moc"
