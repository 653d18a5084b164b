#include "app/WaitDialog.h"

#include "ui_WaitDialog.h"

#include <QLayout>

WaitDialog::WaitDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                          | Qt::WindowTitleHint)
    , ui(std::make_unique<Ui::WaitDialog>())
{
    ui->setupUi(this);
    setFixedSize(416, 46);
    connect(ui->cancelBtn, &QPushButton::clicked, this, &WaitDialog::cancel);
}

WaitDialog::~WaitDialog() = default;

void WaitDialog::setText(const QString &text, bool showCancel)
{
    ui->label->setText(text);
    ui->cancelBtn->setVisible(showCancel);
    // Wider than the usual 416 x 46 when the text and the button need it: a text is never cut.
    layout()->invalidate();
    const QSize hint = layout()->totalSizeHint();
    setFixedSize(qMax(416, hint.width()), qMax(46, hint.height()));
}

void WaitDialog::cancel()
{
    m_cancelled = true;
}
