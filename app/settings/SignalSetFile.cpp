/*
 * Opens and saves signal set files. read checks, in order, that the path is a regular file that
 * can be opened, that SettingsFile::parse accepts it, and that it has a group "Signal". It then
 * reads that group with WindowSettings::readSignal under Policy::Refuse. The first step that fails
 * fills why through refuse and returns nullopt. write empties the file, writes the group with
 * writeSignal and reports failure only through the status after sync.
 */
#include "app/settings/SignalSetFile.h"

#include "app/settings/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace SignalSetFile {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("SignalSetFile", text);
}

} // namespace

std::optional<WindowSettings::Signal> read(const QString &path,
                                           const WindowSettings::SignalBounds &bounds, QString &why)
{
    const QString name = QDir::toNativeSeparators(path);
    // Every refusal goes through here, so each why names the set by its native path.
    const auto refuse = [&why, &name](const QString &reason) {
        why = tr("Набор \"%1\" не открыт: %2").arg(name, reason);
        return std::nullopt;
    };
    // QSettings reads a missing or unreadable file as an empty one: ask the file itself first.
    QFile file(path);
    if (!QFileInfo(path).isFile())
        return refuse(tr("файл не найден"));
    if (!file.open(QIODevice::ReadOnly))
        return refuse(tr("файл не читается (%1)").arg(file.errorString()));
    // Opening was only the test for readability; QSettings opens the file again on its own.
    file.close();

    switch (SettingsFile::parse(path)) {
    case SettingsFile::Parse::Ok:
        break;
    case SettingsFile::Parse::TooLarge:
        return refuse(tr("файл больше %1 байт").arg(SettingsFile::maxSizeBytes));
    case SettingsFile::Parse::NoMemory:
        return refuse(tr("значение в файле требует больше памяти, чем есть"));
    case SettingsFile::Parse::Damaged:
        return refuse(tr("файл не является файлом настроек INI"));
    }
    QSettings settings(path, QSettings::IniFormat);
    if (!settings.childGroups().contains(QStringLiteral("Signal")))
        return refuse(tr("в файле нет группы \"Signal\""));
    QString problem;
    WindowSettings::Signal s = WindowSettings::readSignal(
        settings, bounds, WindowSettings::Signal(), SettingsReader::Policy::Refuse, &problem);
    if (!problem.isEmpty())
        return refuse(tr("неверное значение: %1").arg(problem));
    return s;
}

bool write(const QString &path, const WindowSettings::Signal &s, QString &why)
{
    QSettings settings(path, QSettings::IniFormat);
    // Clears everything the file held before, so a saved set holds only the group "Signal".
    settings.clear();
    WindowSettings::writeSignal(settings, s);
    // Forces the write now, so that status() reflects it before returning.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        why = tr("Набор \"%1\" не сохранён: файл не записывается")
                  .arg(QDir::toNativeSeparators(path));
        return false;
    }
    return true;
}

} // namespace SignalSetFile
