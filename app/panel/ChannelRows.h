#pragma once

#include "app/ChannelPanel.h"
#include "app/plan/SignalPlan.h"

#include <QList>
#include <QObject>
#include <QVector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QToolButton;

namespace Kvaro {
class DevOutInfo;
}

// The DAC channel rows of the panel and the "Все каналы" row: their editors, the limits of
// amplitude and offset from the open module's ranges, which editors a row enables, the rows of
// one hardware generator following each other, and the "Все каналы" aggregates. Items carry
// their meaning as item data. The rows keep what the user entered: a module with fewer ranges
// or narrower limits shows the entries limited, the next module shows them again, and
// entries() gives them as entered.
// Threads: GUI thread only.
class ChannelRows : public QObject
{
    Q_OBJECT

public:
    // The editors of one row.
    struct Row
    {
        QCheckBox *en = nullptr;
        QComboBox *sigType = nullptr;
        QComboBox *range = nullptr;
        QComboBox *ampType = nullptr;
        QDoubleSpinBox *amp = nullptr;  // mV
        QDoubleSpinBox *offs = nullptr; // mV
        QDoubleSpinBox *freq = nullptr; // Hz
        QDoubleSpinBox *pha = nullptr;  // degrees
        QDoubleSpinBox *duty = nullptr; // period / pulse
        QToolButton *file = nullptr; // chooses the file of a "Файл" row; none in "Все каналы"
    };

    // Builds ChannelPanel::rowCount rows and the "Все каналы" row into layout (rows 1 .. 8 and
    // 10), with the ranges of info.
    ChannelRows(QGridLayout *layout, const Kvaro::DevOutInfo *info, QObject *parent = nullptr);

    const QList<Row> &rows() const { return m_rows; }
    const Row &allRow() const { return m_all; }

    // The module whose ranges, limits and channel count the rows follow (null: none), and the
    // highest frequency a row may ask for.
    void setModule(const Kvaro::DevOutInfo *info);
    void setMaxFreq(double freqHz);
    // The rows as entered.
    QVector<SignalPlan::ChannelEntry> entries() const;
    // What the editors show becomes the entries (after the settings were loaded into them).
    void takeEntries();
    // The rows show these entries (within the open module's limits) and keep them as entered;
    // rows past the list keep theirs. Emits changed().
    void setEntries(const QVector<SignalPlan::ChannelEntry> &entries);
    // The file a "Файл" row plays, read now; false with why (naming the file) when it cannot
    // be read, and then the row keeps its file. The row's file button calls it with the path
    // chosen in a file dialog.
    bool setRowFile(int row, const QString &path, QString &why);
    // A frequency the module really plays, shown in the row and kept as its entry.
    void showRealFreq(int row, double freqHz);
    // Connects or suspends the per-row updates (suspended while the settings load).
    void setConnected(bool on);
    // Limits, conversions, generator followers, aggregates and enables after a change made by
    // src (null: none of the rows).
    void update(const QObject *src = nullptr);

    static QString signalItemText(const SignalPlan::SignalChoice &c);
    static SignalPlan::SignalChoice choiceOf(const Row &row);

signals:
    // A value of the rows changed (after the rows are consistent again).
    void changed();

private:
    Row createRow(QGridLayout *layout, const QString &label, int row, bool allChannels);
    void fillRanges(QComboBox *box);
    int dacChannelsCnt() const;
    void followGenerator(int row, const QObject *src);
    void updateEnables(const Row &r, bool beyondChannels);
    void showFile(int row);
    void chooseFile(int row);
    // The row's amplitude and offset (and its range) as shown become its entry.
    void takeEntry(int row, bool range);
    static ChannelPanel::RowValues rowValues(const Row &r);
    void setAllRows(QDoubleSpinBox *Row::*box, double value);
    bool isRowWidget(const Row &r, const QObject *src) const;
    void onRowChanged();
    void onAllEnChanged(int state);
    void onAllSigTypeChanged(int index);
    void onAllAmpTypeChanged(int index);
    void onAllRangeChanged(int index);

    const Kvaro::DevOutInfo *m_info = nullptr;
    QList<Row> m_rows;
    Row m_all;
    // What the user entered of amplitude, offset and range, which a module's limits do not
    // change; the other values are the editors' own.
    QVector<SignalPlan::ChannelEntry> m_entries;
    bool m_connected = false;
    // The rows whose entered frequency the rate limits, as last reported.
    QStringList m_freqLimited;
};
