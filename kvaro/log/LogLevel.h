#pragma once

#include <QColor>
#include <QString>

namespace Kvaro {

// One severity of the log: number, display name in the start-up language, and text colour.
class LogLevel
{
public:
    enum Number : qint32 {
        Unknown = 0,
        CriticalError = 1,
        Error = 2,
        Warning = 3,
        Info = 4,
        Detail = 5,
        Debug1 = 6,
        Debug2 = 7,
        Debug3 = 8
    };

    LogLevel() = default;
    LogLevel(Number number, const QString &name, const QColor &color)
        : m_number(number)
        , m_name(name)
        , m_color(color)
    {}

    Number number() const { return m_number; }
    const QString &name() const { return m_name; }
    const QColor &color() const { return m_color; }
    void setName(const QString &name) { m_name = name; }

private:
    Number m_number = Unknown;
    QString m_name;
    QColor m_color; // invalid for an unknown level
};

} // namespace Kvaro
