#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class WaitDialog;
}

// The green progress box shown while the main window runs a long module operation. Modal for the
// whole application, without system buttons; its cancel button only raises a flag that the
// operation polls. Lives for one operation. GUI thread only.
class WaitDialog : public QDialog
{
    Q_OBJECT

public:
    explicit WaitDialog(QWidget *parent = nullptr);
    ~WaitDialog() override;

    void setText(const QString &text, bool showCancel);
    bool isCancelled() const { return m_cancelled; }

public slots:
    void cancel();

private:
    std::unique_ptr<Ui::WaitDialog> ui;
    bool m_cancelled = false;
};
