#pragma once

#include "kvaro/core/Error.h"
#include "kvaro/log/LogLevel.h"
#include "kvaro/log/LogMessage.h"

#include <QHash>
#include <QList>
#include <QObject>

namespace Kvaro {

class Device;

// The process-wide journal. It stores nothing: each report becomes a shared record emitted through
// `message`. Threads: report and the level slots may be called from any thread and take no lock;
// receivers in other threads get the records queued, in report order per thread. The level table
// is written only on the GUI thread (construction, retranslate at start-up) before workers exist.
class Log : public QObject
{
    Q_OBJECT

public:
    static Log &instance();

    LogLevel level(LogLevel::Number n) const;
    QList<LogLevel> logLevels() const;
    void retranslate();

signals:
    void message(QSharedPointer<Kvaro::LogMessage> msg);

public slots:
    void report(Kvaro::LogLevel::Number lvl, QString msg, Kvaro::Device *dev, Kvaro::Error err);
    void report(Kvaro::LogLevel::Number lvl, QString msg, Kvaro::Device *dev);
    void report(Kvaro::LogLevel::Number lvl, QString msg);
    void info(QString msg, Kvaro::Device *dev);
    void info(QString msg);
    void detail(QString msg, Kvaro::Device *dev);
    void detail(QString msg);
    void warning(QString msg, Kvaro::Device *dev);
    void warning(QString msg);
    void error(QString msg, Kvaro::Error err, Kvaro::Device *dev);
    void error(QString msg, Kvaro::Error err);

private:
    Log();

    QHash<LogLevel::Number, LogLevel> m_levels;
    QList<LogLevel::Number> m_levelOrder; // creation order, 1 to 8
};

} // namespace Kvaro
