// The wire format shared by the crate API and vkmd, on its own: frames cut from a byte stream
// however it arrives, malformed headers found before their payload, payload fields read with
// bounds, records that travel field by field, and the fuzz corpus replayed (under the sanitizers
// in CI).

#include "fuzz/WireFuzzInput.h"
#include "platform/wire/FrameDecoder.h"
#include "platform/wire/PayloadReader.h"
#include "platform/wire/PayloadWriter.h"
#include "platform/wire/RecordCodec.h"
#include "platform/wire/WireFormat.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <cstring>
#include <vector>

using vkmwire::FrameDecoder;
using vkmwire::FrameHeader;

namespace {

std::vector<uint8_t> frame(uint16_t type, uint32_t id, const std::vector<uint8_t> &payload,
                           uint16_t magic = vkmwire::kMagic)
{
    std::vector<uint8_t> out(vkmwire::kHeaderSize);
    FrameHeader h;
    h.magic = magic;
    h.type = type;
    h.requestId = id;
    h.length = uint32_t(payload.size());
    vkmwire::encodeHeader(h, out.data());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

struct Got
{
    uint16_t type;
    uint32_t id;
    std::vector<uint8_t> payload;
};

// Feeds stream in pieces of `piece` bytes; the frames it yields, and whether it stopped at a
// malformed header.
std::vector<Got> decode(const std::vector<uint8_t> &stream, size_t piece, bool &malformed)
{
    FrameDecoder d;
    std::vector<Got> frames;
    malformed = false;
    for (size_t pos = 0; pos < stream.size() && !malformed; pos += piece) {
        const size_t n = std::min(piece, stream.size() - pos);
        std::memcpy(d.prepare(n), stream.data() + pos, n);
        d.commit(n);
        for (;;) {
            FrameHeader h;
            const uint8_t *p = nullptr;
            std::string error;
            const auto r = d.next(h, p, error);
            if (r == FrameDecoder::Result::NeedMore)
                break;
            if (r == FrameDecoder::Result::Malformed) {
                malformed = true;
                break;
            }
            frames.push_back(Got{h.type, h.requestId, std::vector<uint8_t>(p, p + h.length)});
        }
    }
    return frames;
}

} // namespace

class tst_Wire : public QObject
{
    Q_OBJECT

private slots:
    void framesWhateverThePieces_data();
    void framesWhateverThePieces();
    void malformedHeaderBeforeItsPayload_data();
    void malformedHeaderBeforeItsPayload();
    void decoderGivesLargeBuffersBack();
    void readerStaysInBounds();
    void recordsTravelFieldByField();
    void fuzzCorpusReplays();
};

void tst_Wire::framesWhateverThePieces_data()
{
    QTest::addColumn<int>("piece");
    for (int piece : {1, 5, 11, 12, 13, 100, 1 << 20})
        QTest::newRow(qPrintable(QStringLiteral("%1 bytes a piece").arg(piece))) << piece;
}

// A handshake, an empty request, a payload of the largest size and one more, read in pieces of
// every size: the same frames in the same order.
void tst_Wire::framesWhateverThePieces()
{
    QFETCH(int, piece);
    std::vector<uint8_t> big(vkmwire::kMaxPayload);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 7);
    std::vector<uint8_t> stream = frame(1, 1, std::vector<uint8_t>(24, 0x11));
    for (const auto &f : {frame(2, 2, {}), frame(0x10, 3, big), frame(0x8002, 4, {1, 2, 3, 4})})
        stream.insert(stream.end(), f.begin(), f.end());
    bool malformed = false;
    const std::vector<Got> frames = decode(stream, size_t(piece), malformed);
    QVERIFY(!malformed);
    QCOMPARE(frames.size(), size_t(4));
    QCOMPARE(frames[0].payload, std::vector<uint8_t>(24, 0x11));
    QCOMPARE(frames[1].type, uint16_t(2));
    QVERIFY(frames[1].payload.empty());
    QCOMPARE(frames[2].id, 3u);
    QVERIFY(frames[2].payload == big);
    QCOMPARE(frames[3].type, uint16_t(0x8002));
    QCOMPARE(frames[3].payload, (std::vector<uint8_t>{1, 2, 3, 4}));
}

void tst_Wire::malformedHeaderBeforeItsPayload_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("framesBefore");
    const auto bytes = [](const std::vector<uint8_t> &v) {
        return QByteArray(reinterpret_cast<const char *>(v.data()), int(v.size()));
    };
    QTest::newRow("wrong magic") << bytes(frame(2, 1, {}, 0x1234)) << 0;
    std::vector<uint8_t> over(vkmwire::kHeaderSize);
    FrameHeader h;
    h.type = 0x10;
    h.length = vkmwire::kMaxPayload + 1;
    vkmwire::encodeHeader(h, over.data());
    QTest::newRow("payload one byte above the limit") << bytes(over) << 0;
    std::vector<uint8_t> afterGood = frame(2, 1, {});
    afterGood.insert(afterGood.end(), over.begin(), over.end());
    QTest::newRow("after a good frame") << bytes(afterGood) << 1;
}

// A header that cannot be trusted is reported as soon as it is whole: the decoder never waits
// for (or buffers) a payload it announces.
void tst_Wire::malformedHeaderBeforeItsPayload()
{
    QFETCH(QByteArray, header);
    QFETCH(int, framesBefore);
    const std::vector<uint8_t> stream(header.begin(), header.end());
    for (size_t piece : {size_t(1), size_t(4096)}) {
        bool malformed = false;
        const std::vector<Got> frames = decode(stream, piece, malformed);
        QVERIFY(malformed);
        QCOMPARE(int(frames.size()), framesBefore);
    }
    // Nothing more is asked for: the decoder has its verdict.
    FrameDecoder d;
    std::memcpy(d.prepare(stream.size()), stream.data(), stream.size());
    d.commit(stream.size());
    QCOMPARE(d.missing(), size_t(0));
}

// One large frame must not keep its memory for the rest of the connection.
void tst_Wire::decoderGivesLargeBuffersBack()
{
    FrameDecoder d;
    const std::vector<uint8_t> f = frame(0x10, 1, std::vector<uint8_t>(512 * 1024, 1));
    std::memcpy(d.prepare(f.size()), f.data(), f.size());
    d.commit(f.size());
    QVERIFY(d.capacity() >= f.size());
    d.shrink(64 * 1024);
    QVERIFY(d.capacity() >= f.size()); // the frame is still there
    FrameHeader h;
    const uint8_t *p = nullptr;
    std::string error;
    QCOMPARE(d.next(h, p, error), FrameDecoder::Result::Frame);
    d.shrink(64 * 1024);
    QCOMPARE(d.capacity(), size_t(0));
    QCOMPARE(d.missing(), vkmwire::kHeaderSize);
}

// Reads past the end give zeros and fail for good; texts and word counts beyond their limits
// fail instead of allocating; no words into no buffer is fine.
void tst_Wire::readerStaysInBounds()
{
    std::vector<uint8_t> buf;
    vkmwire::PayloadWriter w(buf);
    w.u32(0xDEADBEEF);
    w.u16(7);
    {
        vkmwire::PayloadReader r(buf.data(), buf.size());
        QCOMPARE(r.u32(), 0xDEADBEEFu);
        QCOMPARE(r.u32(), 0u); // only 2 bytes left
        QVERIFY(!r.ok());
        QCOMPARE(r.u16(), uint16_t(0)); // failed for good
        QCOMPARE(r.remaining(), size_t(0));
    }
    {
        vkmwire::PayloadReader r(buf.data(), buf.size());
        QVERIFY(r.text(3).empty()); // announces 0xDEADBEEF bytes
        QVERIFY(!r.ok());
    }
    {
        vkmwire::PayloadReader r(nullptr, 0);
        r.words(nullptr, 0);
        QVERIFY(r.atEnd());
        uint32_t one = 5;
        r.words(&one, 1);
        QVERIFY(!r.ok());
    }
    {
        std::vector<uint8_t> t;
        vkmwire::PayloadWriter tw(t);
        tw.text("status");
        vkmwire::PayloadReader r(t.data(), t.size());
        QCOMPARE(r.text(6), std::string("status"));
        QVERIFY(r.atEnd());
        vkmwire::PayloadReader tooLong(t.data(), t.size());
        tooLong.text(5);
        QVERIFY(!tooLong.ok());
    }
}

// Every field comes back; texts are cut to their field and always end with a NUL; reserved
// bytes do not travel.
void tst_Wire::recordsTravelFieldByField()
{
    TVKM_CRATE_DESCR d;
    std::memset(&d, 'x', sizeof d); // no NUL anywhere: each text fills its whole field
    std::vector<uint8_t> buf;
    vkmwire::PayloadWriter w(buf);
    vkmwire::writeCrateDescr(w, d);
    TVKM_CRATE_DESCR back;
    std::memset(&back, 0, sizeof back);
    vkmwire::PayloadReader r(buf.data(), buf.size());
    vkmwire::readCrateDescr(r, back);
    QVERIFY(r.atEnd());
    QCOMPARE(strnlen(back.serial, sizeof back.serial), sizeof back.serial - 1);
    QCOMPARE(back.serial[0], 'x');

    TVKM_MODULE_STATISTIC s;
    std::memset(&s, 0x5A, sizeof s);
    s.name[sizeof s.name - 1] = '\0';
    s.words_to_module = 0x0123456789ABCDEFull;
    buf.clear();
    vkmwire::writeModuleStat(w, s);
    TVKM_MODULE_STATISTIC sb;
    std::memset(&sb, 0, sizeof sb);
    vkmwire::PayloadReader rs(buf.data(), buf.size());
    vkmwire::readModuleStat(rs, sb);
    QVERIFY(rs.atEnd());
    QCOMPARE(sb.module_id, s.module_id);
    QCOMPARE(sb.words_to_module, s.words_to_module);
    QCOMPARE(sb.recv_buf_fill, s.recv_buf_fill);
    QCOMPARE(QByteArray(sb.name), QByteArray(s.name));
    // One byte short: the reader fails rather than reading beyond.
    vkmwire::PayloadReader shortReader(buf.data(), buf.size() - 1);
    vkmwire::readModuleStat(shortReader, sb);
    QVERIFY(!shortReader.ok());
}

// The fuzz target's corpus, replayed through the same input function: what the fuzzer found
// once stays fixed.
void tst_Wire::fuzzCorpusReplays()
{
    const QDir corpus(QStringLiteral(PULSAR_SOURCE_DIR "/fuzz/corpus/wire"));
    const QStringList files = corpus.entryList(QDir::Files);
    QVERIFY2(files.size() >= 10, qPrintable(corpus.path()));
    for (const QString &name : files) {
        QFile f(corpus.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray data = f.readAll();
        wirefuzz::feed(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
    }
}

QTEST_GUILESS_MAIN(tst_Wire)
#include "tst_wire.moc"
