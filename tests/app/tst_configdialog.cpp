/*
 * Qt Test cases for ConfigDialog. Most cases build the dialog directly from an AfcFltConfig and
 * InOutConfig record, and sometimes an open VKM58 module. They find widgets by object name, check
 * what is shown and read the edits back through fillConfig. The later cases open the dialog from
 * MainWindow's cfgButton and drive it through whenDialogOpens, which must be armed before the
 * click because the click does not return until the dialog closes. Those cases then check the
 * window's records, the module's correction block and the rig's recordings. A temporary settings
 * directory is shared by all cases; init clears QSettings and makes a fresh ModalBoxCloser, so no
 * case sees what an earlier one left behind.
 */
#include "app/ConfigDialog.h"
#include "app/MainWindow.h"
#include "tests/app/WindowRig.h"
#include "tests/support/WavRecording.h"
#include "tests/vkm58/Vkm58Rig.h"

#include "kvaro/vkm/VKMResolver.h"
#include "kvaro/vkm58/VKM58.h"
#include "kvaro/vkm58/VKM58Config.h"
#include "kvaro/vkm58/VKM58OutConfig.h"
#include "widgets/QtTranslationSwitch.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <functional>

namespace {

// Looks a widget up by object name anywhere under parent. A miss logs a warning naming the widget
// and returns null, so a renamed widget is named in the log before the caller uses the pointer.
template<typename T>
T *child(QWidget *parent, const char *name)
{
    T *w = parent->findChild<T *>(QLatin1String(name));
    if (!w)
        qWarning("no %s", name);
    return w;
}

// Collects the eight K boxes k_ch1 to k_ch8 in channel order, so index 0 is channel 1 and index 7
// is channel 8. A name that is not found leaves a null entry at its place.
QList<QDoubleSpinBox *> kBoxes(QWidget *dlg)
{
    QList<QDoubleSpinBox *> list;
    for (int i = 1; i <= 8; ++i)
        list << dlg->findChild<QDoubleSpinBox *>(QStringLiteral("k_ch%1").arg(i));
    return list;
}

// Runs `work` on the configuration dialog once it is the active modal widget; `work` ends it.
// A dialog left open is rejected after 10 s, so that nothing can block the test.
void whenDialogOpens(const std::function<void(ConfigDialog *)> &work)
{
    // The timer and the clock are on the heap because they must outlive this call; the lambda
    // captures them and frees them when it finishes.
    auto *timer = new QTimer;
    auto *elapsed = new QElapsedTimer;
    elapsed->start();
    // Polls every 10 ms. While no ConfigDialog is the active modal widget and less than 10000 ms
    // have passed, a tick does nothing.
    QObject::connect(timer, &QTimer::timeout, [timer, elapsed, work]() {
        auto *dlg = qobject_cast<ConfigDialog *>(QApplication::activeModalWidget());
        if (!dlg && elapsed->elapsed() < 10000)
            return;
        // The timer is stopped before work runs, so work runs at most once even if the dialog
        // stays open across later ticks.
        timer->stop();
        timer->deleteLater();
        delete elapsed;
        // If no dialog appeared within 10 s, work never runs, and flags it would set (such as
        // `seen` in cancelChangesNothing) keep their start values for the test to catch.
        if (dlg)
            work(dlg);
    });
    // The ticks are handled inside the modal loop started by the caller's click, which is why the
    // caller arms this first and clicks second.
    timer->start(10);
}

// A slot of the test crate with its own factory correction, so that the module's values differ
// from the dialog's defaults.
const char *const ownCorrection = "modification = 1\nchannels = 8\nafc_f0 = 12500\n"
                                  "afc_fd0 = 96000\nafc_k = 0.2, 0.21, 0.22, 0.23, 0.24, 0.25, "
                                  "0.26, 0.27";

} // namespace

// The configuration dialog on its own and from the main window, against a real vkmd where a
// module is needed; settings in a temporary directory; every dialog is closed by the test.
class tst_ConfigDialog : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all cases: checks the temporary directory and prepares the program with its
    // path.
    void initTestCase();
    // Runs before each case; see the definition.
    void init();
    void cleanup();

    void form();
    void defaultsWithoutModule();
    void manualValuesShown();
    // Each data row feeds one run of rates(), named by its row label.
    void rates_data();
    void rates();
    void bothInputsMoveDividerToTwo();
    void editingAndFillConfig();
    void moduleOwnValuesShown();
    void calibrationColumns_data();
    void calibrationColumns();
    void refusedCorrectionValues_data();
    void refusedCorrectionValues();
    void manualOffShowsModuleOwnValues();
    void bothInputsRateAsCounted();

    // The cases from here on use MainWindow against a started rig, with the dialog opened by
    // cfgButton.
    void cancelChangesNothing();
    void manualOnOffKeepsModuleValues();
    void acceptedManualValuesReachModuleRecord();
    void acceptWithSignalSetRepeatsSetUp();
    void outputFormatChosenInDialogPlays();

private:
    // Lives for the whole run, so the settings path handed to prepareProgram stays valid until the
    // last case.
    QTemporaryDir m_settingsDir;
    // Replaced in each init and dropped in each cleanup. Cases check that its box list is empty,
    // meaning no message box came up during the case.
    std::unique_ptr<ModalBoxCloser> m_boxes;
};

void tst_ConfigDialog::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    // As the program does at start-up: the window's discovery finds VKM58 modules.
    WindowRig::prepareProgram(m_settingsDir.path());
    // The window's interface language, which its numbers follow, also before a window is made.
    QtTranslationSwitch::instance()->setLanguage(QStringLiteral("ru"));
}

void tst_ConfigDialog::init()
{
    // Values stored by an earlier case would otherwise seed this case's dialog or window.
    QSettings().clear();
    m_boxes = std::make_unique<ModalBoxCloser>();
}

void tst_ConfigDialog::cleanup()
{
    m_boxes.reset();
}

void tst_ConfigDialog::form()
{
    // No parent, default records and no module: the dialog must still build its full form.
    ConfigDialog dlg(nullptr, AfcFltConfig(), InOutConfig(), nullptr);
    QCOMPARE(dlg.objectName(), QString("ConfigDialog"));
    QCOMPARE(dlg.windowTitle(), QString::fromUtf8("Настройки"));

    // Index order matters: inMode 0 to 3 selects these entries by index elsewhere in the tests.
    const QStringList modes{QString::fromUtf8("Эхо данных"), "DI1", "DI2", "DI1 & DI2"};
    QComboBox *mode = child<QComboBox>(&dlg, "comboBoxInMode");
    for (int i = 0; i < modes.size(); ++i)
        QCOMPARE(mode->itemText(i), modes.at(i));
    QComboBox *divider = child<QComboBox>(&dlg, "comboBoxInDivider");
    // Six divider entries, the last "32". Other cases select 1, 2, 4, 8, 16 and 32 by text.
    QCOMPARE(divider->count(), 6);
    QCOMPARE(divider->itemText(5), QString("32"));
    QComboBox *format = child<QComboBox>(&dlg, "comboBoxDataFormat");
    QCOMPARE(format->itemText(0), QString::fromUtf8("20 бит"));
    QCOMPARE(format->itemText(1), QString::fromUtf8("24 бита"));
    QCOMPARE(child<QSpinBox>(&dlg, "spinBoxReadWords")->minimum(), 1);
    QCOMPARE(child<QSpinBox>(&dlg, "spinBoxReadWords")->maximum(), 10000);
    // The three rate fields are computed by the dialog, so they must not be editable.
    for (const char *name : {"wordInSpeed", "bitInSpeed", "wordOutSpeed"})
        QVERIFY(child<QLineEdit>(&dlg, name)->isReadOnly());
    QCOMPARE(child<QDoubleSpinBox>(&dlg, "f0")->maximum(), 192000.0);
    QCOMPARE(child<QDoubleSpinBox>(&dlg, "fd0")->maximum(), 192000.0);
    for (QDoubleSpinBox *k : kBoxes(&dlg)) {
        QCOMPARE(k->decimals(), 6);
        QCOMPARE(k->maximum(), 10.0);
    }
    QLabel *state = child<QLabel>(&dlg, "label_24");
    QCOMPARE(state->text(), QString::fromUtf8("Состояние"));
    QVERIFY(state->font().bold());
    QVERIFY(state->alignment() & Qt::AlignHCenter);
    QCOMPARE(child<QGroupBox>(&dlg, "groupBox_4")->title(),
             QString::fromUtf8("Калибровочные коээфициенты"));
    auto *buttons = child<QDialogButtonBox>(&dlg, "buttonBox");
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
}

void tst_ConfigDialog::defaultsWithoutModule()
{
    AfcFltConfig afc;
    afc.f0 = 777; // not manual: the hand-entered values are not shown
    ConfigDialog dlg(nullptr, afc, InOutConfig(), nullptr);
    QVERIFY(!child<QCheckBox>(&dlg, "isManual")->isChecked());
    QVERIFY(!child<QCheckBox>(&dlg, "afcCorEn")->isChecked());
    QVERIFY(!child<QWidget>(&dlg, "manualCfg")->isEnabled());
    // The record's f0 of 777 is ignored because isManual is false; the defaults are shown instead.
    QCOMPARE(child<QDoubleSpinBox>(&dlg, "f0")->value(), 10000.0);
    QCOMPARE(child<QDoubleSpinBox>(&dlg, "fd0")->value(), 192000.0);
    for (QDoubleSpinBox *k : kBoxes(&dlg))
        QCOMPARE(k->value(), 0.16);
    // With no module there is nothing to calibrate: no rows and no line edits in the group.
    QVERIFY(dlg.calibrRows().isEmpty());
    QVERIFY(child<QGroupBox>(&dlg, "groupBox_4")->findChildren<QLineEdit *>().isEmpty());
    QCOMPARE(child<QSpinBox>(&dlg, "spinBoxReadWords")->value(), 10);
    QCOMPARE(child<QComboBox>(&dlg, "comboBoxInDivider")->currentText(), QString("1"));
}

void tst_ConfigDialog::manualValuesShown()
{
    AfcFltConfig afc;
    afc.isManual = true;
    afc.enabled = true;
    afc.f0 = 8000;
    afc.fd0 = 48000;
    for (int i = 0; i < 8; ++i)
        afc.k[i] = 1 + i * 0.125;
    InOutConfig io;
    io.readWords = 42;
    io.inMode = 2;
    // The divider is a value, not an index, so 16 is found by the combo's text.
    io.inDivider = 16;
    io.outFormat = 1;
    ConfigDialog dlg(nullptr, afc, io, nullptr);
    QVERIFY(child<QCheckBox>(&dlg, "isManual")->isChecked());
    QVERIFY(child<QCheckBox>(&dlg, "afcCorEn")->isChecked());
    QVERIFY(child<QWidget>(&dlg, "manualCfg")->isEnabled());
    QCOMPARE(child<QDoubleSpinBox>(&dlg, "f0")->value(), 8000.0);
    QCOMPARE(child<QDoubleSpinBox>(&dlg, "fd0")->value(), 48000.0);
    QCOMPARE(kBoxes(&dlg).at(7)->value(), 1.875);
    QCOMPARE(child<QSpinBox>(&dlg, "spinBoxReadWords")->value(), 42);
    QCOMPARE(child<QComboBox>(&dlg, "comboBoxInMode")->currentIndex(), 2);
    QCOMPARE(child<QComboBox>(&dlg, "comboBoxInDivider")->currentText(), QString("16"));
    QCOMPARE(child<QComboBox>(&dlg, "comboBoxDataFormat")->currentIndex(), 1);

    // Nothing edited: the records come back as they went in.
    AfcFltConfig afcOut;
    InOutConfig ioOut;
    dlg.fillConfig(afcOut, ioOut);
    // Comparing whole records relies on their equality operators, so every field counts, including
    // the ones this case never set.
    QCOMPARE(afcOut, afc);
    QCOMPARE(ioOut, io);
}

void tst_ConfigDialog::rates_data()
{
    QTest::addColumn<int>("inMode");
    QTest::addColumn<int>("divider");
    QTest::addColumn<int>("format");
    QTest::addColumn<double>("outFreq");
    QTest::addColumn<int>("outChCnt");
    QTest::addColumn<double>("inBase");
    QTest::addColumn<QString>("wordOut");
    QTest::addColumn<QString>("wordIn");
    QTest::addColumn<QString>("bitIn");

    // The expected figures follow one pattern. Word out = outFreq × outChCnt, doubled for 24-bit:
    // 192000 × 3 × 2 = 1152000. For DI modes, bit in = inBase / divider and word in = bit in / 24
    // for one input or / 12 for both. Figures use the Russian group separator U+00A0.
    QTest::newRow("three channels at 192 kHz, 24-bit")
        << 0 << 1 << 1 << 192000.0 << 3 << 9216000.0 << "1\u00a0152\u00a0000"
        << "192\u00a0000"
        << "";
    QTest::newRow("three channels at 192 kHz, 20-bit")
        << 0 << 1 << 0 << 192000.0 << 3 << 9216000.0 << "576\u00a0000"
        << "192\u00a0000"
        << "";
    // 9216000 / 4 = 2304000 bits a second, and 2304000 / 24 = 96000 words a second; one channel at
    // 96000 also gives 96000 words out.
    QTest::newRow("DI1, divider 4") << 1 << 4 << 0 << 96000.0 << 1 << 9216000.0 << "96\u00a0000"
                                    << "96\u00a0000"
                                    << "2\u00a0304\u00a0000";
    // 9216000 / 32 = 288000 and 288000 / 24 = 12000 words in; two channels at 48000 give 96000
    // words out.
    QTest::newRow("DI2, divider 32") << 2 << 32 << 0 << 48000.0 << 2 << 9216000.0 << "96\u00a0000"
                                     << "12\u00a0000"
                                     << "288\u00a0000";
    // Both inputs share a word: 2304000 / 12 = 192000 words in, twice the rate of DI1 alone at the
    // same divider.
    QTest::newRow("DI1 & DI2, divider 4: 12 instants a word")
        << 3 << 4 << 0 << 96000.0 << 1 << 9216000.0 << "96\u00a0000"
        << "192\u00a0000"
        << "2\u00a0304\u00a0000";
    // Zero frequencies and channels give "0" in all three fields, not an empty field or an error.
    QTest::newRow("before any set-up") << 1 << 1 << 1 << 0.0 << 0 << 0.0 << "0"
                                       << "0"
                                       << "0";
    // Mode 0 leaves bit in empty. 44100.7 × 1 is shown as 44 100, with the fraction dropped rather
    // than rounded.
    QTest::newRow("fractional rate truncated")
        << 0 << 1 << 0 << 44100.7 << 1 << 9216000.0 << "44\u00a0100"
        << "44\u00a0100"
        << "";
}

void tst_ConfigDialog::rates()
{
    InOutConfig io;
    QFETCH(int, inMode);
    QFETCH(int, divider);
    QFETCH(int, format);
    io.inMode = inMode;
    io.inDivider = divider;
    io.outFormat = format;
    QFETCH(double, outFreq);
    QFETCH(int, outChCnt);
    QFETCH(double, inBase);
    io.outFreq = outFreq;
    io.outChCnt = outChCnt;
    io.inBaseFreq = inBase;
    ConfigDialog dlg(nullptr, AfcFltConfig(), io, nullptr);
    QTEST(child<QLineEdit>(&dlg, "wordOutSpeed")->text(), "wordOut");
    QTEST(child<QLineEdit>(&dlg, "wordInSpeed")->text(), "wordIn");
    QTEST(child<QLineEdit>(&dlg, "bitInSpeed")->text(), "bitIn");

    // The same figures when the choices are made in the dialog.
    InOutConfig start = io;
    start.inMode = 0;
    start.inDivider = 1;
    start.outFormat = 0;
    ConfigDialog edited(nullptr, AfcFltConfig(), start, nullptr);
    child<QComboBox>(&edited, "comboBoxDataFormat")->setCurrentIndex(format);
    child<QComboBox>(&edited, "comboBoxInDivider")->setCurrentText(QString::number(divider));
    child<QComboBox>(&edited, "comboBoxInMode")->setCurrentIndex(inMode);
    QTEST(child<QLineEdit>(&edited, "wordOutSpeed")->text(), "wordOut");
    QTEST(child<QLineEdit>(&edited, "wordInSpeed")->text(), "wordIn");
    QTEST(child<QLineEdit>(&edited, "bitInSpeed")->text(), "bitIn");
}

void tst_ConfigDialog::bothInputsMoveDividerToTwo()
{
    InOutConfig io;
    io.inBaseFreq = 9216000;
    ConfigDialog dlg(nullptr, AfcFltConfig(), io, nullptr);
    QComboBox *divider = child<QComboBox>(&dlg, "comboBoxInDivider");
    QCOMPARE(divider->currentText(), QString("1"));
    // Choosing both inputs with divider 1 moves the divider to 2. Then 9216000 / 2 = 4608000 bits
    // and 4608000 / 12 = 384000 words.
    child<QComboBox>(&dlg, "comboBoxInMode")->setCurrentText("DI1 & DI2");
    QCOMPARE(divider->currentText(), QString("2"));
    QCOMPARE(child<QLineEdit>(&dlg, "bitInSpeed")->text(),
             QString::fromUtf8("4\u00a0608\u00a0000"));
    QCOMPARE(child<QLineEdit>(&dlg, "wordInSpeed")->text(), QString::fromUtf8("384\u00a0000"));
    AfcFltConfig afc;
    InOutConfig out;
    dlg.fillConfig(afc, out);
    QCOMPARE(out.inMode, 3);
    QCOMPARE(out.inDivider, 2);

    // A larger divider stays.
    divider->setCurrentText("8");
    QCOMPARE(divider->currentText(), QString("8"));
    dlg.fillConfig(afc, out);
    QCOMPARE(out.inDivider, 8);
    QCOMPARE(child<QLineEdit>(&dlg, "bitInSpeed")->text(),
             QString::fromUtf8("1\u00a0152\u00a0000"));
}

void tst_ConfigDialog::editingAndFillConfig()
{
    ConfigDialog dlg(nullptr, AfcFltConfig(), InOutConfig(), nullptr);
    // Not manual: the values cannot be edited into the record.
    child<QDoubleSpinBox>(&dlg, "f0")->setValue(5000);
    child<QCheckBox>(&dlg, "afcCorEn")->setChecked(true);
    child<QCheckBox>(&dlg, "isManual")->setChecked(true);
    QVERIFY(child<QWidget>(&dlg, "manualCfg")->isEnabled());
    // The record's own values (the defaults) are shown once manual.
    QCOMPARE(child<QDoubleSpinBox>(&dlg, "f0")->value(), 10000.0);
    child<QDoubleSpinBox>(&dlg, "f0")->setValue(9000);
    child<QDoubleSpinBox>(&dlg, "fd0")->setValue(96000);
    kBoxes(&dlg).at(2)->setValue(0.5);
    child<QSpinBox>(&dlg, "spinBoxReadWords")->setValue(123);
    child<QComboBox>(&dlg, "comboBoxDataFormat")->setCurrentIndex(1);

    AfcFltConfig afc;
    InOutConfig io;
    dlg.fillConfig(afc, io);
    QVERIFY(afc.isManual);
    QVERIFY(afc.enabled);
    QCOMPARE(afc.f0, 9000.0);
    QCOMPARE(afc.fd0, 96000.0);
    QCOMPARE(afc.k[2], 0.5);
    // Only channel 3 was edited; channel 2 keeps the record's default of 0.16.
    QCOMPARE(afc.k[1], 0.16);
    QCOMPARE(io.readWords, 123);
    QCOMPARE(io.outFormat, 1);

    // Switching manual off shows the defaults again but keeps the hand-entered values.
    child<QCheckBox>(&dlg, "isManual")->setChecked(false);
    QCOMPARE(child<QDoubleSpinBox>(&dlg, "f0")->value(), 10000.0);
    dlg.fillConfig(afc, io);
    QVERIFY(!afc.isManual);
    QCOMPARE(afc.f0, 9000.0);
}

void tst_ConfigDialog::moduleOwnValuesShown()
{
    Vkm58Rig rig;
    // The slot's keys give module 1 the correction in ownCorrection; openModule(1) then reaches
    // it.
    QVERIFY2(rig.start({}, {ownCorrection}), qPrintable(rig.errorString()));
    const QSharedPointer<Kvaro::VKM58> dev = rig.openModule(1);
    QVERIFY2(dev, qPrintable(rig.errorString()));
    // With a module given, its correction replaces the defaults shown when the record is not
    // manual.
    ConfigDialog dlg(nullptr, AfcFltConfig(), InOutConfig(), dev.data());
    QCOMPARE(child<QDoubleSpinBox>(&dlg, "f0")->value(), 12500.0);
    QCOMPARE(child<QDoubleSpinBox>(&dlg, "fd0")->value(), 96000.0);
    QCOMPARE(kBoxes(&dlg).at(0)->value(), 0.2);
    QCOMPARE(kBoxes(&dlg).at(7)->value(), 0.27);
    Kvaro::Error err;
    // The error out-parameter from close is not checked here.
    dev->close(err);
}

void tst_ConfigDialog::refusedCorrectionValues_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("fromSettings"); // the value comes in with the record, not typed
    QTest::newRow("F0 = 0 typed") << "f0" << false;
    QTest::newRow("FД0 = 0 typed") << "fd0" << false;
    QTest::newRow("K of channel 3 = 0 typed") << "k_ch3" << false;
    QTest::newRow("K of channel 8 = 0 from the settings") << "k_ch8" << true;
    QTest::newRow("F0 = 0 from the settings") << "f0" << true;
}

// Hand-entered correction values the module refuses (it wants F0, FД0 and every K above 0) are
// refused before Ok, with the reason beside the field; factory correction sends none of them.
void tst_ConfigDialog::refusedCorrectionValues()
{
    QFETCH(QString, field);
    QFETCH(bool, fromSettings);
    AfcFltConfig afc;
    afc.isManual = true;
    // Maps field names to positions: 0 is f0, 1 is fd0, and 2 to 9 are k[0] to k[7]. For example,
    // "k_ch8" gives i = 9 and sets k[7]. No row sets fd0 from the settings, so i == 1 has no
    // branch.
    const QStringList order{"f0",    "fd0",   "k_ch1", "k_ch2", "k_ch3",
                            "k_ch4", "k_ch5", "k_ch6", "k_ch7", "k_ch8"};
    if (fromSettings) {
        const int i = order.indexOf(field);
        if (i == 0)
            afc.f0 = 0;
        else if (i >= 2)
            afc.k[size_t(i - 2)] = 0;
    }
    ConfigDialog dlg(nullptr, afc, InOutConfig(), nullptr);
    QPushButton *ok = child<QDialogButtonBox>(&dlg, "buttonBox")->button(QDialogButtonBox::Ok);
    auto *box = child<QDoubleSpinBox>(&dlg, qPrintable(field));
    // Each box has a reason label named after it with "Refused" added.
    QLabel *why = child<QLabel>(&dlg, qPrintable(field + "Refused"));
    // For typed values, Ok is checked as enabled before the 0 is entered, so the refusal is shown
    // to come from the edit. For values from the record it must already be in place when the
    // dialog opens.
    if (!fromSettings) {
        QVERIFY(ok->isEnabled());
        QVERIFY(why->isHidden());
        box->setValue(0);
    }
    QVERIFY(!ok->isEnabled());
    QVERIFY(!why->isHidden());
    QCOMPARE(why->text(), QString::fromUtf8("модуль не примет: нужно больше 0"));
    // Only the refused field says so.
    for (const QString &other : order) {
        if (other != field)
            QVERIFY2(child<QLabel>(&dlg, qPrintable(other + "Refused"))->isHidden(),
                     qPrintable(other));
    }

    // The module's own values need none of them.
    child<QCheckBox>(&dlg, "isManual")->setChecked(false);
    QVERIFY(ok->isEnabled());
    QVERIFY(why->isHidden());
    child<QCheckBox>(&dlg, "isManual")->setChecked(true);
    QVERIFY(!ok->isEnabled());

    // Any value above 0 clears the refusal. After that, every value fillConfig returns passes the
    // module's own check.
    box->setValue(0.5);
    QVERIFY(ok->isEnabled());
    QVERIFY(why->isHidden());
    AfcFltConfig out;
    InOutConfig io;
    dlg.fillConfig(out, io);
    QVERIFY(Kvaro::VKM58::afcCorrectionValueValid(out.f0));
    QVERIFY(Kvaro::VKM58::afcCorrectionValueValid(out.fd0));
    for (double k : out.k)
        QVERIFY(Kvaro::VKM58::afcCorrectionValueValid(k));
}

// After hand-entered values went to the module, unticking "Задана вручную" shows the module's
// own values, not those greyed.
void tst_ConfigDialog::manualOffShowsModuleOwnValues()
{
    WindowRig rig;
    // The window's module gets ownCorrection from its slot, so its factory values are 12500 and K
    // of channel 3 = 0.22.
    QVERIFY2(rig.start({ownCorrection}), qPrintable(rig.errorString()));
    MainWindow *w = &rig.window();
    whenDialogOpens([](ConfigDialog *dlg) {
        child<QCheckBox>(dlg, "isManual")->setChecked(true);
        child<QDoubleSpinBox>(dlg, "f0")->setValue(15000);
        kBoxes(dlg).at(2)->setValue(0.75);
        child<QDialogButtonBox>(dlg, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    child<QPushButton>(w, "cfgButton")->click();
    // The first dialog's Ok writes the hand-entered f0 of 15000 into the module's correction.
    QCOMPARE(w->curDev()->afcCorrection().f0, 15000.0);

    // These are captured by reference because the lambda runs inside the second click, before the
    // checks below.
    double f0 = 0, k2 = 0;
    bool okEnabled = false;
    whenDialogOpens([&](ConfigDialog *dlg) {
        child<QCheckBox>(dlg, "isManual")->setChecked(false);
        f0 = child<QDoubleSpinBox>(dlg, "f0")->value();
        k2 = kBoxes(dlg).at(2)->value();
        okEnabled
            = child<QDialogButtonBox>(dlg, "buttonBox")->button(QDialogButtonBox::Ok)->isEnabled();
        child<QDialogButtonBox>(dlg, "buttonBox")->button(QDialogButtonBox::Cancel)->click();
    });
    child<QPushButton>(w, "cfgButton")->click();
    // 12500 and 0.22 are the slot's factory values, not the 15000 and 0.75 sent earlier.
    QCOMPARE(f0, 12500.0);
    QCOMPARE(k2, 0.22);
    QVERIFY(okEnabled);
    QVERIFY(m_boxes->boxes().isEmpty() && rig.boxes().boxes().isEmpty());
}

// "DI1 & DI2": a word holds 12 sampling instants of both inputs, so at divider 2 the module sends
// 4608000 / 12 = 384000 words a second; the dialog shows what the crate server counts.
void tst_ConfigDialog::bothInputsRateAsCounted()
{
    WindowRig rig;
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    MainWindow *w = &rig.window();
    // Index 1 is the cycle mode named in the comment; the signal set-up below depends on it.
    child<QComboBox>(w, "dacModeBox")->setCurrentIndex(1); // cycle
    // The input monitor asks the module for its input stream.
    child<QGroupBox>(w, "inputSigGroup")->setChecked(true);
    const MainWindow::ChUi &row = w->channelRows().at(0);
    row.en->setChecked(true);
    row.sigType->setCurrentIndex(row.sigType->findText("Sinus"));
    row.amp->setValue(1000);
    child<QPushButton>(w, "setSigButton")->click();
    QVERIFY(m_boxes->boxes().isEmpty() && rig.boxes().boxes().isEmpty());

    QString shown;
    whenDialogOpens([&shown](ConfigDialog *dlg) {
        child<QComboBox>(dlg, "comboBoxInMode")->setCurrentText("DI1 & DI2");
        child<QComboBox>(dlg, "comboBoxInDivider")->setCurrentText("2");
        shown = child<QLineEdit>(dlg, "wordInSpeed")->text();
        child<QDialogButtonBox>(dlg, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    child<QPushButton>(w, "cfgButton")->click();
    QCOMPARE(shown, QString::fromUtf8("384\u00a0000"));
    QVERIFY(child<QWidget>(w, "SignalLed")->property("checked").toBool());
    QCOMPARE(rig.rig().statusValue(1, "input.lines"), QStringLiteral("DI1+DI2"));

    // Words the server sent a second, over a second of its real time.
    const auto wordsSent = [&rig]() {
        bool ok = false;
        const qint64 n = rig.rig().statusValue(1, "input.words_sent").toLongLong(&ok);
        return ok ? n : -1;
    };
    const qint64 first = wordsSent();
    QElapsedTimer timer;
    timer.start();
    QTest::qWait(1000);
    const qint64 second = wordsSent();
    // The real elapsed time is used because qWait can run longer than 1000 ms, which would inflate
    // the rate.
    const double elapsedS = timer.nsecsElapsed() / 1e9;
    QVERIFY(first >= 0 && second > first);
    const double counted = (second - first) / elapsedS;
    // The shown text has U+00A0 group separators; a Russian locale parses "384 000" to 384000.
    const double shownRate = QLocale(QLocale::Russian, QLocale::Russia).toDouble(shown);
    // The counted rate must be within 5% of the shown one; for 384000 that is ±19200 words a
    // second.
    QVERIFY2(std::abs(counted - shownRate) < shownRate * 0.05,
             qPrintable(QStringLiteral("%1 words/s counted").arg(counted)));
    w->closeCurModule();
}

void tst_ConfigDialog::calibrationColumns_data()
{
    QTest::addColumn<QString>("slotKeys");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("range10");

    // Only modification 1 in these rows has the 1:10 range; the row count follows the channels
    // key, and with no channels key there are no rows.
    QTest::newRow("modification 1") << "modification = 1\nchannels = 8" << 8 << true;
    QTest::newRow("modification 2, 4 channels, one range")
        << "modification = 2\nchannels = 4" << 4 << false;
    QTest::newRow("modification 3, no channels") << "modification = 3" << 0 << false;
}

void tst_ConfigDialog::calibrationColumns()
{
    QFETCH(QString, slotKeys);
    QFETCH(int, rows);
    QFETCH(bool, range10);
    Vkm58Rig rig;
    QVERIFY2(rig.start({}, {slotKeys}), qPrintable(rig.errorString()));
    const QSharedPointer<Kvaro::VKM58> dev = rig.openModule(1);
    QVERIFY2(dev, qPrintable(rig.errorString()));

    ConfigDialog dlg(nullptr, AfcFltConfig(), InOutConfig(), dev.data());
    // isVisible is only true for a shown window, so the dialog is shown and exposed before
    // visibility is checked.
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.calibrRows().size(), rows);
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    // The 1:10 column titles show only for a module that has the range.
    QCOMPARE(child<QLabel>(&dlg, "label_21")->isVisible(), range10);
    QCOMPARE(child<QLabel>(&dlg, "label_22")->isVisible(), range10);
    for (int j = 0; j < rows; ++j) {
        const ConfigDialog::ChCalibrCoeffUi &row = dlg.calibrRows().at(j);
        const TVKM58_CALIBR calibr = dev->factoryCalibr(j);
        QCOMPARE(row.label->text(), QString::fromUtf8("Канал %1").arg(j + 1));
        QVERIFY(row.offset1->isReadOnly());
        // The offset is compared as a parsed float; the scales are compared as text, using 6
        // significant digits in Russian format.
        QCOMPARE(ru.toFloat(row.offset1->text()), calibr.offset1);
        QCOMPARE(row.scale1->text(), ru.toString(double(calibr.scale1), 'g', 6));
        QVERIFY(!row.offset1->text().isEmpty());
        QVERIFY(row.offset1->isVisible());
        QCOMPARE(row.offset10->isVisible(), range10);
        QCOMPARE(row.scale10->isVisible(), range10);
        // Without the range, the 1:10 offset stays empty as well as hidden.
        QCOMPARE(row.offset10->text().isEmpty(), !range10);
        if (range10)
            QCOMPARE(row.scale10->text(), ru.toString(double(calibr.scale10), 'g', 6));
    }
    Kvaro::Error err;
    dev->close(err);
}

void tst_ConfigDialog::cancelChangesNothing()
{
    WindowRig rig;
    QVERIFY2(rig.start({ownCorrection}), qPrintable(rig.errorString()));
    MainWindow *w = &rig.window();
    // Snapshots taken before the dialog opens; Cancel must leave all three as they were.
    const AfcFltConfig afcBefore = w->afcFltConfig();
    const InOutConfig ioBefore = w->inOutSettings();
    const TVKM58_AFC_CORRECTION corBefore = w->curDev()->afcCorrection();

    bool seen = false;
    whenDialogOpens([&seen](ConfigDialog *dlg) {
        seen = true;
        child<QCheckBox>(dlg, "isManual")->setChecked(true);
        child<QDoubleSpinBox>(dlg, "f0")->setValue(3000);
        child<QComboBox>(dlg, "comboBoxInMode")->setCurrentIndex(3);
        child<QSpinBox>(dlg, "spinBoxReadWords")->setValue(99);
        child<QDialogButtonBox>(dlg, "buttonBox")->button(QDialogButtonBox::Cancel)->click();
    });
    child<QPushButton>(w, "cfgButton")->click();
    // Shows that the dialog really opened; otherwise the checks below would pass without any edits
    // being made.
    QVERIFY(seen);
    QCOMPARE(w->afcFltConfig(), afcBefore);
    QCOMPARE(w->inOutSettings(), ioBefore);
    const TVKM58_AFC_CORRECTION cor = w->curDev()->afcCorrection();
    QCOMPARE(cor.enable, corBefore.enable);
    QCOMPARE(cor.f0, corBefore.f0);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(m_boxes->boxes().isEmpty() && rig.boxes().boxes().isEmpty());
}

void tst_ConfigDialog::manualOnOffKeepsModuleValues()
{
    WindowRig rig;
    QVERIFY2(rig.start({ownCorrection}), qPrintable(rig.errorString()));
    MainWindow *w = &rig.window();
    // Something else in the block beforehand, as a hand-entered set would leave it.
    const double k[VKM58_DAC_CH_MAX] = {1, 1, 1, 1, 1, 1, 1, 1};
    Kvaro::Error err;
    // Puts values into the module's correction block that are unlike the slot's own, including
    // enable = 1, so the reload after Ok can be seen.
    w->curDev()->setAfcCorrection(48000, 1, k, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(w->curDev()->afcCorrection().enable, quint8(1));

    whenDialogOpens([](ConfigDialog *dlg) {
        child<QCheckBox>(dlg, "isManual")->setChecked(true);
        // Manual is ticked and unticked before Ok, so the dialog ends on factory correction.
        child<QCheckBox>(dlg, "isManual")->setChecked(false);
        child<QDialogButtonBox>(dlg, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    child<QPushButton>(w, "cfgButton")->click();
    QVERIFY(!w->afcFltConfig().isManual);
    // The module's own values, reloaded from the module.
    const TVKM58_AFC_CORRECTION cor = w->curDev()->afcCorrection();
    // The slot's values: enable off, F0 12500, FД0 96000 and K of channel 4 = 0.23.
    QCOMPARE(cor.enable, quint8(0));
    QCOMPARE(cor.f0, 12500.0);
    QCOMPARE(cor.fd0, 96000.0);
    QCOMPARE(cor.k[3], 0.23);
    QVERIFY(m_boxes->boxes().isEmpty() && rig.boxes().boxes().isEmpty());
}

void tst_ConfigDialog::acceptedManualValuesReachModuleRecord()
{
    WindowRig rig;
    QVERIFY2(rig.start({ownCorrection}), qPrintable(rig.errorString()));
    MainWindow *w = &rig.window();

    whenDialogOpens([](ConfigDialog *dlg) {
        child<QCheckBox>(dlg, "isManual")->setChecked(true);
        child<QCheckBox>(dlg, "afcCorEn")->setChecked(true);
        child<QDoubleSpinBox>(dlg, "f0")->setValue(15000);
        child<QDoubleSpinBox>(dlg, "fd0")->setValue(48000);
        kBoxes(dlg).at(5)->setValue(0.75);
        child<QComboBox>(dlg, "comboBoxDataFormat")->setCurrentIndex(1);
        child<QDialogButtonBox>(dlg, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    child<QPushButton>(w, "cfgButton")->click();

    QVERIFY(w->afcFltConfig().isManual);
    QVERIFY(w->afcFltConfig().enabled);
    QCOMPARE(w->inOutSettings().outFormat, 1);
    const TVKM58_AFC_CORRECTION cor = w->curDev()->afcCorrection();
    QCOMPARE(cor.enable, quint8(1));
    QCOMPARE(cor.f0, 15000.0);
    QCOMPARE(cor.fd0, 48000.0);
    QCOMPARE(cor.k[5], 0.75);
    // The channels not edited carry the record's stored hand-entered values (the defaults here).
    QCOMPARE(cor.k[0], 0.16);

    // A module change puts the hand-entered values into the new module's record too.
    w->reset();
    QVERIFY(w->curDev());
    QCOMPARE(w->curDev()->afcCorrection().f0, 15000.0);
    QVERIFY(m_boxes->boxes().isEmpty() && rig.boxes().boxes().isEmpty());
}

namespace {
// Highest sample of a channel over the last three quarters of the recording. The maximum starts at
// 0, so only positive peaks count.
float peakOf(const WavRecording &rec, int ch)
{
    float m = 0;
    // The first frames hold the output stage's settling.
    for (qint64 i = rec.frames() / 4; i < rec.frames(); ++i)
        m = std::max(m, rec.sample(i, ch));
    return m;
}
} // namespace

// With the signal set, Ok sets it up again: a 20 kHz sine that the output stage rolls off
// (corner 62.5 kHz) plays at full amplitude once the hand-entered correction is switched on.
void tst_ConfigDialog::acceptWithSignalSetRepeatsSetUp()
{
    WindowRig rig;
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    MainWindow *w = &rig.window();
    child<QComboBox>(w, "dacModeBox")->setCurrentIndex(1); // cycle
    const MainWindow::ChUi &row = w->channelRows().at(0);
    row.en->setChecked(true);
    row.sigType->setCurrentIndex(row.sigType->findText("Sinus"));
    // The window's values are divided by 1000 on output: amplitude 1000 gives a peak of 1.0, and
    // offset 1234.567 gives 1.234567 below.
    row.amp->setValue(1000);
    row.freq->setValue(20000);
    child<QPushButton>(w, "setSigButton")->click();
    auto *led = child<QWidget>(w, "SignalLed");
    QVERIFY(led->property("checked").toBool());
    QTest::qWait(300);
    // The first recording path is read after 300 ms of playing. A different path after Ok shows
    // the set-up was repeated.
    const QString first = rig.rig().lastRecording(1);
    QVERIFY(!first.isEmpty());

    whenDialogOpens([](ConfigDialog *dlg) {
        child<QCheckBox>(dlg, "isManual")->setChecked(true);
        child<QCheckBox>(dlg, "afcCorEn")->setChecked(true);
        child<QDialogButtonBox>(dlg, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    child<QPushButton>(w, "cfgButton")->click();
    QVERIFY(led->property("checked").toBool());
    QTest::qWait(300);
    w->closeCurModule();
    const QString second = rig.rig().lastRecording(1);
    QVERIFY(second != first);

    WavRecording before, after;
    QVERIFY2(before.loadFinished(first), qPrintable(before.errorString()));
    QVERIFY2(after.loadFinished(second), qPrintable(after.errorString()));
    const float rolledOff = peakOf(before, 0);
    const float corrected = peakOf(after, 0);
    // Before correction the 20 kHz peak must stay below 0.98; after correction it must be within
    // 0.01 of 1.0.
    QVERIFY2(rolledOff < 0.98f && std::abs(corrected - 1.0f) < 0.01f,
             qPrintable(QStringLiteral("%1 %2").arg(rolledOff).arg(corrected)));
    QVERIFY(m_boxes->boxes().isEmpty() && rig.boxes().boxes().isEmpty());
}

namespace {
// The largest distance of a channel from `level` past the output's settling at the start.
double worstError(const WavRecording &rec, int ch, double level)
{
    double worst = 0;
    // Frames before 64 are skipped as settling; the result is the largest absolute deviation in
    // volts.
    for (qint64 i = 64; i < rec.frames(); ++i)
        worst = std::max(worst, std::abs(double(rec.sample(i, ch)) - level));
    return worst;
}
} // namespace

// A level between two 20-bit codes plays as the nearer 20-bit code; once "24 бита" is chosen in
// the dialog with the signal set, the repeated set-up plays it within one 24-bit code step.
void tst_ConfigDialog::outputFormatChosenInDialogPlays()
{
    WindowRig rig;
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    MainWindow *w = &rig.window();
    QCOMPARE(w->inOutSettings().outFormat, 0);
    child<QComboBox>(w, "dacModeBox")->setCurrentIndex(1); // cycle
    const MainWindow::ChUi &row = w->channelRows().at(0);
    row.en->setChecked(true);
    row.sigType->setCurrentIndex(row.sigType->findText("Constant"));
    // Index 0 is the 1:1 range, spanning ±10 V, which is the 20 V span the code steps below
    // divide.
    row.range->setCurrentIndex(0); // 1:1, ±10 V
    row.offs->setValue(1234.567);
    const double level = 1.234567;
    // Code steps over the 20 V span.
    const double step20 = 20.0 / (1 << 20);
    const double step24 = 20.0 / (1 << 24);

    auto *led = child<QWidget>(w, "SignalLed");
    child<QPushButton>(w, "setSigButton")->click();
    QVERIFY(led->property("checked").toBool());
    QTest::qWait(300);
    const QString first = rig.rig().lastRecording(1);
    QVERIFY(!first.isEmpty());

    whenDialogOpens([](ConfigDialog *dlg) {
        child<QComboBox>(dlg, "comboBoxDataFormat")->setCurrentIndex(1);
        child<QDialogButtonBox>(dlg, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    child<QPushButton>(w, "cfgButton")->click();
    QCOMPARE(w->inOutSettings().outFormat, 1);
    // The choice must reach the module's output configuration, not only the window's record.
    QVERIFY(w->moduleConfig().out().outDacDataFormat()
            == Kvaro::VKM58OutConfig::OutDataFormat::Fmt24);
    QVERIFY(led->property("checked").toBool());
    QTest::qWait(300);
    w->closeCurModule();
    const QString second = rig.rig().lastRecording(1);
    QVERIFY(second != first);

    WavRecording in20, in24;
    QVERIFY2(in20.loadFinished(first), qPrintable(in20.errorString()));
    QVERIFY2(in24.loadFinished(second), qPrintable(in24.errorString()));
    QVERIFY(in20.frames() > 64 && in24.frames() > 64);
    const double err20 = worstError(in20, 0, level);
    const double err24 = worstError(in24, 0, level);
    // The level lies far enough from the 20-bit codes for the two formats to differ.
    QVERIFY2(err20 > 4 * step24 && err20 <= step20,
             qPrintable(QStringLiteral("%1 V").arg(err20, 0, 'g', 6)));
    // At 24 bits the level must play within one 24-bit step, ≈ 1.19 µV.
    QVERIFY2(err24 <= step24, qPrintable(QStringLiteral("%1 V").arg(err24, 0, 'g', 6)));
    QVERIFY(m_boxes->boxes().isEmpty() && rig.boxes().boxes().isEmpty());
}

// Builds the QApplication that the widgets need and runs the private slots in declaration order,
// with init and cleanup around each case.
QTEST_MAIN(tst_ConfigDialog)
#include "tst_configdialog.moc"
