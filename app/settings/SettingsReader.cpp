#include "app/settings/SettingsReader.h"

#include "kvaro/log/Log.h"

#include <QCoreApplication>
#include <QSettings>
#include <QVariant>

#include <cmath>

SettingsReader::SettingsReader(QSettings &settings, Policy policy)
    : m_settings(settings)
    , m_policy(policy)
{}

QString SettingsReader::path(const QString &key) const
{
    QString group = m_settings.group();
    if (!group.isEmpty())
        group += QLatin1Char('/');
    return group + key;
}

void SettingsReader::refuse(const QString &key, const QString &value) const
{
    if (m_policy == Policy::Refuse) {
        if (m_problem.isEmpty())
            m_problem = QCoreApplication::translate("MainWindow", "ключ \"%1\", значение \"%2\"")
                            .arg(path(key), value.left(40));
        return;
    }
    Kvaro::Log::instance().warning(
        QCoreApplication::translate("MainWindow", "Неверное значение \"%1\" ключа \"%2\" в файле "
                                                  "настроек, оставлено прежнее значение")
            .arg(value.left(40), path(key)));
}

std::optional<QString> SettingsReader::text(const QString &key) const
{
    const QVariant v = m_settings.value(key);
    if (!v.isValid())
        return std::nullopt;
    if (!v.canConvert<QString>() || v.type() == QVariant::StringList) {
        refuse(key, v.toStringList().join(QLatin1Char(',')));
        return std::nullopt;
    }
    return v.toString();
}

std::optional<double> SettingsReader::number(const QString &key, double minVal, double maxVal) const
{
    const std::optional<QString> t = text(key);
    if (!t)
        return std::nullopt;
    bool ok = false;
    const double v = t->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        refuse(key, *t);
        return std::nullopt;
    }
    if (v < minVal || v > maxVal) {
        if (m_policy == Policy::Refuse) {
            refuse(key, *t);
            return std::nullopt;
        }
        const double fitted = v < minVal ? minVal : maxVal;
        Kvaro::Log::instance().warning(
            QCoreApplication::translate("MainWindow", "Значение %1 ключа \"%2\" в файле настроек "
                                                      "вне допустимых пределов, использовано %3")
                .arg(*t, path(key))
                .arg(fitted));
        return fitted;
    }
    return v;
}

std::optional<int> SettingsReader::integer(const QString &key, int minVal, int maxVal) const
{
    const std::optional<QString> t = text(key);
    if (!t)
        return std::nullopt;
    bool ok = false;
    const int v = t->trimmed().toInt(&ok);
    if (!ok || v < minVal || v > maxVal) {
        refuse(key, *t);
        return std::nullopt;
    }
    return v;
}

bool SettingsReader::flag(const QString &key, bool def) const
{
    const std::optional<QString> t = text(key);
    if (!t)
        return def;
    const QString v = t->trimmed().toLower();
    if (v == QLatin1String("true") || v == QLatin1String("1"))
        return true;
    if (v == QLatin1String("false") || v == QLatin1String("0"))
        return false;
    refuse(key, *t);
    return def;
}
