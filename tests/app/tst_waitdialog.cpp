/*
 * Each data row builds a WaitDialog, gives it a text and the cancel choice, and shows it. It waits
 * until the dialog is exposed, so that layout has run before any geometry is read. It then finds
 * the children named "label" and "cancelBtn" and checks the label's text width and where the two
 * widgets lie.
 */
#include "app/WaitDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

// The progress box on the offscreen platform: every text it is given shows whole, beside the
// cancel button when there is one.
class tst_WaitDialog : public QObject
{
    Q_OBJECT

private slots:
    void textFits_data();
    void textFits();
};

void tst_WaitDialog::textFits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cancel");

    QTest::newRow("set-up") << QString::fromUtf8("Установка сигнала....") << false;
    QTest::newRow("slave wait with cancel")
        << QString::fromUtf8("Ожидание сигнала синхронного старта") << true;
    QTest::newRow("slave wait without cancel")
        << QString::fromUtf8("Ожидание сигнала синхронного старта") << false;
}

void tst_WaitDialog::textFits()
{
    QFETCH(QString, text);
    QFETCH(bool, cancel);

    WaitDialog dlg;
    dlg.setText(text, cancel);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto *label = dlg.findChild<QLabel *>(QStringLiteral("label"));
    auto *button = dlg.findChild<QPushButton *>(QStringLiteral("cancelBtn"));
    QVERIFY(label && button);
    QCOMPARE(label->text(), text);
    // The label's contents width must be at least the advance of the whole text in the label's own
    // font; on failure both numbers print as "width < advance".
    QVERIFY2(label->contentsRect().width() >= label->fontMetrics().horizontalAdvance(text),
             qPrintable(QString("%1 < %2")
                            .arg(label->contentsRect().width())
                            .arg(label->fontMetrics().horizontalAdvance(text))));
    QVERIFY(dlg.rect().contains(label->geometry()));
    QCOMPARE(button->isVisible(), cancel);
    // Containment and overlap are checked only when the button is meant to be shown.
    if (cancel) {
        QVERIFY(dlg.rect().contains(button->geometry()));
        QVERIFY(!button->geometry().intersects(label->geometry()));
    }
    // The usual size stays the least.
    QVERIFY(dlg.width() >= 416);
    QVERIFY(dlg.height() >= 46);
}

QTEST_MAIN(tst_WaitDialog)
#include "tst_waitdialog.moc"
