// The settings file as a whole, with the real window on a real vkmd: a file that cannot be read
// or written (a folder, a named pipe, an unreadable or read-only file) is reported in the log and
// once in a box, and left exactly as it was; a file the settings library cannot use is set aside
// under a backup name and the program starts with defaults; what the program does not use is not
// carried along. The window always comes up.
//
// Run as root, file modes stop nothing: the test then runs as the unprivileged user "nobody",
// as the program runs for its users.

#include "WindowRig.h"

#include "app/settings/SettingsFile.h"
#include "kvaro/log/Log.h"
#include "kvaro/log/LogMessage.h"
#include "tests/support/TestSettings.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray usable("[Signal]\ndacMode=1\nechoEn=false\n\n[LogModel]\nloglvl=4\n");

QByteArray binaryWithSignal()
{
    QByteArray bytes;
    for (int i = 0; i < 1024; ++i)
        bytes.append(char(i % 256));
    return bytes + "\n[Signal]\ndacMode=1\n";
}

QByteArray manyEntries(int count)
{
    QByteArray ini("[Signal]\ndacMode=1\nChannels\\size=" + QByteArray::number(count) + "\n");
    for (int i = 1; i <= count; ++i)
        ini += "Channels\\" + QByteArray::number(i) + "\\Freq=1000.5\n";
    return ini;
}

// What stands in the settings file's place.
enum class Kind { File, Directory, Fifo };

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool isFifo(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class tst_SettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fileStates_data();
    void fileStates();
    void unusedEntriesDropped();

private:
    QString folder() const { return m_dir->path() + QStringLiteral("/Velmar"); }
    QString file() const { return folder() + QStringLiteral("/VKM58Pulsar.ini"); }
    QStringList backups() const;
    QStringList warnings() const;
    bool startWindow();

    bool m_unprivileged = true;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSignalSpy> m_log;
    std::unique_ptr<WindowRig> m_rig;
};

void tst_SettingsFile::initTestCase()
{
    if (geteuid() == 0) {
        const gid_t nogroup = 65534;
        m_unprivileged = setgroups(0, nullptr) == 0 && setgid(nogroup) == 0 && setuid(65534) == 0;
        if (m_unprivileged)
            qputenv("HOME", QDir::tempPath().toLocal8Bit());
    }
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    WindowRig::prepareProgram(m_dir->path());
}

void tst_SettingsFile::init()
{
    // A folder of its own for each case: the settings library keeps what it could not write to
    // a file for the next access to the same file in the process.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    useTemporarySettings(m_dir->path());
    QVERIFY(QDir().mkpath(folder()));
    m_log = std::make_unique<QSignalSpy>(&Kvaro::Log::instance(), &Kvaro::Log::message);
}

void tst_SettingsFile::cleanup()
{
    m_rig.reset();
    m_log.reset();
    // The files are the test's own: whatever mode a row gave them, they go.
    QDirIterator it(folder(),
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

QStringList tst_SettingsFile::backups() const
{
    return QDir(folder()).entryList({QStringLiteral("VKM58Pulsar.ini.*.bak")}, QDir::Files);
}

QStringList tst_SettingsFile::warnings() const
{
    QStringList texts;
    for (const QList<QVariant> &args : qAsConst(*m_log)) {
        const auto msg = args.at(0).value<QSharedPointer<Kvaro::LogMessage>>();
        if (msg->level().number() == Kvaro::LogLevel::Warning)
            texts << msg->text();
    }
    return texts;
}

bool tst_SettingsFile::startWindow()
{
    m_rig = std::make_unique<WindowRig>();
    if (!m_rig->start()) {
        qWarning("%s", qPrintable(m_rig->errorString()));
        return false;
    }
    return m_rig->window().isVisible();
}

void tst_SettingsFile::fileStates_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("permissions"); // 0: as created
    QTest::addColumn<QString>("finding"); // in the log and the box; empty: none
    QTest::addColumn<bool>("setAside");
    QTest::addColumn<int>("dacMode"); // what the window shows: the file's 1 or the default 0

    const int readOnly = int(QFile::ReadOwner);
    const int writeOnly = int(QFile::WriteOwner);
    QTest::newRow("a usable file") << usable << Kind::File << 0 << QString() << false << 1;
    QTest::newRow("a directory in its place")
        << QByteArray() << Kind::Directory << 0 << "находится папка" << false << 0;
    // Opening it would wait for a writer forever.
    QTest::newRow("a named pipe in its place")
        << QByteArray() << Kind::Fifo << 0 << "не обычный файл" << false << 0;
    QTest::newRow("unreadable") << usable << Kind::File << writeOnly << "нет прав на чтение"
                                << false << 0;
    QTest::newRow("read-only: read, never written")
        << usable << Kind::File << readOnly << "только для чтения" << false << 1;
    QTest::newRow("binary with a [Signal] section: set aside")
        << binaryWithSignal() << Kind::File << 0 << "повреждён" << true << 0;
    QTest::newRow("a list that claims 2^31 entries: set aside")
        << QByteArray("[MainWindow]\nsize=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n"
                      "[Signal]\ndacMode=1\n")
        << Kind::File << 0 << "не хватает памяти" << true << 0;
    QTest::newRow("300000 array entries: set aside")
        << manyEntries(300000) << Kind::File << 0 << "слишком велик" << true << 0;
}

void tst_SettingsFile::fileStates()
{
    QFETCH(QByteArray, content);
    QFETCH(Kind, kind);
    QFETCH(int, permissions);
    QFETCH(QString, finding);
    QFETCH(bool, setAside);
    QFETCH(int, dacMode);
    if (permissions && !m_unprivileged)
        QSKIP("runs as root and cannot become an ordinary user: file modes stop nothing");

    if (kind == Kind::Directory) {
        QVERIFY(QDir().mkpath(file()));
        QFile inside(file() + QStringLiteral("/keep"));
        QVERIFY(inside.open(QIODevice::WriteOnly));
    } else if (kind == Kind::Fifo) {
        QCOMPARE(::mkfifo(QFile::encodeName(file()).constData(), 0600), 0);
    } else {
        QFile f(file());
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(content), qint64(content.size()));
    }
    if (permissions)
        QVERIFY(QFile::setPermissions(file(), QFile::Permissions(permissions)));

    QVERIFY(startWindow());
    QCOMPARE(m_rig->child<QComboBox>("dacModeBox")->currentIndex(), dacMode);
    const QString path = QDir::toNativeSeparators(file());
    const auto named = [&](const QString &text) {
        return text.contains(path) && text.contains(finding);
    };
    if (finding.isEmpty()) {
        QTest::qWait(50);
        QCOMPARE(m_rig->boxes().boxes().size(), 0);
        QCOMPARE(warnings(), QStringList());
    } else {
        QTRY_COMPARE(m_rig->boxes().boxes().size(), 1);
        QVERIFY2(named(m_rig->boxes().boxes().first().text),
                 qPrintable(m_rig->boxes().boxes().first().text));
        QCOMPARE(m_rig->boxes().boxes().first().icon, QMessageBox::Warning);
        const QStringList logged = warnings();
        QCOMPARE(int(std::count_if(logged.begin(), logged.end(), named)), 1);
    }
    if (setAside) {
        QCOMPARE(backups().size(), 1);
        QCOMPARE(readAll(folder() + QLatin1Char('/') + backups().first()), content);
        QVERIFY(m_rig->boxes().boxes().first().text.contains(backups().first()));
    }

    // Closing writes every group the program writes, here where it may.
    m_rig->window().close();
    m_rig.reset();
    QTest::qWait(50); // nothing pending writes later
    const bool written = finding.isEmpty() || setAside;
    if (kind == Kind::Directory) {
        QVERIFY(QFileInfo(file()).isDir());
        QCOMPARE(QDir(file()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"keep"});
    } else if (kind == Kind::Fifo) {
        QVERIFY(isFifo(file()));
        // Nothing was made in its place or beside it.
        QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 QStringList{"VKM58Pulsar.ini"});
    } else if (!written) {
        QFile::setPermissions(file(), QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(readAll(file()), content);
    }
    const QStringList logged = warnings();
    if (!written)
        QVERIFY2(std::any_of(logged.begin(), logged.end(),
                             [&](const QString &t) {
                                 return t.startsWith(QStringLiteral("Настройки не сохранены"))
                                        && t.contains(path);
                             }),
                 qPrintable(logged.join('\n')));
    if (written) {
        QSettings saved(file(), QSettings::IniFormat);
        QCOMPARE(saved.status(), QSettings::NoError);
        QCOMPARE(saved.value("Signal/dacMode").toInt(), dacMode);
        QCOMPARE(saved.value("Signal/Channels/size").toInt(), 8);
        QCOMPARE(saved.value("lastModule/slot").toInt(), 1);
    }
    if (setAside)
        QCOMPARE(readAll(folder() + QLatin1Char('/') + backups().first()), content);
}

// Junk in any group, entries past the rows and keys the program does not read are gone after
// one run; what the program uses stays.
void tst_SettingsFile::unusedEntriesDropped()
{
    QByteArray ini = manyEntries(2000);
    ini += "Channels\\1\\Junk=1\nUnknown=2\n"
           "[DeviceConfig]\nAfc\\F0=12000\nAfc\\Chs\\size=100\nAfc\\Chs\\50\\K=3\nOld=1\n"
           "[MainWindow]\nsize=@Size(900 700)\nextra=1\nsub\\key=2\n"
           "[Junk]\na=1\nb\\c=2\n"
           "[General]\ntop=1\n";
    {
        QFile f(file());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }
    QVERIFY(startWindow());
    QCOMPARE(m_rig->boxes().boxes().size(), 0);
    m_rig->window().close();
    m_rig.reset();

    QSettings saved(file(), QSettings::IniFormat);
    QStringList keys = saved.allKeys();
    QCOMPARE(saved.value("Signal/Channels/size").toInt(), 8);
    QCOMPARE(saved.value("Signal/Channels/1/Freq").toDouble(), 1000.5);
    QCOMPARE(saved.value("DeviceConfig/Afc/F0").toDouble(), 12000.);
    QCOMPARE(saved.value("MainWindow/size").toSize(), QSize(900, 700));
    const QStringList gone{"Signal/Channels/9/Freq",
                           "Signal/Channels/2000/Freq",
                           "Signal/Channels/1/Junk",
                           "Signal/Unknown",
                           "DeviceConfig/Afc/Chs/50/K",
                           "DeviceConfig/Old",
                           "MainWindow/extra",
                           "MainWindow/sub/key",
                           "Junk/a",
                           "Junk/b/c",
                           "top"};
    for (const QString &key : gone)
        QVERIFY2(!keys.contains(key), qPrintable(key));
    QVERIFY2(keys.size() < 120, qPrintable(QString::number(keys.size())));
}

QTEST_MAIN(tst_SettingsFile)
#include "tst_settingsfile.moc"
