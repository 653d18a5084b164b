/*
 * Reads a chosen sample file into a Samples record and later checks whether the file on disk still
 * matches that record. read checks the path, loads the whole file, and stores its absolute path,
 * size and modification time. It then sends the bytes to the WAV parser when they begin with
 * "RIFF", and to the text parser otherwise. Each parser fills the values (and, for text, the line
 * numbers) or gives a reason, which read prefixes with the file's name. unchanged compares the
 * stored size and time with the file's current ones, so an edit made after reading is caught.
 */
#include "app/plan/SampleFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Messages use the "SampleFile" translation context; this free function serves the helpers below
// as well as the class's own methods.
QString tr(const char *text)
{
    return QCoreApplication::translate("SampleFile", text);
}

// The first value of a text line; sep 0 for a single column. Returns false when it is no number.
bool firstColumn(const QByteArray &line, char sep, bool decimalComma, double &value)
{
    // The field is the text before the first separator, or the whole line when sep is 0 or the
    // line has no separator; for example, "1.5;2" with ';' gives "1.5".
    QByteArray field
        = sep ? line.left(line.indexOf(sep) < 0 ? line.size() : line.indexOf(sep)) : line;
    field = field.trimmed();
    // Spreadsheet exports may quote a field: "\"1,5\"" becomes "1,5", and then "1.5" when decimal
    // commas are on.
    if (field.size() >= 2 && field.startsWith('"') && field.endsWith('"'))
        field = field.mid(1, field.size() - 2).trimmed();
    if (decimalComma)
        field.replace(',', '.');
    bool ok = false;
    value = field.toDouble(&ok);
    return ok;
}

bool readText(const QByteArray &data, SampleFile::Samples &s, QString &why)
{
    // Lines split on '\n' still end in '\r' for CRLF files; the trimmed() in the loop below
    // removes it.
    QList<QByteArray> lines = data.split('\n');
    // Columns: tab or semicolon when any line has one (a comma is then a decimal comma); else a
    // comma, unless the numbers have no decimal point and no line more than one comma: then it is
    // a single column of decimal commas.
    char sep = 0;
    // The whole file is scanned before any line is parsed. For example, "0,5" and "1,25" (no
    // point, one comma a line) are one column of decimal commas. "1.5,2" or "1,2,3" make the comma
    // a column separator.
    bool hasTab = false, hasSemicolon = false, hasPoint = false, manyCommas = false;
    bool hasComma = false;
    for (const QByteArray &l : qAsConst(lines)) {
        hasTab |= l.contains('\t');
        hasSemicolon |= l.contains(';');
        hasPoint |= l.contains('.');
        hasComma |= l.contains(',');
        manyCommas |= l.count(',') > 1;
    }
    bool decimalComma = false;
    if (hasTab || hasSemicolon) {
        sep = hasTab ? '\t' : ';';
        decimalComma = true;
    } else if (hasComma) {
        if (!hasPoint && !manyCommas)
            decimalComma = true;
        else
            sep = ',';
    }
    // Becomes true at the first non-empty line, so only that line may be a non-numeric header.
    bool seenLine = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        double v = 0;
        // A non-number after the first non-empty line fails and names the line as counted in the
        // file; the line text is cut to 40 bytes.
        if (!firstColumn(line, sep, decimalComma, v)) {
            // A header, only as the first line with anything on it.
            if (!seenLine) {
                seenLine = true;
                continue;
            }
            why = tr("строка %1: не число \"%2\"").arg(i + 1).arg(QString::fromUtf8(line.left(40)));
            return false;
        }
        seenLine = true;
        // A value that parses but is infinite or NaN is refused along with its line.
        if (!std::isfinite(v)) {
            why = tr("строка %1: значение \"%2\" не является конечным числом")
                      .arg(i + 1)
                      .arg(QString::fromUtf8(line.left(40)));
            return false;
        }
        s.values.append(v);
        // Line numbers count from 1 and include empty and header lines, so a message points at the
        // real line of the file.
        s.lines.append(i + 1);
    }
    // For example, a file that holds only a header line.
    if (s.values.isEmpty()) {
        why = tr("в файле нет чисел");
        return false;
    }
    return true;
}

// WAV fields are little-endian, and they are read that way whatever the host's byte order.
quint16 u16(const char *p)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(p));
}

quint32 u32(const char *p)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(p));
}

bool readWav(const QByteArray &data, int channel, SampleFile::Samples &s, QString &why)
{
    const auto bad = [&why](const QString &reason) {
        why = reason;
        return false;
    };
    // A RIFF header is 12 bytes: "RIFF", the RIFF size, then "WAVE" at offset 8.
    if (data.size() < 12 || !data.startsWith("RIFF") || data.mid(8, 4) != "WAVE")
        return bad(tr("не файл WAV"));
    int format = -1, channels = 0, bits = 0;
    quint32 rate = 0;
    const char *samples = nullptr;
    qint64 dataBytes = 0;
    // Chunks are a 4-byte id, a 4-byte length, and then the body. The walk stops when fewer than 8
    // bytes remain. A later "fmt " or "data" chunk replaces an earlier one.
    for (qint64 pos = 12; pos + 8 <= data.size();) {
        const QByteArray id = data.mid(int(pos), 4);
        const qint64 len = u32(data.constData() + pos + 4);
        const char *body = data.constData() + pos + 8;
        // A chunk whose stated length runs past the end of the file is cut to the bytes present,
        // so a truncated data chunk is read only as far as it goes.
        const qint64 avail = std::min<qint64>(len, data.size() - pos - 8);
        // In the fmt body, the format tag is at 0, the channel count at 2, the sample rate at 4
        // and the bits per sample at 14.
        if (id == "fmt " && avail >= 16) {
            format = u16(body);
            channels = u16(body + 2);
            rate = u32(body + 4);
            bits = u16(body + 14);
            // WAVE_FORMAT_EXTENSIBLE names the format in the first two bytes of its sub-format.
            if (format == 0xFFFE && avail >= 26)
                format = u16(body + 24);
        } else if (id == "data") {
            samples = body;
            dataBytes = avail;
        }
        // Chunk bodies are padded to an even length; a 5-byte chunk moves pos by 8 + 5 + 1 = 14.
        pos += 8 + len + (len & 1);
    }
    if (format < 0 || !samples)
        return bad(tr("в файле WAV нет блока \"fmt \" или \"data\""));
    // Tag 1 is integer PCM and tag 3 is IEEE float.
    const bool pcm = format == 1 && (bits == 16 || bits == 24 || bits == 32);
    const bool flt = format == 3 && bits == 32;
    if (!pcm && !flt)
        return bad(tr("формат WAV %1, %2 бит не поддерживается (16, 24, 32 бит PCM или 32 бит "
                      "с плавающей точкой)")
                       .arg(format)
                       .arg(bits));
    if (channels <= 0)
        return bad(tr("в файле WAV нет каналов"));
    // channel counts from 0, but the message counts from 1.
    if (channel >= channels)
        return bad(tr("в файле %1 канал(ов), канала %2 нет").arg(channels).arg(channel + 1));
    const int bytes = bits / 8;
    // Only whole frames count; for example, 1001 bytes of 16-bit stereo give 250 frames, and the
    // last byte is dropped.
    const qint64 frames = dataBytes / (qint64(bytes) * channels);
    if (frames <= 0)
        return bad(tr("файл пуст"));
    s.wav = true;
    s.wavRateHz = rate;
    // The count is capped at int's maximum because the QVector is indexed by int.
    s.values.resize(int(std::min<qint64>(frames, std::numeric_limits<int>::max())));
    for (int i = 0; i < s.values.size(); ++i) {
        // Frames are interleaved, so channel c of frame i starts at (i * channels + c) * bytes.
        const char *p = samples + (qint64(i) * channels + channel) * bytes;
        double v = 0;
        if (flt) {
            float f;
            const quint32 w = u32(p);
            std::memcpy(&f, &w, sizeof f);
            v = f;
            if (!std::isfinite(v))
                return bad(tr("отсчёт %1: значение не является конечным числом").arg(i + 1));
        } else if (bits == 16) {
            // The value is signed and divided by 2^15: -32768 gives -1.0, and 32767 gives about
            // 0.99997.
            v = qint16(u16(p)) / 32768.0;
        } else if (bits == 24) {
            // Three bytes are assembled little-endian and then sign-extended from bit 23; for
            // example, 0xFFFFFF becomes -1 and so -1/8388608.
            qint32 w = qint32(uchar(p[0])) | qint32(uchar(p[1])) << 8 | qint32(uchar(p[2])) << 16;
            if (w & 0x800000)
                w -= 0x1000000;
            v = w / 8388608.0;
        } else {
            v = qint32(u32(p)) / 2147483648.0;
        }
        s.values[i] = v;
    }
    return true;
}

} // namespace

QString SampleFile::Samples::where(int index) const
{
    // A text file reports the line stored for the value. A WAV, or an index outside lines, reports
    // the sample number counted from 1.
    if (!wav && index >= 0 && index < lines.size())
        return tr("строка %1").arg(lines.at(index));
    return tr("отсчёт %1").arg(index + 1);
}

QString SampleFile::displayName(const QString &path)
{
    // On Windows, for example, slashes become backslashes.
    return QDir::toNativeSeparators(path);
}

QSharedPointer<const SampleFile::Samples> SampleFile::read(const QString &path, int channel,
                                                           QString &why)
{
    // On each failure the reason is prefixed with the file's name, and an empty pointer is
    // returned.
    const auto fail = [&why, &path](const QString &reason) {
        why = tr("Файл \"%1\": %2").arg(displayName(path), reason);
        return QSharedPointer<const Samples>();
    };
    QFile file(path);
    const QFileInfo info(path);
    // isFile is false both for a path that does not exist and for a directory.
    if (!info.isFile())
        return fail(tr("файл не найден"));
    if (!file.open(QIODevice::ReadOnly))
        return fail(tr("файл не читается (%1)").arg(file.errorString()));
    const QByteArray data = file.readAll();
    // A file that holds only whitespace counts as empty.
    if (data.trimmed().isEmpty())
        return fail(tr("файл пуст"));
    QSharedPointer<Samples> s(new Samples);
    // The absolute path lets unchanged find the same file whatever the current directory is later.
    s->path = info.absoluteFilePath();
    s->size = info.size();
    s->modified = info.lastModified();
    QString reason;
    // Any file that starts with "RIFF" goes to readWav, which reports a RIFF file that is not WAVE
    // as not a WAV.
    const bool ok
        = data.startsWith("RIFF") ? readWav(data, channel, *s, reason) : readText(data, *s, reason);
    if (!ok)
        return fail(reason);
    return s;
}

bool SampleFile::unchanged(const Samples &s, QString &why)
{
    const QFileInfo info(s.path);
    if (!info.isFile()) {
        why = tr("Файл \"%1\" больше не найден").arg(displayName(s.path));
        return false;
    }
    // A file counts as changed when its size or its modification time differs from what read
    // recorded.
    if (info.size() != s.size || info.lastModified() != s.modified) {
        why = tr("Файл \"%1\" изменён после выбора, выберите его снова").arg(displayName(s.path));
        return false;
    }
    return true;
}
