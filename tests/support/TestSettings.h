#pragma once

#include <QSettings>
#include <QStandardPaths>
#include <QString>

// Points every INI settings file of the process into dir (user scope) and dir/sys (system scope),
// so a test never reads or writes the user's own settings. Call before anything opens QSettings.
inline void useTemporarySettings(const QString &dir)
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir);
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir + QStringLiteral("/sys"));
}
