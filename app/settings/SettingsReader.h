#pragma once

#include <QString>

#include <optional>

class QSettings;

// Reads values of the settings file or of a signal set file, which a user may have edited by
// hand. In the settings file (Policy::Warn) a value of the wrong type, not finite, or out of the
// range the caller allows is reported as a warning in the log and treated as absent, so the
// widget keeps what it had (its default); a number out of range is brought to the nearer end.
// A set file (Policy::Refuse) is all or nothing: the first such value is kept as problem() and
// the caller refuses the file; nothing is logged. Keys are relative to the settings object's
// current group, which messages name with the key.
class SettingsReader
{
public:
    enum class Policy { Warn, Refuse };

    explicit SettingsReader(QSettings &settings, Policy policy = Policy::Warn);

    // Policy::Refuse: the first value that cannot be used, as "ключ \"…\", значение \"…\"";
    // empty while every value read could be used.
    QString problem() const { return m_problem; }

    // A finite number; out of [minVal, maxVal] it is brought to the nearer end with a warning.
    std::optional<double> number(const QString &key, double minVal, double maxVal) const;
    // A whole number in [minVal, maxVal]; anything else is refused with a warning.
    std::optional<int> integer(const QString &key, int minVal, int maxVal) const;
    // true/false, 1/0 (as the settings library writes booleans); def when absent or refused.
    bool flag(const QString &key, bool def) const;
    // The text of a plain value; absent for a list or group.
    std::optional<QString> text(const QString &key) const;

private:
    void refuse(const QString &key, const QString &value) const;
    QString path(const QString &key) const;

    QSettings &m_settings;
    Policy m_policy;
    mutable QString m_problem; // the first value refused under Policy::Refuse
};
