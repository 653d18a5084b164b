#pragma once

#include "kvaro/core/Error.h"
#include "kvaro/log/LogLevel.h"

#include <QDateTime>
#include <QSharedPointer>

namespace Kvaro {

// One journal record, immutable once reported and shared by every view that receives it.
class LogMessage
{
public:
    LogMessage(const LogLevel &level, const Error &err, const QString &text, const QDateTime &time)
        : m_level(level)
        , m_err(err)
        , m_text(text)
        , m_time(time)
    {}

    const LogLevel &level() const { return m_level; }
    const Error &err() const { return m_err; }
    const QString &text() const { return m_text; }
    const QDateTime &time() const { return m_time; }

private:
    const LogLevel m_level;
    const Error m_err;
    const QString m_text; // includes the device prefix
    const QDateTime m_time;
};

} // namespace Kvaro

Q_DECLARE_METATYPE(QSharedPointer<Kvaro::LogMessage>)
