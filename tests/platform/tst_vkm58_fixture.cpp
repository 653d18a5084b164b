#include "tests/platform/tst_vkm58_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <vector>

bool Vkm58Recording::read(const QString &path, QString &error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot open %1").arg(path);
        return false;
    }
    const QByteArray all = f.readAll();
    const auto u16 = [&](int at) {
        return qFromLittleEndian<quint16>(all.constData() + at);
    };
    const auto u32 = [&](int at) {
        return qFromLittleEndian<quint32>(all.constData() + at);
    };
    if (all.size() < 12 || !all.startsWith("RIFF") || all.mid(8, 4) != "WAVE") {
        error = QStringLiteral("%1 is no RIFF WAVE file").arg(path);
        return false;
    }
    int pos = 12;
    bool haveFmt = false;
    while (pos + 8 <= all.size()) {
        const QByteArray id = all.mid(pos, 4);
        const quint32 size = u32(pos + 4);
        const int body = pos + 8;
        if (id == "fmt ") {
            if (u16(body) != 3 || u16(body + 14) != 32) {
                error = QStringLiteral("%1: not 32-bit float").arg(path);
                return false;
            }
            channels = u16(body + 2);
            rate = u32(body + 4);
            haveFmt = true;
        } else if (id == "LIST" && all.mid(body, 8) == "INFOICMT") {
            static const QRegularExpression re(QStringLiteral(
                "first frame at crate clock tick (\\d+) of \\d+ Hz, (\\d+) ticks a frame"));
            const QRegularExpressionMatch m
                = re.match(QString::fromLatin1(all.mid(body + 12, int(size) - 12)));
            if (m.hasMatch()) {
                firstTick = m.captured(1).toLongLong();
                ticksPerFrame = m.captured(2).toLongLong();
            }
        } else if (id == "data") {
            if (!haveFmt || channels == 0 || quint64(body) + size > quint64(all.size())) {
                error = QStringLiteral("%1: data chunk before fmt or beyond the file").arg(path);
                return false;
            }
            samples.resize(int(size / 4 / quint32(channels) * quint32(channels)));
            memcpy(samples.data(), all.constData() + body, size_t(samples.size()) * 4);
            return true;
        }
        pos = body + int(size) + int(size & 1);
    }
    error = QStringLiteral("%1 has no data chunk").arg(path);
    return false;
}

bool Vkm58Fixture::start(const QString &slot1Keys, const QString &slot2Keys,
                         const QString &serverKeys, double clockScale)
{
    if (!m_capture.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    const QString config = QStringLiteral("[server]\n%1\n"
                                          "[crate %2]\ntype = VKM-N16\ninterface = ethernet\n"
                                          "state = 2\n\n"
                                          "[slot %2 1]\nid = 0x2323\n%3\n"
                                          "[slot %2 2]\nid = 0x2323\nmodification = 2\n%4\n")
                               .arg(serverKeys, QLatin1String(kCrate), slot1Keys, slot2Keys);
    if (!m_vkmd.start(config, {QStringLiteral("--clock-scale"), QString::number(clockScale),
                               QStringLiteral("--capture-dir"), m_capture.path()})) {
        m_error = m_vkmd.errorString();
        return false;
    }
    return true;
}

int Vkm58Fixture::open(TVKM58 *rec, int slot)
{
    return VKM58_Open(rec, VkmdProcess::addr(), m_vkmd.port(), kCrate, uint16_t(slot));
}

QStringList Vkm58Fixture::recordings() const
{
    QStringList files = QDir(m_capture.path()).entryList({QStringLiteral("*.wav")}, QDir::Files);
    const QRegularExpression run(QStringLiteral("-run(\\d+)"));
    std::sort(files.begin(), files.end(), [&](const QString &a, const QString &b) {
        return run.match(a).captured(1).toInt() < run.match(b).captured(1).toInt();
    });
    for (QString &f : files)
        f = QDir(m_capture.path()).filePath(f);
    return files;
}

bool Vkm58Fixture::lastRecording(Vkm58Recording &out, QString &error, int toutMs) const
{
    QElapsedTimer timer;
    timer.start();
    qint64 lastSize = -1;
    for (;;) {
        const QStringList files = recordings();
        if (!files.isEmpty()) {
            // Complete when the header counts every byte and the file stops growing.
            QFile f(files.last());
            if (f.open(QIODevice::ReadOnly)) {
                // The RIFF size counts everything after its own field once the header is final.
                const QByteArray head = f.read(8);
                const qint64 size = f.size();
                if (head.size() == 8 && size == lastSize
                    && qFromLittleEndian<quint32>(head.constData() + 4) + 8 == quint64(size))
                    return out.read(files.last(), error);
                lastSize = size;
            }
        }
        if (timer.elapsed() > toutMs) {
            error = QStringLiteral("no complete recording in %1").arg(m_capture.path());
            return false;
        }
        QThread::msleep(100);
    }
}

QString Vkm58Fixture::status(int slot, const QString &key) const
{
    const QString text = const_cast<VkmdProcess &>(m_vkmd).ctl({QStringLiteral("status")});
    bool inSlot = false;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QStringLiteral("slot ")))
            inSlot = line.startsWith(QStringLiteral("slot %1:").arg(slot));
        else if (inSlot && line.startsWith(key + QStringLiteral(": ")))
            return line.mid(key.size() + 2);
    }
    return QString();
}

int vkm58SendVolts(TVKM58 *rec, const QVector<double> &dac, const QVector<quint32> &dout,
                   uint32_t toutMs)
{
    int nDac = dac.size();
    int nDout = dout.size();
    std::vector<uint32_t> words(size_t(nDac + nDout) * 2 + 2);
    int nWords = int(words.size());
    int st = VKM58_PrepareData(rec, dac.constData(), &nDac, dout.constData(), &nDout,
                               VKM58_PREPARE_VOLTS, words.data(), &nWords);
    if (st != 0)
        return st;
    QElapsedTimer timer;
    timer.start();
    int sent = 0;
    while (sent < nWords) {
        st = VKM58_Send(rec, words.data() + sent, uint32_t(nWords - sent), 200);
        if (st < 0)
            return st;
        sent += st;
        if (sent < nWords && timer.elapsed() > toutMs)
            return VKM58_ERR_NO_ANSWER;
    }
    return 0;
}
