/*
 * Builds the editors of each DAC channel row and of the "Все каналы" row, and keeps them
 * consistent with the open module and with each other. m_entries keeps, per row, the amplitude,
 * offset, range, frequency and file as entered, while the editors show them within the module's
 * limits. After each change, update() rederives the limits, shown values, generator followers, the
 * aggregate row and the enables. Per-row editor signals reach onRowChanged() only after
 * setConnected(true). setEntries() and the "Все каналы" handlers suspend them, write every row and
 * then emit changed() once.
 */
#include "app/panel/ChannelRows.h"

#include "kvaro/log/Log.h"
#include "kvaro/out/DevOutInfo.h"
#include "kvaro/signals/AnalogSignalConst.h"
#include "kvaro/signals/AnalogSignalPulse.h"
#include "kvaro/signals/AnalogSignalSin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>
#include <cmath>

using ChannelPanel::Waveform;

// Rows go to grid rows 1 to rowCount, a 20-pixel spacer row follows, and "Все каналы" takes the
// next one. The "Все каналы" editors stay connected for good, while the per-row updates start
// disconnected until setConnected(true).
ChannelRows::ChannelRows(QGridLayout *layout, const Kvaro::DevOutInfo *info, QObject *parent)
    : QObject(parent)
    , m_info(info)
{
    for (int i = 1; i <= ChannelPanel::rowCount; ++i)
        m_rows.append(createRow(layout, tr("Канал %1").arg(i), i, false));
    layout->setRowMinimumHeight(ChannelPanel::rowCount + 1, 20);
    m_all = createRow(layout, tr("Все каналы"), ChannelPanel::rowCount + 2, true);
    m_entries.resize(m_rows.size());
    // m_entries starts from the freshly built editors, so every row has an entry before update()
    // first reads one.
    takeEntries();

    connect(m_all.en, &QCheckBox::stateChanged, this, &ChannelRows::onAllEnChanged);
    connect(m_all.sigType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ChannelRows::onAllSigTypeChanged);
    connect(m_all.range, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ChannelRows::onAllRangeChanged);
    connect(m_all.ampType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ChannelRows::onAllAmpTypeChanged);
    // Each numeric "Все каналы" box is named by a pointer to member, so one lambda serves all five
    // and setAllRows() finds the matching box of every row.
    for (QDoubleSpinBox *Row::*box : {&Row::amp, &Row::offs, &Row::freq, &Row::pha, &Row::duty})
        connect(m_all.*box, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                [this, box](double value) { setAllRows(box, value); });
}

QString ChannelRows::signalItemText(const SignalPlan::SignalChoice &c)
{
    switch (c.wave) {
    case Waveform::Constant:
        return Kvaro::AnalogSignalConst::instance()->displayName();
    case Waveform::Pulse:
        return Kvaro::AnalogSignalPulse::instance()->displayName();
    case Waveform::Sine:
        return Kvaro::AnalogSignalSin::instance()->displayName();
    case Waveform::File:
        return tr("Файл");
    case Waveform::HardGen:
        // Hardware generators are numbered from one here: gen 0 with cos set reads "Ариф.1_COS".
        return tr("Ариф.")
               + QStringLiteral("%1_%2").arg(c.gen + 1).arg(c.cos ? QStringLiteral("COS")
                                                                  : QStringLiteral("SIN"));
    case Waveform::Other:
        break;
    }
    // Other gets an empty text, as does any value outside the switch.
    return QString();
}

SignalPlan::SignalChoice ChannelRows::choiceOf(const Row &row)
{
    bool ok = false;
    // An item without integer data, or no current item, passes -1 to fromCode.
    const int code = row.sigType->currentData().toInt(&ok);
    return SignalPlan::SignalChoice::fromCode(ok ? code : -1);
}

ChannelRows::Row ChannelRows::createRow(QGridLayout *layout, const QString &label, int row,
                                        bool allChannels)
{
    QWidget *parent = layout->parentWidget();
    Row r;
    r.en = new QCheckBox(label, parent);
    r.en->setMaximumWidth(150);

    r.sigType = new QComboBox(parent);
    // The item data says what an item means; the text is only shown.
    for (const SignalPlan::SignalChoice &c : SignalPlan::SignalChoice::all())
        r.sigType->addItem(signalItemText(c), c.code());
    r.sigType->setCurrentIndex(0);

    r.range = new QComboBox(parent);
    fillRanges(r.range);

    // The amplitude and its peak/RMS choice share one grid cell through an inner widget.
    auto *ampBox = new QWidget(parent);
    auto *ampLayout = new QHBoxLayout(ampBox);
    ampLayout->setContentsMargins(0, 0, 0, 0);
    r.amp = new QDoubleSpinBox(ampBox);
    r.ampType = new QComboBox(ampBox);
    r.ampType->addItem(tr("Пик"), false);
    r.ampType->addItem(QStringLiteral("RMS"), true);
    r.ampType->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ampLayout->addWidget(r.amp);
    ampLayout->addWidget(r.ampType);

    r.offs = new QDoubleSpinBox(parent);
    r.freq = new QDoubleSpinBox(parent);
    r.pha = new QDoubleSpinBox(parent);
    r.duty = new QDoubleSpinBox(parent);

    // In the "Все каналы" row a box at its minimum shows "-", which update() uses for rows that
    // differ; in channel rows the minimum shows as a number.
    const auto setUp = [allChannels](QDoubleSpinBox *box, const QString &suffix, int decimals,
                                     double minVal, double maxVal, double value, bool groups) {
        box->setSuffix(suffix);
        box->setDecimals(decimals);
        box->setRange(minVal, maxVal);
        box->setValue(value);
        box->setGroupSeparatorShown(groups);
        box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        box->setSpecialValueText(allChannels ? QStringLiteral("-") : QString());
    };
    // Amplitude and offset keep these ranges only until update() applies the module's limits;
    // frequency keeps its range until setMaxFreq().
    setUp(r.amp, tr(" мВ"), 3, -10000, 20000, 0, true);
    setUp(r.offs, tr(" мВ"), 3, -10000, 20000, 0, true);
    setUp(r.freq, tr(" Гц"), 2, 0, 500000, 19200, true);
    r.freq->setMinimumWidth(150);
    setUp(r.pha, tr(" °"), 2, -360, 360, 0, false);
    r.pha->setMinimumWidth(100);
    setUp(r.duty, QString(), 3, 1, 10000, 2, false);

    layout->addWidget(r.en, row, 0);
    layout->addWidget(r.sigType, row, 1);
    layout->addWidget(ampBox, row, 2);
    layout->addWidget(r.offs, row, 3);
    layout->addWidget(r.freq, row, 4);
    layout->addWidget(r.pha, row, 5);
    layout->addWidget(r.duty, row, 6);
    layout->addWidget(r.range, row, 7);
    if (!allChannels) {
        r.file = new QToolButton(parent);
        r.file->setText(tr("Файл…"));
        r.file->setObjectName(QStringLiteral("fileButton%1").arg(row));
        // Channel rows start at grid row 1, so row - 1 is the row's place in m_rows and m_entries.
        const int index = row - 1;
        connect(r.file, &QToolButton::clicked, this, [this, index] { chooseFile(index); });
        layout->addWidget(r.file, row, 8);
    }
    return r;
}

// The module's ranges, the item data their number; none for a module without DAC channels.
void ChannelRows::fillRanges(QComboBox *box)
{
    // Without the blocker, clearing and refilling would emit index changes into onRowChanged() or
    // onAllRangeChanged() and store a passing index as an entered range.
    const QSignalBlocker block(box);
    box->clear();
    // Every row lists channel 0's ranges, so one index means the same range in each row and in
    // "Все каналы".
    const int count = m_info && m_info->outDacChannelsCnt() > 0 ? m_info->outDacChRangesCnt(0) : 0;
    for (int range = 0; range < count; ++range)
        box->addItem(SignalPlan::rangeName(m_info, 0, range), range);
}

int ChannelRows::dacChannelsCnt() const
{
    // No module means no DAC channels; a module with more channels than rows counts as many
    // channels as there are rows.
    return m_info ? std::clamp(m_info->outDacChannelsCnt(), 0, int(m_rows.size())) : 0;
}

void ChannelRows::setModule(const Kvaro::DevOutInfo *info)
{
    m_info = info;
    for (int i = 0; i < m_rows.size(); ++i) {
        QComboBox *box = m_rows.at(i).range;
        fillRanges(box);
        const QSignalBlocker block(box);
        // Each row reselects its entered range by number. A module with ranges 0 and 1 shows an
        // entered range 3 as its first item, yet m_entries still holds 3, so a module with four
        // ranges shows it again.
        box->setCurrentIndex(std::max(0, box->findData(m_entries.at(i).range)));
    }
    fillRanges(m_all.range);
    // With no source, update() shows every row's amplitude and offset from its entry, within the
    // new limits.
    update();
}

void ChannelRows::setMaxFreq(double freqHz)
{
    // A lower rate shows the entered frequencies within its limit and a higher one shows them
    // again: the entries stay as the user typed them. The log names the limited rows once.
    QStringList limited;
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row &r = m_rows.at(i);
        // The entered value comes from m_entries, not the box: with 100000 Hz entered, a 96000 Hz
        // limit shows 96000, and a later 192000 Hz limit shows 100000 again.
        const double entered = m_entries.at(i).freqHz;
        const QSignalBlocker block(r.freq);
        r.freq->setRange(0, freqHz);
        r.freq->setValue(std::min(entered, freqHz));
        if (entered > r.freq->maximum())
            limited << tr("Канал %1: частота %2 Гц → %3 Гц")
                           .arg(i + 1)
                           .arg(QLocale().toString(entered, 'f', 2),
                                QLocale().toString(r.freq->maximum(), 'f', 2));
    }
    m_all.freq->setRange(0, freqHz);
    // Only a new, non-empty set of limited rows is logged, so the same limit set again stays
    // quiet. An empty list is still stored, so a later limitation is reported anew.
    if (limited != m_freqLimited && !limited.isEmpty())
        Kvaro::Log::instance().warning(tr("Частоты ограничены половиной частоты вывода: %1")
                                           .arg(limited.join(QStringLiteral("; "))));
    m_freqLimited = limited;
    update();
}

QVector<SignalPlan::ChannelEntry> ChannelRows::entries() const
{
    // Starts from m_entries so amplitude, offset, range and file come as entered, then takes
    // enable, signal, amplitude measure, frequency, phase and duty from the editors. A partially
    // checked box counts as enabled.
    QVector<SignalPlan::ChannelEntry> list = m_entries;
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row &r = m_rows.at(i);
        SignalPlan::ChannelEntry &e = list[i];
        e.enabled = r.en->checkState() != Qt::Unchecked;
        e.signal = choiceOf(r);
        e.rms = r.ampType->currentData().toBool();
        e.freqHz = r.freq->value();
        e.phaDeg = r.pha->value();
        e.duty = r.duty->value();
    }
    return list;
}

void ChannelRows::takeEntry(int row, bool range)
{
    const Row &r = m_rows.at(row);
    SignalPlan::ChannelEntry &e = m_entries[row];
    e.ampMv = r.amp->value();
    e.offsMv = r.offs->value();
    e.freqHz = r.freq->value();
    // With no range selected (a module without ranges), the entered range stays untouched.
    if (range && r.range->currentIndex() >= 0)
        e.range = r.range->currentData().toInt();
}

void ChannelRows::takeEntries()
{
    for (int i = 0; i < m_rows.size(); ++i)
        takeEntry(i, true);
}

void ChannelRows::setEntries(const QVector<SignalPlan::ChannelEntry> &entries)
{
    const bool was = m_connected;
    // Suspended so that each setter below does not run update() on a half-written row and store
    // its shown values as entries.
    setConnected(false);
    for (int i = 0; i < m_rows.size() && i < entries.size(); ++i) {
        const Row &r = m_rows.at(i);
        const SignalPlan::ChannelEntry &e = entries.at(i);
        r.en->setChecked(e.enabled);
        // An unknown signal code finds no item and leaves the type box with no selection.
        r.sigType->setCurrentIndex(r.sigType->findData(e.signal.code()));
        r.ampType->setCurrentIndex(r.ampType->findData(e.rms));
        r.freq->setValue(e.freqHz);
        r.pha->setValue(e.phaDeg);
        r.duty->setValue(e.duty);
        r.range->setCurrentIndex(std::max(0, r.range->findData(e.range)));
        // Amplitude, offset and range as entered, whatever the open module allows.
        SignalPlan::ChannelEntry &own = m_entries[i];
        own = e;
        // A file named by settings or a set is read now, as when it is chosen; what cannot be
        // read is told now and refuses the set-up while the row plays it.
        if (!e.file.isEmpty() && !e.samples) {
            // An entry that already carries samples keeps them. Only a named file without samples
            // is read, and the reason for a failure is kept in fileError for the tooltip.
            own.samples = SampleFile::read(e.file, e.fileChannel, own.fileError);
            if (!own.samples)
                Kvaro::Log::instance().warning(tr("Канал %1: %2").arg(i + 1).arg(own.fileError));
        }
        showFile(i);
    }
    setConnected(was);
    // The amplitude and offset boxes are never written here: update() with no source shows them
    // from the entries just stored.
    update();
    emit changed();
}

bool ChannelRows::setRowFile(int row, const QString &path, QString &why)
{
    // Made absolute so that choosing the row's current file again matches the stored path and
    // keeps its file channel; another file starts at channel 0.
    const QString abs = QFileInfo(path).absoluteFilePath();
    SignalPlan::ChannelEntry &e = m_entries[row];
    const auto samples = SampleFile::read(abs, e.file == abs ? e.fileChannel : 0, why);
    // On failure the entry, and so the row's file, stays as it was.
    if (!samples)
        return false;
    if (e.file != abs)
        e.fileChannel = 0;
    e.file = abs;
    e.samples = samples;
    e.fileError.clear();
    showFile(row);
    emit changed();
    return true;
}

void ChannelRows::chooseFile(int row)
{
    QWidget *parent = m_rows.at(row).file->window();
    const QString path = QFileDialog::getOpenFileName(
        parent, tr("Файл канала %1").arg(row + 1), QFileInfo(m_entries.at(row).file).path(),
        tr("Отсчёты (*.csv *.txt *.wav);;Все файлы (*)"));
    QString why;
    // An empty path means the dialog was cancelled, and nothing changes then.
    if (!path.isEmpty() && !setRowFile(row, path, why))
        QMessageBox::warning(parent, tr("Файл не выбран"), why, QMessageBox::Ok);
}

void ChannelRows::showFile(int row)
{
    const Row &r = m_rows.at(row);
    const SignalPlan::ChannelEntry &e = m_entries.at(row);
    const QString name = QFileInfo(e.file).fileName();
    // Long names are cut in the middle to 120 pixels; for an unreadable file the tooltip shows the
    // error instead of the path.
    r.file->setText(name.isEmpty() ? tr("Файл…")
                                   : r.file->fontMetrics().elidedText(name, Qt::ElideMiddle, 120));
    r.file->setToolTip(e.file.isEmpty()        ? tr("Выбрать файл отсчётов")
                       : e.fileError.isEmpty() ? QDir::toNativeSeparators(e.file)
                                               : e.fileError);
}

void ChannelRows::showRealFreq(int row, double freqHz)
{
    // Blocked so that showing the played frequency does not run onRowChanged().
    const QSignalBlocker block(m_rows.at(row).freq);
    m_rows.at(row).freq->setValue(freqHz);
}

void ChannelRows::setConnected(bool on)
{
    // The early return keeps a second setConnected(true) from connecting every editor twice and
    // running each update twice.
    if (on == m_connected)
        return;
    m_connected = on;
    for (const Row &r : qAsConst(m_rows)) {
        if (on) {
            connect(r.en, &QCheckBox::stateChanged, this, &ChannelRows::onRowChanged);
            for (QDoubleSpinBox *box : {r.amp, r.offs, r.freq, r.pha, r.duty})
                connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                        &ChannelRows::onRowChanged);
            for (QComboBox *box : {r.sigType, r.ampType, r.range})
                connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this,
                        &ChannelRows::onRowChanged);
        } else {
            // Removes every connection from these editors to this object; the file buttons stay
            // connected because they are not listed.
            disconnect(r.en, nullptr, this, nullptr);
            for (QDoubleSpinBox *box : {r.amp, r.offs, r.freq, r.pha, r.duty})
                disconnect(box, nullptr, this, nullptr);
            for (QComboBox *box : {r.sigType, r.ampType, r.range})
                disconnect(box, nullptr, this, nullptr);
        }
    }
}

void ChannelRows::onRowChanged()
{
    // sender() is the changed editor, which update() uses to tell which row made the change.
    update(sender());
    emit changed();
}

// Frequency, phase, duty and the enable box are not listed, so a change to them never counts as a
// row's own change here.
bool ChannelRows::isRowWidget(const Row &r, const QObject *src) const
{
    // The row's own editors, or the same editor of "Все каналы", which writes every row.
    for (const Row *row : {&r, &m_all})
        for (const QObject *w :
             {static_cast<const QObject *>(row->amp), static_cast<const QObject *>(row->offs),
              static_cast<const QObject *>(row->sigType),
              static_cast<const QObject *>(row->ampType), static_cast<const QObject *>(row->range)})
            if (w == src)
                return true;
    return false;
}

// Runs each row in turn, then the aggregate row, then the enables. Every value it writes is
// signal-blocked, so its own writes start no further update.
void ChannelRows::update(const QObject *src)
{
    using namespace ChannelPanel;
    QVector<RowValues> values;
    QVector<Limits> limits;
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row &r = m_rows.at(i);
        const Waveform w = choiceOf(r).wave;
        const bool rms = r.ampType->currentData().toBool();
        // A change the user made in this row sets its entry; anything else (another module,
        // another row) shows the entry within the limits.
        const bool own = isRowWidget(r, src);
        // A range change of this row, or of "Все каналы", becomes the row's entered range; a
        // refill by another module does not.
        if (own && (src == r.range || src == m_all.range) && r.range->currentIndex() >= 0)
            m_entries[i].range = r.range->currentData().toInt();
        // Only the row's own frequency box updates its entered frequency.
        if (src == r.freq)
            m_entries[i].freqHz = r.freq->value();
        SignalPlan::ChannelEntry e = m_entries.at(i);
        e.signal.wave = w;
        e.rms = rms;
        // Limits are computed from the entry, using the wave and amplitude measure the row shows
        // now.
        const Limits lim = SignalPlan::channelLimits(m_info, i, e).values;
        // An own change shows the box's value and any other change shows the entry. With 5000 mV
        // entered and limits of ±2500 mV, setValue() below shows 2500 while the entry keeps 5000.
        double amp = own ? r.amp->value() : e.ampMv;
        const double offs = own ? r.offs->value() : e.offsMv;
        if (isSineLike(w)) {
            // The amplitude is converted to the new measure only when the row's own peak/RMS
            // choice changed.
            if (src == r.ampType && r.ampType->currentIndex() >= 0)
                amp = convertAmplitude(amp, rms);
            followGenerator(i, src);
        }
        // The limits and the shown values are the panel's own doing: no update of their own.
        {
            const QSignalBlocker blockAmp(r.amp);
            const QSignalBlocker blockOffs(r.offs);
            r.amp->setRange(lim.minVal, lim.maxVal);
            r.amp->setValue(amp);
            r.offs->setRange(lim.minVal, lim.maxVal);
            r.offs->setValue(offs);
        }
        // Only a change made in this row stores its shown amplitude, offset and frequency, already
        // clamped, as its entry.
        if (own)
            takeEntry(i, false);
        values.append(rowValues(r));
        limits.append(lim);
    }

    // The "Все каналы" row shows the aggregate; writing it must not write the rows back.
    const Limits all = coveringLimits(limits);
    {
        const QSignalBlocker b1(m_all.en), b2(m_all.amp), b3(m_all.offs), b4(m_all.freq),
            b5(m_all.pha), b6(m_all.duty), b7(m_all.sigType), b8(m_all.range), b9(m_all.ampType);
        // One step of the boxes' precision below the smallest row value is the "-" value, so
        // that every row value, 0 included, can be shown and set.
        const double step = std::pow(10.0, -m_all.amp->decimals());
        // With three decimals the step is 0.001. Rows limited to -2500 .. 2500 mV give the
        // aggregate box -2500.001 .. 2500, and -2500.001 shows "-".
        m_all.amp->setRange(all.minVal - step, all.maxVal);
        m_all.offs->setRange(all.minVal - step, all.maxVal);
        RowValues dash;
        dash.amp = m_all.amp->minimum();
        dash.offs = m_all.offs->minimum();
        dash.freq = m_all.freq->minimum();
        dash.pha = m_all.pha->minimum();
        dash.duty = m_all.duty->minimum();
        const RowValues agg = aggregate(values, dash);
        // The box is tristate only while rows differ, so otherwise a click toggles between checked
        // and unchecked.
        m_all.en->setTristate(agg.enabled == Qt::PartiallyChecked);
        m_all.en->setCheckState(agg.enabled);
        m_all.freq->setValue(agg.freq);
        m_all.pha->setValue(agg.pha);
        m_all.duty->setValue(agg.duty);
        m_all.amp->setValue(agg.amp);
        m_all.offs->setValue(agg.offs);
        m_all.sigType->setCurrentIndex(agg.type);
        m_all.range->setCurrentIndex(agg.range);
        m_all.ampType->setCurrentIndex(agg.ampType);
    }

    const int dacCnt = dacChannelsCnt();
    // Rows at or past the module's DAC channel count are marked beyond the channels for
    // rowEnables().
    for (int i = 0; i < m_rows.size(); ++i)
        updateEnables(m_rows.at(i), i >= dacCnt);
    updateEnables(m_all, false);
}

void ChannelRows::updateEnables(const Row &r, bool beyondChannels)
{
    const ChannelPanel::RowEnables e = ChannelPanel::rowEnables(
        beyondChannels, r.en->checkState() != Qt::Unchecked, choiceOf(r).wave);
    r.en->setEnabled(e.enable);
    r.sigType->setEnabled(e.type);
    // A module without ranges leaves the range box disabled even where the type is editable.
    r.range->setEnabled(e.type && r.range->count() > 0);
    r.amp->setEnabled(e.amp);
    r.ampType->setEnabled(e.ampType);
    r.offs->setEnabled(e.offs);
    r.freq->setEnabled(e.freq);
    r.pha->setEnabled(e.pha);
    r.duty->setEnabled(e.duty);
    // Only a "Файл" row within the module's channels can choose a file.
    if (r.file)
        r.file->setEnabled(choiceOf(r).wave == Waveform::File && !beyondChannels);
}

// Channels of one hardware sine generator share its frequency and phase: a change of one row's
// frequency or phase goes to the other enabled rows of that generator, and a row that joins a
// generator takes them from the first such row.
void ChannelRows::followGenerator(int row, const QObject *src)
{
    const Row &r = m_rows.at(row);
    const SignalPlan::SignalChoice choice = choiceOf(r);
    if (choice.wave != Waveform::HardGen)
        return;
    // Peers are the other enabled rows on the same generator; a disabled row neither follows nor
    // leads.
    const auto onSameGen = [&](int j) {
        const SignalPlan::SignalChoice other = choiceOf(m_rows.at(j));
        return j != row && other.wave == Waveform::HardGen && other.gen == choice.gen
               && m_rows.at(j).en->checkState() != Qt::Unchecked;
    };
    // Blocked so that a follower's value change does not in turn run update() for that row.
    const auto copy = [](QDoubleSpinBox *to, double value) {
        const QSignalBlocker block(to);
        to->setValue(value);
    };
    if (src == r.freq || src == r.pha) {
        for (int j = 0; j < m_rows.size(); ++j) {
            if (!onSameGen(j))
                continue;
            if (src == r.freq) {
                copy(m_rows.at(j).freq, r.freq->value());
                // The followers' entered frequency changes too, since setMaxFreq() and update()
                // read it from m_entries; phase is read from the boxes.
                m_entries[j].freqHz = r.freq->value();
            } else
                copy(m_rows.at(j).pha, r.pha->value());
        }
    } else if (src == r.sigType || src == r.en) {
        for (int j = 0; j < m_rows.size(); ++j) {
            if (onSameGen(j)) {
                // A joining row takes frequency and phase from the first peer found; with no peer
                // it keeps its own.
                copy(r.freq, m_rows.at(j).freq->value());
                copy(r.pha, m_rows.at(j).pha->value());
                break;
            }
        }
    }
}

ChannelPanel::RowValues ChannelRows::rowValues(const Row &r)
{
    ChannelPanel::RowValues v;
    v.enabled = r.en->checkState();
    v.amp = r.amp->value();
    v.offs = r.offs->value();
    v.freq = r.freq->value();
    v.pha = r.pha->value();
    v.duty = r.duty->value();
    // Uses indexes, not item data: every row lists the same items, so equal indexes mean equal
    // choices for aggregate().
    v.type = r.sigType->currentIndex();
    v.range = r.range->currentIndex();
    v.ampType = r.ampType->currentIndex();
    return v;
}

// The "Все каналы" handlers write every row with the per-row updates suspended, so that one
// update runs at the end instead of one per editor.
void ChannelRows::onAllEnChanged(int state)
{
    // The partial state is set only by update() to show that rows differ, so it writes no row.
    if (state != Qt::PartiallyChecked) {
        const bool was = m_connected;
        setConnected(false);
        for (const Row &r : qAsConst(m_rows))
            r.en->setCheckState(Qt::CheckState(state));
        setConnected(was);
    }
    update(sender());
    emit changed();
}

void ChannelRows::onAllSigTypeChanged(int index)
{
    // With index -1 no row is written, yet update() still shows the aggregate again.
    if (index >= 0) {
        const bool was = m_connected;
        setConnected(false);
        for (const Row &r : qAsConst(m_rows))
            r.sigType->setCurrentIndex(index);
        setConnected(was);
    }
    update(sender());
    emit changed();
}

void ChannelRows::onAllAmpTypeChanged(int index)
{
    // Unlike the other handlers, an index of -1 returns before any update.
    if (index < 0)
        return;
    const bool was = m_connected;
    setConnected(false);
    for (const Row &r : qAsConst(m_rows))
        r.ampType->setCurrentIndex(index);
    setConnected(was);
    // The source is the "Все каналы" box, which isRowWidget() counts as each row's own, so every
    // row stores its shown amplitude and offset as its entry.
    update(sender());
    emit changed();
}

void ChannelRows::onAllRangeChanged(int index)
{
    if (index >= 0) {
        const bool was = m_connected;
        setConnected(false);
        for (const Row &r : qAsConst(m_rows))
            r.range->setCurrentIndex(index);
        setConnected(was);
    }
    // With the "Все каналы" range as the source, update() stores the new range as every row's
    // entered range.
    update(sender());
    emit changed();
}

void ChannelRows::setAllRows(QDoubleSpinBox *Row::*box, double value)
{
    // The "-" value (the box's minimum) only says that the rows differ.
    if (value == (m_all.*box)->minimum())
        return;
    const bool was = m_connected;
    setConnected(false);
    // Each row's box clamps the value to its own limits, and takeEntry() stores what it shows:
    // 3000 mV on a row limited to ±2500 mV keeps 2500.
    for (int i = 0; i < m_rows.size(); ++i) {
        (m_rows.at(i).*box)->setValue(value);
        takeEntry(i, false);
    }
    setConnected(was);
    emit changed();
}
