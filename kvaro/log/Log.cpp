/*
 * Builds the single journal object and its level table of numbers, colours and translated names.
 * Each report becomes a timestamped shared record sent out through the message signal.
 */
#include "kvaro/log/Log.h"

#include "kvaro/core/Device.h"

#include <QDateTime>

namespace Kvaro {

Log &Log::instance()
{
    static Log log;
    return log;
}

Log::Log()
{
    // Registering both types lets queued connections carry records and errors to receivers in
    // other threads.
    qRegisterMetaType<QSharedPointer<Kvaro::LogMessage>>("QSharedPointer<Kvaro::LogMessage>");
    Error::registerType();

    const struct
    {
        LogLevel::Number number;
        Qt::GlobalColor color;
    } levels[] = {
        {LogLevel::CriticalError, Qt::darkRed}, {LogLevel::Error, Qt::red},
        {LogLevel::Warning, Qt::darkYellow},    {LogLevel::Info, Qt::darkGreen},
        {LogLevel::Detail, Qt::black},          {LogLevel::Debug1, Qt::gray},
        {LogLevel::Debug2, Qt::gray},           {LogLevel::Debug3, Qt::gray},
    };
    // Names start empty and are filled by retranslate(). The list keeps the table order, which
    // logLevels() returns.
    for (const auto &lvl : levels) {
        m_levels.insert(lvl.number, LogLevel(lvl.number, QString(), QColor(lvl.color)));
        m_levelOrder.append(lvl.number);
    }
    retranslate();
}

LogLevel Log::level(LogLevel::Number n) const
{
    // A number outside the table gives a default level: Unknown, with no name and an invalid
    // colour.
    return m_levels.value(n, LogLevel());
}

QList<LogLevel> Log::logLevels() const
{
    QList<LogLevel> list;
    list.reserve(m_levelOrder.size());
    for (LogLevel::Number n : m_levelOrder)
        list.append(m_levels.value(n));
    return list;
}

void Log::retranslate()
{
    // operator[] would insert a missing key, but the constructor added every number used here, so
    // only the names change.
    m_levels[LogLevel::CriticalError].setName(tr("Critical Errors"));
    m_levels[LogLevel::Error].setName(tr("Errors"));
    m_levels[LogLevel::Warning].setName(tr("Warnings"));
    m_levels[LogLevel::Info].setName(tr("Info"));
    m_levels[LogLevel::Detail].setName(tr("Details"));
    m_levels[LogLevel::Debug1].setName(tr("Debug 1"));
    m_levels[LogLevel::Debug2].setName(tr("Debug 2"));
    m_levels[LogLevel::Debug3].setName(tr("Debug 3"));
}

void Log::report(LogLevel::Number lvl, QString msg, Device *dev, Error err)
{
    // With a device, its devStr() is prefixed: devStr() "A1" and msg "timeout" give "A1: timeout".
    const QString text = dev ? dev->devStr() + QStringLiteral(": ") + msg : msg;
    emit message(
        QSharedPointer<LogMessage>::create(level(lvl), err, text, QDateTime::currentDateTime()));
}

void Log::report(LogLevel::Number lvl, QString msg, Device *dev)
{
    // Reports without a failure pass the shared success value, for which LogModel shows no error
    // code.
    report(lvl, msg, dev, Error::Success());
}

void Log::report(LogLevel::Number lvl, QString msg)
{
    report(lvl, msg, nullptr, Error::Success());
}

void Log::info(QString msg, Device *dev)
{
    report(LogLevel::Info, msg, dev);
}

void Log::info(QString msg)
{
    report(LogLevel::Info, msg);
}

void Log::detail(QString msg, Device *dev)
{
    report(LogLevel::Detail, msg, dev);
}

void Log::detail(QString msg)
{
    report(LogLevel::Detail, msg);
}

void Log::warning(QString msg, Device *dev)
{
    report(LogLevel::Warning, msg, dev);
}

void Log::warning(QString msg)
{
    report(LogLevel::Warning, msg);
}

void Log::error(QString msg, Error err, Device *dev)
{
    report(LogLevel::Error, msg, dev, err);
}

void Log::error(QString msg, Error err)
{
    report(LogLevel::Error, msg, nullptr, err);
}

} // namespace Kvaro
