/*
 * Reads vkmd's float WAV recordings into memory. load() walks the RIFF chunks after the 12-byte
 * header: it takes the channel count and rate from "fmt ", the comment from a LIST INFO "ICMT"
 * entry, and the samples from the first "data" chunk, where it stops. crateClock() pulls two
 * numbers out of that comment. loadFinished() polls the file until its RIFF size matches its
 * length at two looks in a row, and only then calls load().
 */
#include "tests/support/WavRecording.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QtEndian>

#include <cstring>

namespace {

quint32 le32(const char *p)
{
    // Reads little-endian whatever the host byte order is, and needs no alignment, since the
    // pointers fall at any offset in the file.
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(p));
}

quint16 le16(const char *p)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(p));
}

} // namespace

bool WavRecording::load(const QString &path)
{
    // Clearing first means a failed load leaves no samples, rate or comment from an earlier file.
    m_samples.clear();
    m_channels = 0;
    m_rate = 0;
    m_comment.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot open %1").arg(path);
        return false;
    }
    const QByteArray all = f.readAll();
    // The 12-byte header is "RIFF", a 4-byte size, then "WAVE".
    if (all.size() < 12 || std::memcmp(all.constData(), "RIFF", 4) != 0
        || std::memcmp(all.constData() + 8, "WAVE", 4) != 0) {
        m_error = QStringLiteral("%1 is no RIFF/WAVE file").arg(path);
        return false;
    }
    int pos = 12;
    bool haveFmt = false;
    // Each chunk is an 8-byte header (four-letter id, then a le32 body size) followed by its body.
    while (pos + 8 <= all.size()) {
        const char *chunk = all.constData() + pos;
        const quint32 size = le32(chunk + 4);
        const char *body = chunk + 8;
        // At least 16 bytes are needed to cover the fields read here: format at 0, channels at 2,
        // rate at 4 and bits per sample at 14.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            const quint16 format = le16(body);
            m_channels = le16(body + 2);
            m_rate = le32(body + 4);
            const quint16 bits = le16(body + 14);
            // 3: WAVE_FORMAT_IEEE_FLOAT, what vkmd writes.
            if (format != 3 || bits != 32 || m_channels < 1) {
                m_error = QStringLiteral("%1 is not 32-bit float").arg(path);
                return false;
            }
            haveFmt = true;
        } else if (std::memcmp(chunk, "LIST", 4) == 0 && size >= 4
                   && qint64(pos) + 8 + size <= all.size() && std::memcmp(body, "INFO", 4) == 0) {
            // INFO entries follow the 4-byte "INFO" tag, each with an id, a le32 length and text
            // padded to an even size, e.g. a 5-byte ICMT moves at on by 8 + 5 + 1 = 14.
            for (quint32 at = 4; at + 8 <= size;) {
                const quint32 len = le32(body + at + 4);
                if (at + 8 + len > size)
                    break;
                if (std::memcmp(body + at, "ICMT", 4) == 0)
                    m_comment
                        = QString::fromLatin1(body + at + 8, int(qstrnlen(body + at + 8, len)));
                at += 8 + len + (len & 1);
            }
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFmt) {
                m_error = QStringLiteral("%1: data before fmt").arg(path);
                return false;
            }
            if (qint64(pos) + 8 + size > all.size()) {
                m_error = QStringLiteral("%1: data chunk runs past the file end").arg(path);
                return false;
            }
            // Only whole frames are kept, e.g. 100 bytes with 3 channels gives 25 floats, so 8
            // frames or 24 samples.
            const int count = int(size / 4) / m_channels * m_channels;
            m_samples.resize(count);
            for (int i = 0; i < count; ++i) {
                const quint32 bitsValue = le32(body + 4 * i);
                float v;
                // memcpy turns the bits into a float without breaking aliasing rules.
                std::memcpy(&v, &bitsValue, 4);
                m_samples[i] = v;
            }
            // Chunks after the first data chunk are not read.
            return true;
        }
        // Odd-sized chunks carry one pad byte, e.g. a body of 7 bytes puts the next chunk 16 bytes
        // further on.
        pos += 8 + int(size) + int(size & 1);
    }
    m_error = QStringLiteral("%1 has no data chunk").arg(path);
    return false;
}

bool WavRecording::crateClock(qint64 &firstTick, qint64 &ticksPerFrame) const
{
    // The regex is built once and matched anywhere in the comment, e.g. "first frame at crate
    // clock tick 1200 of 1000000 Hz, 40 ticks a frame" gives 1200 and 40; the rate is not kept.
    static const QRegularExpression re(
        QStringLiteral("first frame at crate clock tick (\\d+) of \\d+ Hz, (\\d+) ticks a frame"));
    const QRegularExpressionMatch m = re.match(m_comment);
    if (!m.hasMatch())
        return false;
    firstTick = m.captured(1).toLongLong();
    ticksPerFrame = m.captured(2).toLongLong();
    return true;
}

bool WavRecording::loadFinished(const QString &path, int toutMs)
{
    QElapsedTimer timer;
    timer.start();
    qint64 lastSize = -1;
    for (;;) {
        QFile f(path);
        // Only the 8-byte RIFF header is needed here; a file that cannot be opened gives an empty
        // head, which counts as not finished.
        const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(8) : QByteArray();
        const qint64 size = f.size();
        // The RIFF size excludes the first 8 bytes, e.g. a size of 4036 matches a file of 4044
        // bytes.
        const bool counted = head.size() == 8 && qint64(le32(head.constData() + 4)) + 8 == size;
        // The size must equal the one seen 200 ms earlier, so the first look never loads (lastSize
        // starts at -1). A load that fails just leads to another look.
        if (counted && size == lastSize && load(path))
            return true;
        lastSize = size;
        if (timer.elapsed() > toutMs) {
            // An error set by load() is kept because it says more than the timeout does.
            if (m_error.isEmpty())
                m_error = QStringLiteral("%1 was not finished in time").arg(path);
            return false;
        }
        // The pause between looks is also the time over which the file must not grow.
        QThread::msleep(200);
    }
}
