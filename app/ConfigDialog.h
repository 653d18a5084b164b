#pragma once

#include "app/AfcFltConfig.h"
#include "app/InOutConfig.h"

#include <QDialog>
#include <QList>

#include <memory>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;

namespace Kvaro {
class VKM58;
}

namespace Ui {
class ConfigDialog;
}

// Edits copies of the output correction and the in/out settings, shows the data rates they give
// and the module's factory calibration for the ranges it has. Created for one exec(); Cancel
// discards every change. The module is only read here. GUI thread only.
class ConfigDialog : public QDialog
{
    Q_OBJECT

public:
    // One row of the read-only calibration table; the 1:10 fields are hidden for a module
    // without that range.
    struct ChCalibrCoeffUi
    {
        QLabel *label;
        QLineEdit *offset1;
        QLineEdit *scale1;
        QLineEdit *offset10;
        QLineEdit *scale10;
    };

    // module may be null (no module open).
    ConfigDialog(QWidget *parent, const AfcFltConfig &afc, const InOutConfig &inOut,
                 Kvaro::VKM58 *module);
    ~ConfigDialog() override;

    void fillConfig(AfcFltConfig &afc, InOutConfig &inOut) const;

    const QList<ChCalibrCoeffUi> &calibrRows() const { return m_calibrRows; }

    // The dialog's own setEnabled() slot edits the correction switch; the widget's stays usable.
    using QDialog::setEnabled;

private slots:
    void setManual();
    void setEnabled();
    void setF0();
    void setFD0();
    void setK();
    void setReadWords();
    void setInMode();
    void setInDivider();
    void setOutFormat();

private:
    // A correction field and the label beside it that tells why the module would refuse it.
    struct Refusal
    {
        QDoubleSpinBox *box;
        QLabel *why;
    };

    void showConfig();
    void calculateAndShowValues();
    void buildCalibrRows();
    void buildRefusalLabels();
    // Marks the hand-entered values the module would refuse and keeps Ok disabled while any is.
    void checkCorrection();

    std::unique_ptr<Ui::ConfigDialog> ui;
    QList<QDoubleSpinBox *> m_kBoxes; // k_ch1 to k_ch8
    AfcFltConfig m_afc;
    InOutConfig m_inOut;
    Kvaro::VKM58 *m_module;
    // Set while the dialog fills its own widgets: the editing slots then change nothing.
    bool m_updating = false;
    QList<ChCalibrCoeffUi> m_calibrRows;
    QList<Refusal> m_refusals; // F0, FD0, then K of channels 1 to 8
};
