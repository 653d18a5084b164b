/*
 * Reads single settings values from the current QSettings group with checks. Each reader fetches
 * the raw value and rejects lists, values that do not parse and values outside their range,
 * reporting them through replaced(). Under Policy::Refuse the first bad key and its quoted value
 * are kept in m_problem, and the reader returns nothing (flag returns inEffect). Otherwise each
 * bad value is logged as a warning naming what is used instead. A missing key is never reported.
 * count builds on number, and index builds on item.
 */
#include "app/settings/SettingsReader.h"

#include "kvaro/log/Log.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

QString shown(double v)
{
    // Twelve significant digits, so a value such as 0.1 is shown as 0.1 in messages.
    return QString::number(v, 'g', 12);
}

QString shown(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}

// The longest part of a value a message quotes.
constexpr int quotedChars = 40;

} // namespace

SettingsReader::SettingsReader(QSettings &settings, Policy policy)
    : m_settings(settings)
    , m_policy(policy)
{}

QString SettingsReader::path(const QString &key) const
{
    // Example: group "Out" and key "rate" give "Out/rate"; at the top level the key stands alone.
    QString group = m_settings.group();
    if (!group.isEmpty())
        group += QLatin1Char('/');
    return group + key;
}

void SettingsReader::replaced(const QString &key, const QString &found,
                              const QString &inEffect) const
{
    // Only the first problem is kept; later ones do not overwrite it. The quoted value is cut to
    // 40 characters.
    if (m_policy == Policy::Refuse) {
        if (m_problem.isEmpty())
            m_problem = QCoreApplication::translate("MainWindow", "ключ \"%1\", значение \"%2\"")
                            .arg(path(key), found.left(quotedChars));
        return;
    }
    // An empty inEffect selects the "previous value kept" text; otherwise the text names the value
    // used.
    const QString text
        = inEffect.isEmpty()
              ? QCoreApplication::translate("MainWindow",
                                            "Неверное значение \"%1\" ключа \"%2\" в файле "
                                            "настроек, оставлено прежнее значение")
                    .arg(found.left(quotedChars), path(key))
              : QCoreApplication::translate("MainWindow", "Неверное значение \"%1\" ключа \"%2\" "
                                                          "в файле настроек, использовано %3")
                    .arg(found.left(quotedChars), path(key), inEffect);
    Kvaro::Log::instance().warning(text);
}

std::optional<QString> SettingsReader::text(const QString &key) const
{
    const QVariant v = m_settings.value(key);
    if (!v.isValid())
        return std::nullopt;
    // A list ("1, 2") or a serialized value of another kind is no plain value.
    if (!v.canConvert<QString>() || v.type() == QVariant::StringList) {
        replaced(key, v.toStringList().join(QLatin1Char(',')), QString());
        return std::nullopt;
    }
    return v.toString();
}

QStringList
SettingsReader::entries(const QString &key,
                        const std::function<bool(const QString &entry, QString &why)> &valid) const
{
    const QVariant raw = m_settings.value(key);
    if (!raw.isValid())
        return {};
    QStringList found;
    // A list or a single string or byte array is accepted; any other type is reported with an
    // empty list in effect.
    if (raw.type() == QVariant::StringList) {
        found = raw.toStringList();
    } else if (raw.type() == QVariant::String || raw.type() == QVariant::ByteArray) {
        found << raw.toString();
    } else {
        replaced(key, raw.toStringList().join(QLatin1Char(',')),
                 QCoreApplication::translate("MainWindow", "пустой список"));
        return {};
    }
    QStringList list;
    for (const QString &entry : qAsConst(found)) {
        const QString t = entry.trimmed();
        // Entries are trimmed, and empty or repeated ones are dropped without a message. Example:
        // "a, b, a, " gives ["a", "b"].
        if (t.isEmpty() || list.contains(t))
            continue;
        QString why;
        if (valid(t, why)) {
            list << t;
            continue;
        }
        // Under Refuse one invalid entry voids the whole list. Otherwise only that entry is
        // skipped and logged with the validator's reason.
        if (m_policy == Policy::Refuse) {
            replaced(key, t, QString());
            return {};
        }
        Kvaro::Log::instance().warning(
            QCoreApplication::translate("MainWindow", "Запись \"%1\" ключа \"%2\" в файле "
                                                      "настроек не используется: %3")
                .arg(t.left(quotedChars), path(key), why));
    }
    return list;
}

std::optional<double> SettingsReader::number(const QString &key, double minVal, double maxVal,
                                             std::optional<double> inEffect,
                                             const std::function<double(double)> &fit) const
{
    const QVariant raw = m_settings.value(key);
    if (!raw.isValid())
        return std::nullopt;
    bool ok = false;
    // A string list gives an empty t, so parsing fails and the message quotes the joined list
    // instead.
    const QString t = raw.type() == QVariant::StringList ? QString() : raw.toString();
    const double v = t.trimmed().toDouble(&ok);
    // isfinite keeps out infinite or NaN results. Under Warn the fallback is inEffect, which may
    // itself be empty.
    if (!ok || !std::isfinite(v)) {
        replaced(key, t.isEmpty() ? raw.toStringList().join(QLatin1Char(',')) : t,
                 inEffect ? shown(*inEffect) : QString());
        return m_policy == Policy::Refuse ? std::nullopt : inEffect;
    }
    // Both bounds are inclusive.
    if (v >= minVal && v <= maxVal)
        return v;
    if (m_policy == Policy::Refuse) {
        replaced(key, t, QString());
        return std::nullopt;
    }
    // fit chooses the replacement; without it the value is clamped. Example: range 1..100 and 250
    // give 100.
    const double fitted = fit ? fit(v) : std::clamp(v, minVal, maxVal);
    Kvaro::Log::instance().warning(
        QCoreApplication::translate("MainWindow", "Значение %1 ключа \"%2\" в файле настроек "
                                                  "вне допустимых пределов, использовано %3")
            .arg(t.left(quotedChars), path(key), shown(fitted)));
    return fitted;
}

std::optional<int> SettingsReader::count(const QString &key, int minVal, int maxVal,
                                         int inEffect) const
{
    const auto v = number(key, minVal, maxVal, inEffect);
    if (!v)
        return std::nullopt;
    // A fractional value inside the range cannot be rounded, so it is replaced. Example: 2.5 gives
    // inEffect.
    if (*v != std::floor(*v)) {
        replaced(key, shown(*v), QString::number(inEffect));
        return m_policy == Policy::Refuse ? std::nullopt : std::optional<int>(inEffect);
    }
    // Safe to convert: the value is whole and lies within the int bounds given to number.
    return int(*v);
}

std::optional<int> SettingsReader::item(const QString &key, const QVector<int> &items,
                                        std::optional<int> inEffect) const
{
    const QVariant raw = m_settings.value(key);
    if (!raw.isValid())
        return std::nullopt;
    bool ok = false;
    // A list is joined only to quote it; the check below never accepts it.
    const QString t = raw.type() == QVariant::StringList ? raw.toStringList().join(QLatin1Char(','))
                                                         : raw.toString();
    const int v = t.trimmed().toInt(&ok);
    // The value must parse as an int, not come from a list, and be one of items. Example: items
    // {8, 16} reject "12".
    if (ok && raw.type() != QVariant::StringList && items.contains(v))
        return v;
    replaced(key, t, inEffect ? QString::number(*inEffect) : QString());
    return m_policy == Policy::Refuse ? std::nullopt : inEffect;
}

std::optional<int> SettingsReader::index(const QString &key, int items,
                                         std::optional<int> inEffect) const
{
    // Accepts 0 to items-1; a zero or negative items gives an empty set, so every value is
    // rejected.
    QVector<int> all(std::max(items, 0));
    std::iota(all.begin(), all.end(), 0);
    return item(key, all, inEffect);
}

bool SettingsReader::flag(const QString &key, bool inEffect) const
{
    const QVariant raw = m_settings.value(key);
    // A missing key gives inEffect without a message.
    if (!raw.isValid())
        return inEffect;
    // Compared after trimming and lower-casing, so "True" and " 1 " are accepted; "yes" is not.
    const QString v
        = raw.type() == QVariant::StringList ? QString() : raw.toString().trimmed().toLower();
    if (v == QLatin1String("true") || v == QLatin1String("1"))
        return true;
    if (v == QLatin1String("false") || v == QLatin1String("0"))
        return false;
    replaced(key,
             raw.type() == QVariant::StringList ? raw.toStringList().join(QLatin1Char(','))
                                                : raw.toString(),
             shown(inEffect));
    // Under both policies a bad flag keeps inEffect; only how it is recorded differs.
    return inEffect;
}
