// The one reader of vkmd's recordings: what it accepts, and when it takes a file as finished.

#include "tests/support/WavRecording.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstring>

namespace {

void put16(QByteArray &b, quint16 v)
{
    uchar le[2];
    qToLittleEndian(v, le);
    b.append(reinterpret_cast<const char *>(le), 2);
}

void put32(QByteArray &b, quint32 v)
{
    uchar le[4];
    qToLittleEndian(v, le);
    b.append(reinterpret_cast<const char *>(le), 4);
}

// A recording laid out as vkmd writes it (fmt, LIST/INFO/ICMT comment, data) with frames of
// two channels: k * 0.5 V and the digital word k. The RIFF size is riffShort bytes short of the
// file and the data chunk claims dataExtra bytes more than it holds.
QByteArray recording(quint16 tag, quint16 bits, int frames, int riffShort, int dataExtra)
{
    QByteArray comment = "vkmd N16S0001 slot 1 run 1: first frame at crate clock tick "
                         "1000 of 18432000 Hz, 96 ticks a frame";
    comment.append(2 - comment.size() % 2, '\0'); // a terminated text of even length
    QByteArray b;
    b += "RIFF";
    put32(b, 0);
    b += "WAVEfmt ";
    put32(b, 18);
    put16(b, tag);
    put16(b, 2);
    put32(b, 192000);
    put32(b, 192000 * 8);
    put16(b, 8);
    put16(b, bits);
    put16(b, 0);
    b += "LIST";
    put32(b, quint32(4 + 8 + comment.size()));
    b += "INFOICMT";
    put32(b, quint32(comment.size()));
    b += comment;
    b += "data";
    put32(b, quint32(frames * 8 + dataExtra));
    for (int k = 0; k < frames; ++k) {
        for (const float v : {float(k) * 0.5f, float(k)}) {
            quint32 raw;
            std::memcpy(&raw, &v, 4);
            put32(b, raw);
        }
    }
    qToLittleEndian(quint32(b.size() - 8 - riffShort), reinterpret_cast<uchar *>(b.data() + 4));
    return b;
}

} // namespace

class tst_WavRecording : public QObject
{
    Q_OBJECT

private slots:
    void readsWhatVkmdWrites_data();
    void readsWhatVkmdWrites();
};

void tst_WavRecording::readsWhatVkmdWrites_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("riffShort");
    QTest::addColumn<int>("dataExtra");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<bool>("finished");
    QTest::newRow("float, complete") << 3 << 32 << 0 << 0 << true << true;
    // While vkmd writes, the header counts less than the file holds: what it counts reads.
    QTest::newRow("float, header not final yet") << 3 << 32 << 8 << 0 << true << false;
    QTest::newRow("extensible") << 0xFFFE << 32 << 0 << 0 << false << false;
    QTest::newRow("16-bit PCM") << 1 << 16 << 0 << 0 << false << false;
    QTest::newRow("data beyond the file") << 3 << 32 << 0 << 16 << false << false;
}

void tst_WavRecording::readsWhatVkmdWrites()
{
    QFETCH(int, tag);
    QFETCH(int, bits);
    QFETCH(int, riffShort);
    QFETCH(int, dataExtra);
    QFETCH(bool, loads);
    QFETCH(bool, finished);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run1.wav"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(recording(quint16(tag), quint16(bits), 5, riffShort, dataExtra));
    f.close();

    WavRecording wav;
    QCOMPARE(wav.load(path), loads);
    if (loads) {
        QCOMPARE(wav.channels(), 2);
        QCOMPARE(wav.rateHz(), 192000u);
        QCOMPARE(wav.frames(), qint64(5));
        QCOMPARE(wav.sample(3, 0), 1.5f);
        QCOMPARE(wav.sample(4, 1), 4.0f);
        qint64 first = -1;
        qint64 ticks = 0;
        QVERIFY(wav.crateClock(first, ticks));
        QCOMPARE(first, qint64(1000));
        QCOMPARE(ticks, qint64(96));
    } else {
        QVERIFY(wav.errorString().contains(path));
    }
    QCOMPARE(wav.loadFinished(path, 500), finished);
    QVERIFY(finished || !wav.errorString().isEmpty());
}

QTEST_GUILESS_MAIN(tst_WavRecording)
#include "tst_wavrecording.moc"
