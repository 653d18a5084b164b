/*
 * Starts a vkmd process for one test, with a VKM58 in slots 1 and 2 of one crate and a temporary
 * capture directory. It then gives tests module channels, the server's status facts and the WAV
 * recordings the server writes there. start must succeed before the other members are useful.
 * Recordings are ordered by their run number, so the last one belongs to the newest run. The free
 * functions poll a module's status, or push prepared words through its channel until they are done
 * or out of time.
 */
#include "tests/platform/tst_vkm58_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <vector>

bool Vkm58Fixture::start(const QString &slot1Keys, const QString &slot2Keys,
                         const QString &serverKeys, double clockScale)
{
    // Without a capture directory the server would have nowhere to write recordings, so start
    // fails before launching it.
    if (!m_capture.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    VkmdConfig config;
    config.lines(serverKeys.toStdString()).crate(kCrate).set("state", 2);
    config.vkm58(1, 0, 0).lines(slot1Keys.toStdString());
    config.vkm58(2, 2, 0).lines(slot2Keys.toStdString());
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
    // Sorting by the number after "-run" puts "run10" after "run9", where a plain name sort would
    // not; a name without "-run" counts as run 0.
    const QRegularExpression run(QStringLiteral("-run(\\d+)"));
    std::sort(files.begin(), files.end(), [&](const QString &a, const QString &b) {
        return run.match(a).captured(1).toInt() < run.match(b).captured(1).toInt();
    });
    for (QString &f : files)
        f = QDir(m_capture.path()).filePath(f);
    return files;
}

bool Vkm58Fixture::lastRecording(WavRecording &out, QString &error, int toutMs) const
{
    QElapsedTimer timer;
    timer.start();
    // Polls every 100 ms, because the server may not have created the file yet.
    while (recordings().isEmpty() && timer.elapsed() < toutMs)
        QThread::msleep(100);
    const QStringList files = recordings();
    if (files.isEmpty()) {
        error = QStringLiteral("no recording in %1").arg(m_capture.path());
        return false;
    }
    // Passes on only the time left, clamped so that an overrun gives 0 rather than a negative
    // wait.
    if (!out.loadFinished(files.last(), int(std::max<qint64>(toutMs - timer.elapsed(), 0)))) {
        error = out.errorString();
        return false;
    }
    return true;
}

QString Vkm58Fixture::status(int slot, const QString &key) const
{
    return m_vkmd.status().module(QLatin1String(kCrate), slot, key);
}

QString Vkm58Fixture::slotStatus(int slot, const QString &key) const
{
    return m_vkmd.status().slot(QLatin1String(kCrate), slot, key);
}

int Vkm58Fixture::pendingReceives(int slot) const
{
    return slotStatus(slot, QStringLiteral("pending_receives")).toInt();
}

bool Vkm58Fixture::waitReceiveWaiting(int toutMs, int slot) const
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (pendingReceives(slot) == 1)
            return true;
        if (timer.elapsed() > toutMs)
            return false;
        QThread::msleep(5);
    }
}

bool vkm58WaitPlayed(TVKM58 *rec, quint64 points, int toutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        TVKM58_STATUS st;
        // If the status cannot be read, the wait ends at once with false.
        if (VKM58_GetStatus(rec, &st) != 0)
            return false;
        if (st.pointsPlayed >= points)
            return true;
        if (timer.elapsed() > toutMs)
            return false;
        QThread::msleep(1);
    }
}

int vkm58SendVolts(TVKM58 *rec, const QVector<double> &dac, const QVector<quint32> &dout,
                   uint32_t toutMs)
{
    int nDac = dac.size();
    int nDout = dout.size();
    // Leaves room for two words per value plus two more: 192 volts and 64 digital words give 514.
    // nWords goes in as the buffer's size, and afterwards it is used as the number of words to
    // send.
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
        // Send returns how many words it took, so a partial send moves the offset on and the loop
        // sends the rest.
        st = VKM58_Send(rec, words.data() + sent, uint32_t(nWords - sent), 200);
        if (st < 0)
            return st;
        sent += st;
        // The deadline is checked only while words remain, so a send that completes late still
        // counts as success.
        if (sent < nWords && timer.elapsed() > toutMs)
            return VKM58_ERR_NO_ANSWER;
    }
    return 0;
}
