#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>

class QSettings;

// Reads values of the settings file or of a signal set file, which a user may have edited by
// hand. In the settings file (Policy::Warn) a value of the wrong type, not finite, or out of the
// range the caller allows is reported once as a warning in the log that names the key, the value
// found and the value in effect instead: the caller's inEffect (what the program has without the
// key), or for a number beyond its range the nearer end (or the caller's fit). A set file
// (Policy::Refuse) is all or nothing: the first such value is kept as problem() and the caller
// refuses the file; nothing is logged. Keys are relative to the settings object's current group,
// which messages name with the key. Every read gives nullopt for an absent key.
class SettingsReader
{
public:
    enum class Policy { Warn, Refuse };

    explicit SettingsReader(QSettings &settings, Policy policy = Policy::Warn);

    // Policy::Refuse: the first value that cannot be used, as "ключ \"…\", значение \"…\"";
    // empty while every value read could be used.
    QString problem() const { return m_problem; }

    // A finite number; beyond [minVal, maxVal] the nearer end, or fit(value) when given. A value
    // that is no number gives inEffect (Policy::Refuse: nullopt).
    std::optional<double> number(const QString &key, double minVal, double maxVal,
                                 std::optional<double> inEffect,
                                 const std::function<double(double)> &fit = {}) const;
    // A whole number of [minVal, maxVal] (a count); beyond, the nearer end.
    std::optional<int> count(const QString &key, int minVal, int maxVal, int inEffect) const;
    // One of the values of items (indexes of a box, a divider); anything else gives inEffect.
    std::optional<int> item(const QString &key, const QVector<int> &items,
                            std::optional<int> inEffect) const;
    // An index of a box with items entries.
    std::optional<int> index(const QString &key, int items, std::optional<int> inEffect) const;
    // true/false, 1/0 (as the settings library writes booleans); inEffect when absent or not
    // one of these.
    bool flag(const QString &key, bool inEffect) const;
    // The text of a plain value; absent for a list or group (reported).
    std::optional<QString> text(const QString &key) const;
    // The texts of a list (a plain text is a list of one), trimmed, each once, without empty
    // ones. An entry valid() refuses is reported with its why and left out; a value that is no
    // list of texts is reported and gives none.
    QStringList entries(const QString &key,
                        const std::function<bool(const QString &entry, QString &why)> &valid) const;

    // Reports a value found for key that the caller cannot use, and what it uses instead (empty:
    // the program keeps what it had). Policy::Refuse: the problem.
    void replaced(const QString &key, const QString &found, const QString &inEffect) const;

private:
    QString path(const QString &key) const;

    QSettings &m_settings;
    Policy m_policy;
    mutable QString m_problem; // the first value refused under Policy::Refuse
};
