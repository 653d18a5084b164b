/*
 * Runs the vkm58play command-line player as a child process against a vkmd started by the test
 * rigs, and checks what it prints and what the server reports. The free helpers start the player
 * and collect its exit code, standard output and standard error lines; they also write set files
 * and pick a closed loopback port. initTestCase must run first: it prepares the program's settings
 * and writes the stream set that the other tests fall back on. Each test starts its own rig, so no
 * server state is shared between cases.
 */
#include "WindowRig.h"

#include "tests/support/TestSettings.h"
#include "tests/support/WavRecording.h"
#include "tests/vkm58/Vkm58Rig.h"

#include "kvaro/vkm58/VKM58.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

// vkm58play, the command-line player, on a real vkmd: it plays a set as the window plays it
// (both recordings compared), ends with the documented exit code and one line naming the cause
// for each way it cannot play or its run fails, stops the module within a second of SIGINT or
// SIGTERM, and its --json lines parse.

namespace {

// A stream set with every kind of output: program-computed sine and pulse, a hardware
// generator and the digital outputs, at 96 kHz so that the computer keeps up.
const char streamSet[] = "[Signal]\n"
                         "dacFreqVal=96000\n"
                         "dacMode=0\n"
                         "echoEn=true\n"
                         "[Signal/Channels]\n"
                         "size=3\n"
                         "1\\En=true\n1\\Type=2\n1\\Amp=0.5\n1\\Freq=1000\n1\\Pha=30\n"
                         "2\\En=true\n2\\Type=1\n2\\Amp=1\n2\\Offs=-0.2\n2\\Freq=500\n"
                         "2\\DutyRatio=4\n"
                         "3\\En=true\n3\\Type=3\n3\\Amp=0.8\n3\\Freq=2000\n"
                         "[Signal/DigSigs]\n"
                         "En=true\nPeriod=100\nPulseTime=25\n";

// Result of one player run: exit code, raw standard output, and standard error split into lines.
struct PlayRun
{
    // Stays -1 when the player timed out or did not exit normally, so no expected code in the
    // tests can match such a run.
    int exitCode = -1;
    QByteArray out;
    // Empty lines are dropped, so a trailing newline does not count as an extra line in the
    // one-line checks.
    QStringList errLines;
};

// Path of the player executable, fixed at build time through PULSAR_PLAY_BINARY; initTestCase
// checks that it exists before any test runs it.
QString playBinary()
{
    return QStringLiteral(PULSAR_PLAY_BINARY);
}

// Runs the player to completion and gathers its output; the 20 s default leaves room for the
// longest run the tests ask for (--seconds 5).
PlayRun play(const QStringList &args, int toutMs = 20000)
{
    QProcess p;
    p.start(playBinary(), args);
    PlayRun r;
    // On timeout the process is killed and reaped, and an empty PlayRun comes back (exitCode -1,
    // no output), so callers fail on the exit code compare.
    if (!p.waitForFinished(toutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // A crash counts as -1 rather than whatever exitCode() holds after an abnormal exit.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.errLines = QString::fromLocal8Bit(p.readAllStandardError())
                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return r;
}

// Overwrites the file; returns true only if it opened and every byte was written.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// A loopback port that nothing listens on.
quint16 deadPort()
{
    // Port 0 lets the system choose a free loopback port; the server is destroyed on return, so
    // the port no longer listens when the player dials it.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

} // namespace

class tst_Play : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void playsSetAsWindow_data();
    void playsSetAsWindow();
    void exitCodes_data();
    void exitCodes();
    void signalStops_data();
    void signalStops();
    void runFails();

private:
    // Files the tests write or name live in m_dir, kept apart from the settings directory.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString server(const Vkm58Rig &rig) const;
    // The player on slot 1 with the stream set and --json.
    void startStreamSet(QProcess &p, const Vkm58Rig &rig) const;
    // Standard output until it holds n lines (at most 10 s).
    static QByteArray readLines(QProcess &p, int n);

    // Settings directory handed to WindowRig::prepareProgram, so runs do not read or write the
    // user's real settings.
    QTemporaryDir m_settingsDir;
    QTemporaryDir m_dir;
};

void tst_Play::initTestCase()
{
    QVERIFY(m_settingsDir.isValid() && m_dir.isValid());
    QVERIFY2(QFile::exists(playBinary()), qPrintable(playBinary()));
    WindowRig::prepareProgram(m_settingsDir.path());
    // Every test that passes an empty set falls back to this file, so it must be written before
    // those tests run.
    QVERIFY(writeFile(path(QStringLiteral("stream.ini")), streamSet));
}

QString tst_Play::server(const Vkm58Rig &rig) const
{
    // The rig is taken by const reference but vkmd() is reached through a non-const one, hence the
    // cast; the result has the "host:port" form that --server takes.
    return QStringLiteral("127.0.0.1:%1").arg(const_cast<Vkm58Rig &>(rig).vkmd().port());
}

void tst_Play::startStreamSet(QProcess &p, const Vkm58Rig &rig) const
{
    // The player is started without waiting: callers read its --json status lines while it is
    // still playing.
    p.start(playBinary(), {QStringLiteral("--server"), server(rig), QStringLiteral("--slot"),
                           QStringLiteral("1"), QStringLiteral("--preset"),
                           path(QStringLiteral("stream.ini")), QStringLiteral("--json")});
}

// Polls in 500 ms steps until n newline-terminated lines have arrived or 10 s have passed; it may
// return fewer lines, so callers check the count.
QByteArray tst_Play::readLines(QProcess &p, int n)
{
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    while (out.count('\n') < n && waited.elapsed() < 10000) {
        p.waitForReadyRead(500);
        out += p.readAllStandardOutput();
    }
    return out;
}

void tst_Play::playsSetAsWindow_data()
{
    // Full path of the set file that both the window and the player open.
    QTest::addColumn<QString>("set");
    QTest::newRow("cycle: the example staircase set")
        << QStringLiteral(PULSAR_SOURCE_DIR "/docs/examples/staircase-set.ini");
    QTest::newRow("stream: sine, pulse, generator, digital outputs") << path("stream.ini");
}

// The window opens the set and plays it, then vkm58play plays it on the same module: the module
// records the same frames.
void tst_Play::playsSetAsWindow()
{
    QFETCH(QString, set);
    WindowRig rig;
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    // The window plays the set first; its recording serves as the reference for the player's.
    QVERIFY(rig.window().openSet(set));
    rig.press();
    QVERIFY(rig.boxes().boxes().isEmpty());
    QVERIFY(rig.led());
    // Lets the window play for 400 ms before the run is finished and its recording collected.
    QTest::qWait(400);
    WavRecording byWindow;
    QVERIFY2(rig.finishRun(byWindow), qPrintable(byWindow.errorString()));
    // Kept so the player's recording can be shown to be a different, newer file.
    const QString windowFile = rig.rig().lastRecording();

    const PlayRun run
        = play({QStringLiteral("--server"), server(rig.rig()), QStringLiteral("--slot"),
                QStringLiteral("1"), QStringLiteral("--preset"), set, QStringLiteral("--seconds"),
                QStringLiteral("0.6"), QStringLiteral("--json")});
    // The player runs the same set on the same slot for 0.6 s; standard error is printed on
    // failure to show the cause.
    QVERIFY2(run.exitCode == 0, qPrintable(run.errLines.join(QLatin1Char('\n'))));
    QVERIFY2(run.errLines.isEmpty(), qPrintable(run.errLines.join(QLatin1Char('\n'))));
    // Played the whole time asked for, not a coarse timer's 5 % less.
    const QJsonObject summary = QJsonDocument::fromJson(run.out.trimmed()).object();
    QVERIFY2(summary.value(QStringLiteral("summary")).toBool(), run.out.constData());
    QVERIFY2(summary.value(QStringLiteral("seconds")).toDouble() >= 0.6, run.out.constData());
    QCOMPARE(rig.rig().statusValue(1, QStringLiteral("state")), QStringLiteral("stopped"));
    const QString playerFile = rig.rig().lastRecording();
    QVERIFY(playerFile != windowFile);
    WavRecording byPlayer;
    QVERIFY2(byPlayer.loadFinished(playerFile), qPrintable(byPlayer.errorString()));

    QCOMPARE(byPlayer.channels(), byWindow.channels());
    QCOMPARE(byPlayer.rateHz(), byWindow.rateHz());
    // Compares at most 40000 frames, fewer if either recording is shorter; at least 20000 are
    // required, which at 96 kHz is about 0.21 s of signal.
    const qint64 frames = std::min<qint64>(std::min(byPlayer.frames(), byWindow.frames()), 40000);
    QVERIFY2(frames > 20000, qPrintable(QString::number(frames)));
    double worst = 0;
    qint64 at = 0;
    int atCh = 0;
    // Keeps the largest difference and where it occurred, so a failure reports the frame, channel
    // and both sample values.
    for (qint64 k = 0; k < frames; ++k) {
        for (int ch = 0; ch < byPlayer.channels(); ++ch) {
            const double d = std::abs(byPlayer.sample(k, ch) - byWindow.sample(k, ch));
            if (d > worst) {
                worst = d;
                at = k;
                atCh = ch;
            }
        }
    }
    // 1e-5 leaves room only for rounding: the two programs must compute the same samples frame for
    // frame.
    QVERIFY2(worst < 1e-5, qPrintable(QStringLiteral("%1 at frame %2 channel %3: %4 / %5")
                                          .arg(worst)
                                          .arg(at)
                                          .arg(atCh)
                                          .arg(byPlayer.sample(at, atCh))
                                          .arg(byWindow.sample(at, atCh))));
    // Not silence: channel 1 plays the set's first row.
    double peak = 0;
    // Two silent recordings would also match, so channel 0 must reach a peak above 0.3.
    for (qint64 k = 0; k < frames; ++k)
        peak = std::max(peak, double(std::abs(byPlayer.sample(k, 0))));
    QVERIFY2(peak > 0.3, qPrintable(QString::number(peak)));
}

void tst_Play::exitCodes_data()
{
    // Besides real set text, the "-" value means a set path whose file is never written.
    QTest::addColumn<QByteArray>("set"); // empty: the stream set
    QTest::addColumn<QStringList>("args");
    // When true, the test opens slot 1 itself before the player runs, so the player finds the
    // module in use.
    QTest::addColumn<bool>("holdModule");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("cause");

    // Codes as the rows give them: 2 for a bad set or bad arguments, 3 when the server does not
    // answer, 4 when the crate or module cannot be had, 5 when the module refuses the set.
    const QStringList slot1{QStringLiteral("--slot"), QStringLiteral("1")};
    QTest::newRow("junk set") << QByteArray("\x01\x02[[[\xff junk =\n") << slot1 << false << 2
                              << "не открыт";
    QTest::newRow("value the window refuses")
        << QByteArray("[Signal]\nechoBufSigTime=5\n") << slot1 << false << 2 << "echoBufSigTime";
    QTest::newRow("no set file") << QByteArray("-") << slot1 << false << 2 << "файл не найден";
    QTest::newRow("slot outside the crate")
        << QByteArray() << QStringList{QStringLiteral("--slot"), QStringLiteral("17")} << false << 2
        << "слот \"17\"";
    QTest::newRow("unknown option")
        << QByteArray() << (slot1 + QStringList{"--loud"}) << false << 2 << "loud";
    // 70000 lies above the largest TCP port, 65535, so the player must reject the address before
    // dialing.
    QTest::newRow("bad port") << QByteArray()
                              << (slot1 + QStringList{"--server", "127.0.0.1:70000"}) << false << 2
                              << "порт";
    // "dead" is swapped in exitCodes for a loopback port with nothing listening.
    QTest::newRow("no server") << QByteArray() << (slot1 + QStringList{"--server", "dead"}) << false
                               << 3 << "недоступен";
    QTest::newRow("empty slot") << QByteArray()
                                << QStringList{QStringLiteral("--slot"), QStringLiteral("5")}
                                << false << 4 << "в слоте 5 нет модуля";
    QTest::newRow("no such crate") << QByteArray() << (slot1 + QStringList{"--crate", "N16S0999"})
                                   << false << 4 << "нет крейта N16S0999";
    QTest::newRow("busy slot") << QByteArray() << slot1 << true << 4 << "занят другой программой";
    // Three program-computed channels in stream mode, more than the player allows, give code 5 and
    // the channel-limit message.
    QTest::newRow("stream limit") << QByteArray(
        "[Signal]\ndacMode=0\n[Signal/Channels]\nsize=4\n1\\En=true\n1\\Type=2\n"
        "2\\En=true\n2\\Type=2\n3\\En=true\n3\\Type=2\n")
                                  << slot1 << false << 5
                                  << "Превышено максимальное количество каналов";
    QTest::newRow("one generator, two frequencies")
        << QByteArray("[Signal]\ndacMode=1\n[Signal/Channels]\nsize=2\n1\\En=true\n1\\Type=3\n"
                      "1\\Freq=1000\n1\\Amp=1\n2\\En=true\n2\\Type=4\n2\\Freq=2000\n2\\Amp=1\n")
        << slot1 << false << 5 << "сигнал не установлен";
    QTest::newRow("file the set names is missing")
        << QByteArray("[Signal]\ndacMode=1\n[Signal/Channels]\nsize=1\n1\\En=true\n1\\Type=11\n"
                      "1\\File=missing.csv\n")
        << slot1 << false << 5 << "missing.csv";
}

// Each way of not playing ends with its code and one line naming the cause, and leaves the
// module stopped and free.
void tst_Play::exitCodes()
{
    QFETCH(QByteArray, set);
    QFETCH(QStringList, args);
    QFETCH(bool, holdModule);
    QFETCH(int, code);
    QFETCH(QString, cause);

    Vkm58Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    // Case choice: "-" points at absent.ini, which is never created; other non-empty text is
    // written to case.ini; empty keeps the stream set.
    QString setPath = path(QStringLiteral("stream.ini"));
    if (set == "-") {
        setPath = path(QStringLiteral("absent.ini"));
    } else if (!set.isEmpty()) {
        setPath = path(QStringLiteral("case.ini"));
        QVERIFY(writeFile(setPath, set));
    }
    // Rows without --server get the rig's address; rows with "dead" get a closed port; a row with
    // any other address, such as the bad port, is left as written.
    const int serverAt = args.indexOf(QStringLiteral("--server"));
    if (serverAt < 0)
        args << QStringLiteral("--server") << server(rig);
    else if (args.at(serverAt + 1) == QLatin1String("dead"))
        args[serverAt + 1] = QStringLiteral("127.0.0.1:%1").arg(deadPort());
    // Five seconds keeps a player that wrongly got past its check running long enough to still be
    // playing when the checks below run.
    args << QStringLiteral("--preset") << setPath << QStringLiteral("--seconds")
         << QStringLiteral("5");
    QSharedPointer<Kvaro::VKM58> held;
    if (holdModule) {
        held = rig.openModule(1);
        QVERIFY2(held, qPrintable(rig.errorString()));
    }

    const PlayRun run = play(args);
    QCOMPARE(run.exitCode, code);
    QVERIFY2(run.errLines.size() == 1, qPrintable(run.errLines.join(QLatin1Char('\n'))));
    QVERIFY2(run.errLines.first().startsWith(QLatin1String("vkm58play: "))
                 && run.errLines.first().contains(cause),
             qPrintable(run.errLines.first()));
    // A failure must print nothing on standard output, not even the --json summary.
    QVERIFY(run.out.isEmpty());
    // The test's own hold is released first, so the check below sees the slot freed by the player
    // as well.
    if (held)
        held->close();
    // Whatever happened, the module must be left stopped, its type unchanged and with no holder.
    QCOMPARE(rig.statusValue(1, QStringLiteral("state")), QStringLiteral("stopped"));
    const VkmdStatus st = rig.vkmd().status();
    QCOMPARE(st.slot(QLatin1String(Vkm58Rig::crateSerial()), 1, QStringLiteral("type")),
             QStringLiteral("VKM58-1-8"));
    QCOMPARE(st.slot(QLatin1String(Vkm58Rig::crateSerial()), 1, QStringLiteral("holder")),
             QString());
}

void tst_Play::signalStops_data()
{
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// Played until a signal: the module stops within a second, the exit code is 0, and every line
// of --json is a JSON object, the status lines with state, rate, mode, buffer fill and underruns
// and the last one the summary.
void tst_Play::signalStops()
{
    QFETCH(int, sig);
    Vkm58Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    QProcess p;
    startStreamSet(p, rig);
    // Two status lines mean the player has been streaming for some time before the signal is sent.
    QByteArray out = readLines(p, 2);
    QCOMPARE(out.count('\n'), 2);
    QCOMPARE(rig.statusValue(1, QStringLiteral("state")), QStringLiteral("running_stream"));

    QElapsedTimer stopping;
    stopping.start();
    ::kill(pid_t(p.processId()), sig);
    QVERIFY(p.waitForFinished(5000));
    const qint64 stopMs = stopping.elapsed();
    // Stopping means the process has exited normally within one second of the signal, not merely
    // that the signal was received.
    QVERIFY2(stopMs < 1000, qPrintable(QString::number(stopMs)));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(rig.statusValue(1, QStringLiteral("state")), QStringLiteral("stopped"));
    // An interrupted run is not an error: nothing goes to standard error.
    QVERIFY(p.readAllStandardError().isEmpty());

    out += p.readAllStandardOutput();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // Two status lines read before the signal plus the summary printed on exit.
    QCOMPARE(lines.size(), 3);
    for (int i = 0; i < lines.size(); ++i) {
        QJsonParseError err;
        const QJsonObject o = QJsonDocument::fromJson(lines.at(i), &err).object();
        QVERIFY2(err.error == QJsonParseError::NoError, lines.at(i).constData());
        QCOMPARE(o.value(QStringLiteral("rate")).toDouble(), 96000.0);
        QCOMPARE(o.value(QStringLiteral("mode")).toString(), QStringLiteral("stream"));
        // toInt(-1) makes a missing "underruns" key fail instead of reading as 0.
        QCOMPARE(o.value(QStringLiteral("underruns")).toInt(-1), 0);
        if (i < 2) {
            QCOMPARE(o.value(QStringLiteral("state")).toString(), QStringLiteral("running"));
            QVERIFY2(o.value(QStringLiteral("buffer")).toInt() > 0, lines.at(i).constData());
            // Status line i must report more than i + 0.5 s: over 0.5 s for the first, over 1.5 s
            // for the second.
            QVERIFY(o.value(QStringLiteral("seconds")).toDouble() > i + 0.5);
        } else {
            QVERIFY(o.value(QStringLiteral("summary")).toBool());
            QCOMPARE(o.value(QStringLiteral("exit")).toInt(-1), 0);
            // The summary comes after the second status line, so its time must also exceed 1.5 s.
            QVERIFY2(o.value(QStringLiteral("seconds")).toDouble() > 1.5, lines.at(i).constData());
        }
    }
}

// The server drops the module channel while the set plays: exit code 1, the cause named.
void tst_Play::runFails()
{
    Vkm58Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    QProcess p;
    startStreamSet(p, rig);
    // One status line shows playback has started before the server drops the channel.
    QByteArray out = readLines(p, 1);
    QCOMPARE(out.count('\n'), 1);
    // The control command makes vkmd drop the module channel of slot 1 in the rig's crate while
    // the player streams.
    rig.ctl({QStringLiteral("drop"), QString::fromLatin1(Vkm58Rig::crateSerial()),
             QStringLiteral("1")});
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    // The error must fit on one line, start with the program's prefix and name the closed channel.
    QVERIFY2(err.startsWith(QLatin1String("vkm58play: ")) && !err.contains(QLatin1Char('\n'))
                 && err.contains(QStringLiteral("закрыл канал модуля")),
             qPrintable(err));
    out += p.readAllStandardOutput();
    // The summary is the last line of --json output; it repeats the exit code and the error text.
    const QJsonObject summary = QJsonDocument::fromJson(out.trimmed().split('\n').last()).object();
    QCOMPARE(summary.value(QStringLiteral("exit")).toInt(), 1);
    QVERIFY(summary.value(QStringLiteral("error"))
                .toString()
                .contains(QStringLiteral("закрыл канал модуля")));
}

QTEST_MAIN(tst_Play)
#include "tst_play.moc"
