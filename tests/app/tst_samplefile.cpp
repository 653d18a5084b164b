// The samples of a file a "Файл" channel plays: text columns, separators and decimal commas,
// WAV formats and channels, and every file that is refused with the reason, file and line; the
// example set of the documentation reads with its file.

#include "app/plan/SampleFile.h"
#include "app/settings/SignalSetFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A WAV of format (1 PCM, 3 float), bits and channels, frames interleaved from values (full scale
// ±1; the largest PCM code for +1).
QByteArray wav(int format, int bits, int channels, quint32 rate, const QVector<double> &values)
{
    // Each value becomes one sample in the order given, so for several channels the values must
    // already be interleaved frame by frame.
    QByteArray data;
    for (double v : values) {
        // Format 3 stores the float's four bytes exactly as they lie in memory, with no scaling.
        if (format == 3) {
            const float f = float(v);
            quint32 w;
            std::memcpy(&w, &f, sizeof w);
            data.append(reinterpret_cast<const char *>(&w), 4);
            continue;
        }
        // full is 2^(bits-1). For 16 bits it is 32768, so 0.5 becomes 16384, +1 is clamped to
        // 32767, and -1 stays at -32768.
        const double full = std::ldexp(1.0, bits - 1);
        const qint64 code = std::min<qint64>(qint64(std::llround(v * full)), qint64(full) - 1);
        // The code is written low byte first, bits/8 bytes of it. For example, 24 bits gives three
        // bytes of the two's-complement value.
        for (int b = 0; b < bits / 8; ++b)
            data.append(char((code >> (8 * b)) & 0xFF));
    }
    const auto le16 = [](quint16 v) {
        QByteArray b(2, 0);
        qToLittleEndian(v, b.data());
        return b;
    };
    const auto le32 = [](quint32 v) {
        QByteArray b(4, 0);
        qToLittleEndian(v, b.data());
        return b;
    };
    // Fields of the fmt chunk: format, channels, rate, bytes per second and bytes per frame, then
    // bits. For 16-bit stereo at 48000 this gives 192000 and 4.
    QByteArray fmt = le16(quint16(format)) + le16(quint16(channels)) + le32(rate)
                     + le32(rate * channels * bits / 8) + le16(quint16(channels * bits / 8))
                     + le16(quint16(bits));
    // The RIFF size counts every byte after itself, so the body is assembled before its length is
    // taken.
    QByteArray body = "WAVE" + QByteArray("fmt ") + le32(quint32(fmt.size())) + fmt
                      + QByteArray("data") + le32(quint32(data.size())) + data;
    return "RIFF" + le32(quint32(body.size())) + body;
}

} // namespace

class tst_SampleFile : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void refuses_data();
    void refuses();
    void seesChange();
    void exampleSet();

private:
    // Each call writes a new numbered file (f1, f2, ...) in the temporary directory, so no two
    // rows share a path.
    QString write(const QByteArray &content);
    QTemporaryDir m_dir;
    int m_count = 0;
};

QString tst_SampleFile::write(const QByteArray &content)
{
    const QString path = m_dir.filePath(QStringLiteral("f%1").arg(++m_count));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return path;
}

void tst_SampleFile::reads_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<QVector<int>>("lines");

    // lines holds the 1-based file line of each value read. WAV rows leave it empty.
    QTest::newRow("one column, points") << QByteArray("0.5\n-1.25\n3\n") << 0
                                        << QVector<double>{0.5, -1.25, 3} << QVector<int>{1, 2, 3};
    QTest::newRow("header, empty lines, CRLF") << QByteArray("volts\r\n\r\n1e-3\r\n\r\n-2\r\n") << 0
                                               << QVector<double>{0.001, -2} << QVector<int>{3, 5};
    // Only the first column is read.
    QTest::newRow("comma columns") << QByteArray("u,t\n1.5,0\n-0.5,1\n") << 0
                                   << QVector<double>{1.5, -0.5} << QVector<int>{2, 3};
    // With semicolons as separators, a comma inside a field is a decimal comma.
    QTest::newRow("semicolon columns, decimal comma")
        << QByteArray("U;t\n1,5;0,1\n-0,25;0,2\n") << 0 << QVector<double>{1.5, -0.25}
        << QVector<int>{2, 3};
    QTest::newRow("tab columns") << QByteArray("2\t7\n-3,5\t8\n") << 0 << QVector<double>{2, -3.5}
                                 << QVector<int>{1, 2};
    QTest::newRow("one column, decimal comma")
        << QByteArray("0,5\n1,25\n7\n") << 0 << QVector<double>{0.5, 1.25, 7}
        << QVector<int>{1, 2, 3};
    QTest::newRow("quoted first column")
        << QByteArray("\"1.5\",\"x\"\n") << 0 << QVector<double>{1.5} << QVector<int>{1};

    // Read as stereo frames, channel 0 gets 0, -0.5, 0.25 and channel 1 gets 0.5, -1, 0.75, the
    // values the two stereo rows expect.
    const QVector<double> frames{0, 0.5, -0.5, -1, 0.25, 0.75};
    QTest::newRow("WAV 16-bit") << wav(1, 16, 1, 48000, frames) << 0 << frames << QVector<int>();
    QTest::newRow("WAV 24-bit") << wav(1, 24, 1, 48000, frames) << 0 << frames << QVector<int>();
    QTest::newRow("WAV 32-bit") << wav(1, 32, 1, 48000, frames) << 0 << frames << QVector<int>();
    QTest::newRow("WAV float") << wav(3, 32, 1, 48000, frames) << 0 << frames << QVector<int>();
    QTest::newRow("WAV stereo, first channel")
        << wav(1, 16, 2, 48000, frames) << 0 << QVector<double>{0, -0.5, 0.25} << QVector<int>();
    QTest::newRow("WAV stereo, second channel")
        << wav(3, 32, 2, 48000, frames) << 1 << QVector<double>{0.5, -1, 0.75} << QVector<int>();
}

void tst_SampleFile::reads()
{
    QFETCH(QByteArray, content);
    QFETCH(int, channel);
    QFETCH(QVector<double>, values);
    QFETCH(QVector<int>, lines);
    QString why;
    // An empty result means the file was refused, and why then holds the reason.
    const auto s = SampleFile::read(write(content), channel, why);
    QVERIFY2(s, qPrintable(why));
    QCOMPARE(s->values.size(), values.size());
    // A tolerance of 1e-4 covers PCM rounding; a 16-bit step is 1/32768, about 3e-5.
    for (int i = 0; i < values.size(); ++i)
        QVERIFY2(std::abs(s->values.at(i) - values.at(i)) < 1e-4,
                 qPrintable(QStringLiteral("%1: %2").arg(i).arg(s->values.at(i))));
    QCOMPARE(s->lines, lines);
    // wavRateHz is checked only for WAV input, where it must equal the rate written in the fmt
    // chunk.
    QCOMPARE(s->wav, content.startsWith("RIFF"));
    if (s->wav)
        QCOMPARE(s->wavRateHz, 48000.);
}

void tst_SampleFile::refuses_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("reason");

    QTest::newRow("empty") << QByteArray() << 0 << QStringLiteral("файл пуст");
    // Whitespace and empty lines alone count as an empty file, the same as zero bytes.
    QTest::newRow("blank") << QByteArray(" \n\r\n") << 0 << QStringLiteral("файл пуст");
    QTest::newRow("header only") << QByteArray("volts\n") << 0
                                 << QStringLiteral("в файле нет чисел");
    QTest::newRow("text after the header")
        << QByteArray("volts\n1\nabc\n") << 0 << QStringLiteral("строка 3: не число \"abc\"");
    QTest::newRow("NaN") << QByteArray("1\n\nnan\n") << 0
                         << QStringLiteral("строка 3: значение \"nan\" не является конечным");
    QTest::newRow("infinity") << QByteArray("inf\n") << 0
                              << QStringLiteral("строка 1: значение \"inf\"");
    // Channel index 2 is the third channel, and the message counts channels from 1.
    QTest::newRow("WAV without the channel")
        << wav(1, 16, 2, 48000, {0, 0}) << 2 << QStringLiteral("в файле 2 канал(ов), канала 3 нет");
    // A complete header with a data chunk of zero bytes is refused as empty, like an empty text
    // file.
    QTest::newRow("WAV without samples")
        << wav(1, 16, 1, 48000, {}) << 0 << QStringLiteral("файл пуст");
    QTest::newRow("WAV 8-bit") << wav(1, 8, 1, 8000, {0, 0.5}) << 0
                               << QStringLiteral("формат WAV 1, 8 бит не поддерживается");
    QTest::newRow("WAV float NaN")
        << wav(3, 32, 1, 48000, {0, std::numeric_limits<double>::quiet_NaN()}) << 0
        << QStringLiteral("отсчёт 2: значение не является конечным");
    // A RIFF header whose form type is not WAVE is refused before any chunk is read.
    QTest::newRow("RIFF of something else")
        << QByteArray("RIFF\4\0\0\0AVI ") << 0 << QStringLiteral("не файл WAV");
}

void tst_SampleFile::refuses()
{
    QFETCH(QByteArray, content);
    QFETCH(int, channel);
    QFETCH(QString, reason);
    const QString path = write(content);
    QString why;
    QVERIFY(!SampleFile::read(path, channel, why));
    // Every refusal names the file in native separators as well as the reason.
    QVERIFY2(why.contains(QDir::toNativeSeparators(path)), qPrintable(why));
    QVERIFY2(why.contains(reason), qPrintable(why));
}

// A file that changed or vanished since it was read is no longer what the samples are.
void tst_SampleFile::seesChange()
{
    const QString path = write("1\n2\n");
    QString why;
    const auto s = SampleFile::read(path, 0, why);
    QVERIFY(s);
    // Right after a read, the file still matches the samples taken from it.
    QVERIFY(SampleFile::unchanged(*s, why));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        f.write("3\n");
    }
    // Appending one line is enough for the file to count as changed.
    QVERIFY(!SampleFile::unchanged(*s, why));
    QVERIFY2(why.contains(QStringLiteral("изменён")) && why.contains(path), qPrintable(why));
    QVERIFY(QFile::remove(path));
    // After removal, both unchanged and a new read report the file as not found.
    QVERIFY(!SampleFile::unchanged(*s, why));
    QVERIFY2(why.contains(QStringLiteral("не найден")), qPrintable(why));
    QVERIFY(!SampleFile::read(path, 0, why));
    QVERIFY2(why.contains(QStringLiteral("не найден")), qPrintable(why));
}

// The example set names its file relative to itself, as a set saved by the window does.
void tst_SampleFile::exampleSet()
{
    // The example set is read from the source tree, whose path is compiled in.
    const QString dir = QStringLiteral(PULSAR_SOURCE_DIR "/docs/examples");
    QString why;
    const auto set = SignalSetFile::read(dir + QStringLiteral("/staircase-set.ini"),
                                         WindowSettings::SignalBounds(), why);
    QVERIFY2(set, qPrintable(why));
    QCOMPARE(set->dacMode, 1);
    QCOMPARE(set->channels.at(0).type, 11);
    // The set stores its file relative to itself, and reading resolves it against the set's
    // directory.
    QCOMPARE(set->channels.at(0).file, QDir(dir).absoluteFilePath(QStringLiteral("staircase.csv")));
    QCOMPARE(set->channels.at(1).freq, 1000.);
    QVERIFY(!set->channels.at(2).en);
    const auto samples = SampleFile::read(*set->channels.at(0).file, 0, why);
    QVERIFY2(samples, qPrintable(why));
    // The staircase file holds 960 samples, running from -1 at the first to 0.75 at the last.
    QCOMPARE(samples->values.size(), 960);
    QCOMPARE(samples->values.first(), -1.);
    QCOMPARE(samples->values.last(), 0.75);
}

QTEST_GUILESS_MAIN(tst_SampleFile)
#include "tst_samplefile.moc"
