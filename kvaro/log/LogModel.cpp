/*
 * Table model that keeps every journal record it receives and shows those at or above a chosen
 * severity, which is saved in settings between runs. Records arrive through Log's message signal.
 * m_all holds all of them and m_shown holds the filtered rows, both guarded by m_lock. Any change
 * of filter, or a clear, rebuilds m_shown from m_all.
 */
#include "kvaro/log/LogModel.h"

#include "kvaro/core/MutexLocker.h"
#include "kvaro/log/Log.h"

#include <QBrush>
#include <QSettings>

namespace Kvaro {

namespace {
const char settingsGroup[] = "LogModel";
const char settingsKey[] = "loglvl";
const int defaultLevel = LogLevel::Detail;
} // namespace

LogModel::LogModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(settingsGroup));
    bool ok = false;
    // Gives the stored number, or Detail when none is stored; ok is false when the stored value is
    // not an integer.
    const int number = settings.value(QLatin1String(settingsKey), defaultLevel).toInt(&ok);
    settings.endGroup();
    m_level = Log::instance().level(static_cast<LogLevel::Number>(number));
    // A number the log does not know (a hand-edited file) would hide every record.
    if (!ok || m_level.number() == LogLevel::Unknown)
        m_level = Log::instance().level(static_cast<LogLevel::Number>(defaultLevel));

    redrawLogRecords();
    connect(&Log::instance(), &Log::message, this, &LogModel::addNewMessage);
}

LogModel::~LogModel()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(settingsGroup));
    // Stores the level's number, which the constructor reads back on the next run.
    settings.setValue(QLatin1String(settingsKey), int(m_level.number()));
    settings.endGroup();
}

int LogModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    MutexLocker locker(&m_lock);
    return m_shown.size();
}

int LogModel::recordCount() const
{
    MutexLocker locker(&m_lock);
    return m_all.size();
}

int LogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

Qt::ItemFlags LogModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QVariant LogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case TimeColumn:
        return tr("Record time");
    case LevelColumn:
        return tr("Level");
    case TextColumn:
        return tr("Text");
    default:
        return QVariant();
    }
}

bool LogModel::showsError(const LogMessage &msg)
{
    const LogLevel::Number n = msg.level().number();
    // Only critical errors, errors and warnings (numbers 1 to 3) that carry a failure get the
    // error code and message added.
    return n >= LogLevel::CriticalError && n <= LogLevel::Warning && !msg.err().isSuccess();
}

QVariant LogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    QSharedPointer<LogMessage> record;
    {
        MutexLocker locker(&m_lock);
        if (index.row() >= m_shown.size())
            return QVariant();
        // The shared pointer is copied under the lock and the lock is then released. Formatting
        // runs without holding it, and the record stays alive even if its row is removed
        // meanwhile.
        record = m_shown.at(index.row());
    }
    const LogMessage &msg = *record;

    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case TimeColumn:
            return msg.time().toString(QStringLiteral("h:mm:ss, d.MM.yyyy"));
        case LevelColumn:
            if (showsError(msg))
                return msg.level().name() + QStringLiteral(" (%1)").arg(msg.err().code());
            return msg.level().name();
        case TextColumn:
            if (showsError(msg))
                return msg.text() + QStringLiteral(": %1").arg(msg.err().msg());
            return msg.text();
        default:
            return QVariant();
        }
    case Qt::ForegroundRole:
        return QBrush(msg.level().color());
    case Qt::ToolTipRole:
        return msg.text();
    default:
        return QVariant();
    }
}

void LogModel::setLogLevel(LogLevel lvl)
{
    m_level = lvl;
    redrawLogRecords();
}

void LogModel::clear()
{
    {
        MutexLocker locker(&m_lock);
        m_all.clear();
    }
    redrawLogRecords();
}

void LogModel::addMessageList(const QList<QSharedPointer<LogMessage>> &msgList)
{
    QList<QSharedPointer<LogMessage>> kept;
    for (const QSharedPointer<LogMessage> &msg : msgList) {
        // Lower numbers are more severe: with Detail (5) chosen, levels 1 to 5 are kept and Debug
        // 1 to 3 are dropped.
        if (msg->level().number() <= m_level.number())
            kept.append(msg);
    }
    if (kept.isEmpty())
        return;
    int first;
    {
        MutexLocker locker(&m_lock);
        first = m_shown.size();
    }
    // The row range must be announced before m_shown grows so that attached views stay in step.
    // With first 10 and two records, the range is 10 to 11.
    beginInsertRows(QModelIndex(), first, first + kept.size() - 1);
    {
        MutexLocker locker(&m_lock);
        m_shown.append(kept);
    }
    endInsertRows();
}

void LogModel::addNewMessage(QSharedPointer<LogMessage> msg)
{
    // The record is shown first, then stored; a later redraw rebuilds m_shown from m_all, which by
    // then includes it.
    addMessageList({msg});
    MutexLocker locker(&m_lock);
    m_all.append(msg);
}

void LogModel::redrawLogRecords()
{
    int shown;
    QList<QSharedPointer<LogMessage>> all;
    {
        MutexLocker locker(&m_lock);
        shown = m_shown.size();
        // Works on a copy so the lock is not held while views react to the row signals.
        all = m_all;
    }
    if (shown > 0) {
        beginRemoveRows(QModelIndex(), 0, shown - 1);
        {
            MutexLocker locker(&m_lock);
            m_shown.clear();
        }
        endRemoveRows();
    }
    addMessageList(all);
}

} // namespace Kvaro
