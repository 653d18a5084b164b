#pragma once

#include "kvaro/log/LogLevel.h"
#include "kvaro/log/LogMessage.h"

#include <QAbstractTableModel>
#include <QList>
#include <QMutex>
#include <QSharedPointer>

namespace Kvaro {

// The journal as a three-column table (time, level, text), filtered by a maximum level. It keeps
// every record received since construction or the last clear, so changing the filter brings
// hidden records back in arrival order. The filter is remembered in the settings file, group
// "LogModel", key "loglvl". Threads: changed on the GUI thread only (records reported on worker
// threads arrive through the log's queued signal); rowCount(), data() and recordCount() may be
// read from any thread.
class LogModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { TimeColumn = 0, LevelColumn = 1, TextColumn = 2, ColumnCount = 3 };

    explicit LogModel(QObject *parent = nullptr);
    ~LogModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const LogLevel &logLevel() const { return m_level; }
    // Number of records kept, shown or not.
    int recordCount() const;

    // Level 1 to 3 with a failure attached: the level and text columns show the error.
    static bool showsError(const LogMessage &msg);

public slots:
    void setLogLevel(Kvaro::LogLevel lvl);
    void clear();

private slots:
    void addNewMessage(QSharedPointer<Kvaro::LogMessage> msg);
    // Appends the records the filter lets through as rows.
    void addMessageList(const QList<QSharedPointer<Kvaro::LogMessage>> &msgList);
    void redrawLogRecords();

private:
    QList<QSharedPointer<LogMessage>> m_shown; // rows, in arrival order
    QList<QSharedPointer<LogMessage>> m_all;   // every record, in arrival order
    LogLevel m_level; // a record is shown when its number is at most this one
    // Guards m_shown and m_all: taken for every read and every change of them, and released
    // before the model announces rows (a view answers beginInsertRows and endInsertRows by
    // calling data() and rowCount() at once, which would otherwise wait on it). m_level is
    // GUI-thread state.
    mutable QMutex m_lock;
};

} // namespace Kvaro
