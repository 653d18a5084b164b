#include "app/settings/SettingsFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <new>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("SettingsFile", text);
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A name beside path that no file has yet: path.yyyyMMdd-hhmmss.bak, numbered when taken.
QString backupName(const QString &path)
{
    const QString stem = path + QLatin1Char('.')
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString name = stem + QStringLiteral(".bak");
    for (int i = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++i)
        name = stem + QStringLiteral("-%1.bak").arg(i);
    return name;
}

} // namespace

SettingsFile::SettingsFile(const QString &path)
    : m_path(path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return; // a first start
    if (info.isDir()) {
        m_unread = true;
        m_problems << tr("На месте файла настроек %1 находится папка: использованы настройки по "
                         "умолчанию, настройки не будут сохранены")
                          .arg(shown(path));
        return;
    }
    if (!info.isFile()) {
        m_unread = true;
        m_problems << tr("%1 не обычный файл и не может быть файлом настроек: использованы "
                         "настройки по умолчанию, настройки не будут сохранены")
                          .arg(shown(path));
        // Opening a named pipe waits for a writer, forever. The settings library is given a
        // folder inside it, which cannot exist: it finds no file to read and can create none.
        QSettings::setPath(QSettings::defaultFormat(), QSettings::UserScope, path);
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_unread = true;
        m_problems << tr("Файл настроек %1 не читается (нет прав на чтение): использованы "
                         "настройки по умолчанию, файл не будет перезаписан")
                          .arg(shown(path));
        return;
    }
    file.close();

    switch (parse(path)) {
    case Parse::Ok:
        break;
    case Parse::TooLarge:
        setAside(tr("слишком велик (%1 байт, файл настроек программы не больше %2 байт)")
                     .arg(info.size())
                     .arg(maxSizeBytes));
        return;
    case Parse::NoMemory:
        setAside(tr("содержит значение, для чтения которого не хватает памяти"));
        return;
    case Parse::Damaged:
        setAside(tr("повреждён или не является файлом настроек"));
        return;
    }
    if (!info.isWritable())
        m_problems << tr("Файл настроек %1 доступен только для чтения: изменения настроек не "
                         "будут сохранены")
                          .arg(shown(path));
}

QString SettingsFile::programPath()
{
    // An object of a program that does not exist names a file beside the program's folder; it
    // opens only files that are not there.
    const QString probeOrg = QStringLiteral(".vkm58pulsar-settings-path");
    const QString probe
        = QSettings(QSettings::defaultFormat(), QSettings::UserScope, probeOrg, probeOrg)
              .fileName();
    const QFileInfo probeFile(probe);
    QString org = QCoreApplication::organizationName();
    if (org.isEmpty())
        org = QStringLiteral("Unknown Organization"); // as the settings library names it
    return QFileInfo(probeFile.absolutePath()).absolutePath() + QLatin1Char('/') + org
           + QLatin1Char('/') + QCoreApplication::applicationName() + QLatin1Char('.')
           + probeFile.suffix();
}

SettingsFile::Parse SettingsFile::parse(const QString &path)
{
    if (QFileInfo(path).size() > maxSizeBytes)
        return Parse::TooLarge;
    // The settings library parses the whole file here, the only place it may fail: a damaged
    // file reports a format error (and would be overwritten with what could be parsed), and a
    // value that claims a size no memory holds (a list of 2^31 entries) throws from inside the
    // library. Both leave the library's cache of the file usable once the file is gone or whole.
    try {
        QSettings settings(path, QSettings::IniFormat);
        settings.allKeys();
        return settings.status() == QSettings::FormatError ? Parse::Damaged : Parse::Ok;
    } catch (const std::bad_alloc &) {
        return Parse::NoMemory;
    }
}

void SettingsFile::setAside(const QString &reason)
{
    const QString backup = backupName(m_path);
    if (!QFile::rename(m_path, backup)) {
        m_unread = true;
        m_problems << tr("Файл настроек %1 %2, и его не удалось переименовать в %3: использованы "
                         "настройки по умолчанию, настройки не будут сохранены")
                          .arg(shown(m_path), reason, shown(backup));
        return;
    }
    m_setAside = backup;
    m_problems << tr("Файл настроек %1 %2; он сохранён как %3, использованы настройки по "
                     "умолчанию")
                      .arg(shown(m_path), reason, shown(backup));
}

bool SettingsFile::mayWrite(QString &why) const
{
    const QFileInfo info(m_path);
    if (m_unread) {
        why = tr("Настройки не сохранены: файл настроек %1 не был прочитан при запуске и не "
                 "перезаписывается")
                  .arg(shown(m_path));
        return false;
    }
    if (info.isDir()) {
        why = tr("Настройки не сохранены: на месте файла настроек %1 находится папка")
                  .arg(shown(m_path));
        return false;
    }
    if (info.exists() && !info.isFile()) {
        why = tr("Настройки не сохранены: %1 не обычный файл").arg(shown(m_path));
        return false;
    }
    if (info.exists()) {
        if (info.isWritable())
            return true;
        why = tr("Настройки не сохранены: файл настроек %1 доступен только для чтения")
                  .arg(shown(m_path));
        return false;
    }
    // Absent: the settings library creates it, and the folders up to it.
    QFileInfo folder(info.absolutePath());
    while (!folder.exists() && !folder.isRoot())
        folder = QFileInfo(folder.absolutePath());
    if (folder.isDir() && folder.isWritable())
        return true;
    why = tr("Настройки не сохранены: файл настроек %1 не может быть создан (папка %2 недоступна "
             "для записи)")
              .arg(shown(m_path), shown(folder.absoluteFilePath()));
    return false;
}
