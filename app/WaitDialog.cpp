#include "app/WaitDialog.h"

#include "ui_WaitDialog.h"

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
}

void WaitDialog::cancel()
{
    m_cancelled = true;
}
