/*
 * A dialog that edits its own copies of AfcFltConfig and InOutConfig. The constructor fills the
 * widgets from the copies, then connects each widget to a slot that writes one field back. The
 * caller reads the copies with fillConfig after exec(). The correction fields show hand-entered
 * values, the module's factory values or built-in numbers, depending on isManual and on whether a
 * module is open. checkCorrection keeps Ok disabled while a hand-entered value would be refused.
 * The data-rate fields are recomputed from the in/out copy whenever the mode, divider or format
 * changes.
 */
#include "app/ConfigDialog.h"

#include "ui_ConfigDialog.h"

#include "kvaro/core/DeviceTypeInfo.h"
#include "kvaro/out/DevOutInfo.h"
#include "kvaro/vkm58/VKM58.h"

#include <QGridLayout>
#include <QLocale>
#include <QPushButton>

namespace {
// Shown in the correction fields when the values are neither hand-entered nor available from an
// open module.
const double defaultF0 = 10000;
const double defaultFd0 = 192000;
const double defaultK = 0.16;
} // namespace

ConfigDialog::ConfigDialog(QWidget *parent, const AfcFltConfig &afc, const InOutConfig &inOut,
                           Kvaro::VKM58 *module)
    : QDialog(parent)
    , ui(std::make_unique<Ui::ConfigDialog>())
    , m_afc(afc)
    , m_inOut(inOut)
    , m_module(module)
{
    ui->setupUi(this);
    // The list order is the index into m_afc.k: setK and showConfig both rely on k_chN sitting at
    // N - 1.
    m_kBoxes
        = {ui->k_ch1, ui->k_ch2, ui->k_ch3, ui->k_ch4, ui->k_ch5, ui->k_ch6, ui->k_ch7, ui->k_ch8};

    // The widgets are filled before any slot is connected, so setting them writes nothing back
    // into the copies.
    m_updating = true;
    showConfig();
    calculateAndShowValues();
    m_updating = false;
    buildCalibrRows();
    // The refusal labels must exist before checkCorrection runs, because it walks m_refusals.
    // Without them Ok would stay enabled at the start.
    buildRefusalLabels();
    checkCorrection();

    connect(ui->isManual, &QCheckBox::stateChanged, this, &ConfigDialog::setManual);
    connect(ui->afcCorEn, &QCheckBox::stateChanged, this,
            static_cast<void (ConfigDialog::*)()>(&ConfigDialog::setEnabled));
    connect(ui->f0, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &ConfigDialog::setF0);
    connect(ui->fd0, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &ConfigDialog::setFD0);
    // All eight K boxes share setK, which recovers the channel from sender().
    for (QDoubleSpinBox *box : qAsConst(m_kBoxes))
        connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &ConfigDialog::setK);
    connect(ui->spinBoxReadWords, qOverload<int>(&QSpinBox::valueChanged), this,
            &ConfigDialog::setReadWords);
    connect(ui->comboBoxInMode, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ConfigDialog::setInMode);
    connect(ui->comboBoxInDivider, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ConfigDialog::setInDivider);
    connect(ui->comboBoxDataFormat, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ConfigDialog::setOutFormat);
}

ConfigDialog::~ConfigDialog() = default;

void ConfigDialog::fillConfig(AfcFltConfig &afc, InOutConfig &inOut) const
{
    // The caller uses this only after Accepted, so Cancel leaves its own configs untouched. The
    // unsaved rate figures are copied back too.
    afc = m_afc;
    inOut = m_inOut;
}

void ConfigDialog::showConfig()
{
    ui->isManual->setChecked(m_afc.isManual);
    ui->afcCorEn->setChecked(m_afc.enabled);
    ui->manualCfg->setEnabled(m_afc.isManual);

    // Turning manual on shows the last hand-entered values held in m_afc, not the module's numbers
    // shown just before.
    if (m_afc.isManual) {
        ui->f0->setValue(m_afc.f0);
        ui->fd0->setValue(m_afc.fd0);
        for (int i = 0; i < m_kBoxes.size(); ++i)
            m_kBoxes.at(i)->setValue(m_afc.k[i]);
    } else if (m_module) {
        // The module's own values, as the last open or configuration read-back left them, not
        // those entered by hand since.
        const TVKM58_AFC_CORRECTION cor = m_module->factoryAfcCorrection();
        ui->f0->setValue(cor.f0);
        ui->fd0->setValue(cor.fd0);
        for (int i = 0; i < m_kBoxes.size(); ++i)
            m_kBoxes.at(i)->setValue(cor.k[i]);
    } else {
        ui->f0->setValue(defaultF0);
        ui->fd0->setValue(defaultFd0);
        for (QDoubleSpinBox *box : qAsConst(m_kBoxes))
            box->setValue(defaultK);
    }

    // The in/out widgets are set after the correction fields and share the same m_updating guard
    // as the caller.
    ui->spinBoxReadWords->setValue(m_inOut.readWords);
    ui->comboBoxInMode->setCurrentIndex(m_inOut.inMode);
    ui->comboBoxInDivider->setCurrentIndex(ui->comboBoxInDivider->findText(
        QString::number(m_inOut.inDivider), Qt::MatchExactly | Qt::MatchCaseSensitive));
    ui->comboBoxDataFormat->setCurrentIndex(m_inOut.outFormat);
}

void ConfigDialog::setManual()
{
    // Filling a widget may emit stateChanged, so this guard stops a re-entry while showConfig
    // runs.
    if (m_updating)
        return;
    m_afc.isManual = ui->isManual->isChecked();
    // The whole correction block is re-shown from its new source. With manual off, checkCorrection
    // then clears every refusal mark.
    m_updating = true;
    showConfig();
    m_updating = false;
    checkCorrection();
}

void ConfigDialog::setEnabled()
{
    if (m_updating)
        return;
    m_afc.enabled = ui->afcCorEn->isChecked();
}

void ConfigDialog::setF0()
{
    // With manual off, the fields show the module's or the built-in values, which must not
    // overwrite the hand-entered ones in m_afc.
    if (m_updating || !m_afc.isManual)
        return;
    m_afc.f0 = ui->f0->value();
    checkCorrection();
}

void ConfigDialog::setFD0()
{
    if (m_updating || !m_afc.isManual)
        return;
    m_afc.fd0 = ui->fd0->value();
    checkCorrection();
}

void ConfigDialog::setK()
{
    if (m_updating || !m_afc.isManual)
        return;
    // ch is -1 when the call does not come from a K box, and then no field changes.
    const int ch = m_kBoxes.indexOf(qobject_cast<QDoubleSpinBox *>(sender()));
    if (ch >= 0)
        m_afc.k[ch] = m_kBoxes.at(ch)->value();
    checkCorrection();
}

void ConfigDialog::setReadWords()
{
    if (m_updating)
        return;
    m_inOut.readWords = ui->spinBoxReadWords->value();
}

void ConfigDialog::setInMode()
{
    // The rates are recomputed even while the dialog fills its widgets, so they always match the
    // copy.
    if (!m_updating)
        m_inOut.inMode = ui->comboBoxInMode->currentIndex();
    calculateAndShowValues();
}

void ConfigDialog::setInDivider()
{
    if (!m_updating) {
        // Only the offered items reach here; a divider below 1 would divide the rate by zero.
        m_inOut.inDivider = qMax(1, ui->comboBoxInDivider->currentText().toInt());
    }
    calculateAndShowValues();
}

void ConfigDialog::setOutFormat()
{
    if (!m_updating)
        m_inOut.outFormat = ui->comboBoxDataFormat->currentIndex();
    calculateAndShowValues();
}

void ConfigDialog::calculateAndShowValues()
{
    // Numbers as the interface's language writes them (the default locale follows it).
    const auto show = [](QLineEdit *edit, qint64 value) {
        edit->setText(QLocale().toString(value));
    };

    // 4 channels at 192000 Hz give 768000 words/s in format 0, and 1536000 in format 1, which
    // takes two words per value.
    switch (m_inOut.outFormat) {
    case 0:
        show(ui->wordOutSpeed, qint64(m_inOut.outChCnt * m_inOut.outFreq));
        break;
    case 1:
        show(ui->wordOutSpeed, qint64(m_inOut.outChCnt * m_inOut.outFreq * 2));
        break;
    default:
        show(ui->wordOutSpeed, 0);
        break;
    }

    // Mode 0 (echo) returns the DAC rate as words and has no bit rate to show.
    switch (m_inOut.inMode) {
    case 0:
        show(ui->wordInSpeed, qint64(m_inOut.outFreq));
        ui->bitInSpeed->clear();
        break;
    case 3:
        // Both inputs need at least half the bit rate.
        if (m_inOut.inDivider == 1) {
            m_inOut.inDivider = 2;
            // The flag is restored to its earlier value rather than cleared, because this code
            // also runs inside the constructor's fill.
            const bool updating = m_updating;
            m_updating = true;
            ui->comboBoxInDivider->setCurrentIndex(
                ui->comboBoxInDivider->findText(QStringLiteral("2")));
            m_updating = updating;
        }
        Q_FALLTHROUGH();
    case 1:
    case 2: {
        // A word carries 24 bits: 24 sampling instants of one input, or 12 of both.
        const qint64 bits = qint64(m_inOut.inBaseFreq / qMax(1, m_inOut.inDivider));
        show(ui->bitInSpeed, bits);
        show(ui->wordInSpeed, bits / (m_inOut.inMode == 3 ? 12 : 24));
        break;
    }
    default:
        break;
    }
}

// Fills the read-only factory calibration table, one row per DAC channel of the open module, in
// the order of factoryCalibr's channel index.
void ConfigDialog::buildCalibrRows()
{
    const Kvaro::DeviceTypeInfo *type = m_module ? m_module->devTypeInfo() : nullptr;
    const Kvaro::DevOutInfo *out = type ? type->out() : nullptr;
    // The 1:10 columns only for a module that has that range (modification 2 has one range).
    const int channels = out ? qBound(0, out->outDacChannelsCnt(), int(VKM58_DAC_CH_MAX)) : 0;
    const bool hasRange10 = channels > 0 && out->outDacChRangesCnt(0) > 1;
    if (!hasRange10) {
        ui->label_21->hide();
        ui->label_22->hide();
    }
    // Without a module only the headers are adjusted, and the table has no rows.
    if (!m_module)
        return;
    const auto field = [this]() {
        auto *edit = new QLineEdit(ui->groupBox_4);
        edit->setReadOnly(true);
        return edit;
    };
    const auto number = [](float value) {
        // Six significant digits, written in the interface's locale.
        return QLocale().toString(double(value), 'g', 6);
    };

    for (int j = 0; j < channels; ++j) {
        ChCalibrCoeffUi row{new QLabel(tr("Канал %1").arg(j + 1), ui->groupBox_4), field(), field(),
                            field(), field()};
        const TVKM58_CALIBR c = m_module->factoryCalibr(j);
        row.offset1->setText(number(c.offset1));
        row.scale1->setText(number(c.scale1));
        if (hasRange10) {
            row.offset10->setText(number(c.offset10));
            row.scale10->setText(number(c.scale10));
        } else {
            row.offset10->hide();
            row.scale10->hide();
        }
        QGridLayout *grid = ui->calibrCoeffLayout;
        // Channel j goes to grid row j + 1, leaving the first row for the column headings.
        grid->addWidget(row.label, j + 1, 0);
        grid->addWidget(row.offset1, j + 1, 1);
        grid->addWidget(row.scale1, j + 1, 2);
        grid->addWidget(row.offset10, j + 1, 3);
        grid->addWidget(row.scale10, j + 1, 4);
        m_calibrRows.append(row);
    }
}

// Adds one hidden red label per correction box, in the grid cell right after the box's span, named
// after the box with "Refused". m_refusals keeps the boxes in the order F0, FD0, then K1 to K8.
void ConfigDialog::buildRefusalLabels()
{
    QList<QDoubleSpinBox *> boxes{ui->f0, ui->fd0};
    boxes += m_kBoxes;
    QGridLayout *grid = ui->gridLayout_5;
    for (QDoubleSpinBox *box : qAsConst(boxes)) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        // The box's own position in the grid decides where its label goes, so the labels follow
        // the form's layout.
        grid->getItemPosition(grid->indexOf(box), &row, &column, &rowSpan, &columnSpan);
        auto *why = new QLabel(ui->manualCfg);
        why->setObjectName(box->objectName() + QStringLiteral("Refused"));
        why->setStyleSheet(QStringLiteral("color: #c00000;"));
        why->hide();
        grid->addWidget(why, row, column + columnSpan);
        m_refusals.append({box, why});
    }
}

void ConfigDialog::checkCorrection()
{
    // The module's own values are not sent: only hand-entered ones can be refused.
    bool refused = false;
    for (const Refusal &r : qAsConst(m_refusals)) {
        // With manual off, bad is false for every box, so every label hides, every box loses its
        // red text, and Ok is enabled.
        const bool bad = m_afc.isManual && !Kvaro::VKM58::afcCorrectionValueValid(r.box->value());
        refused = refused || bad;
        r.why->setText(bad ? tr("модуль не примет: нужно больше 0") : QString());
        r.why->setVisible(bad);
        r.box->setStyleSheet(bad ? QStringLiteral("QDoubleSpinBox { color: #c00000; }")
                                 : QString());
    }
    // One refused box is enough to disable Ok, so a value the module would not take cannot leave
    // the dialog.
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!refused);
}
