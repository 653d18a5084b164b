/*
 * Checks MainWindow's built form: the names, classes, start values and limits of its widgets,
 * where each group sits in the central grid, the order of items in each layout, the title, font
 * and icon, the geometry read from the MainWindow group of the settings file, and the two lines
 * logged at start. Each data function holds the expected values as rows, and its test slot checks
 * each row against a freshly built window. init deletes the settings file, so each window starts
 * as on a first run unless the test writes a file itself.
 */
#include "app/MainWindow.h"
#include "app/ProgramIdentity.h"
#include "tests/support/TestSettings.h"

#include "kvaro/log/Log.h"
#include "widgets/QLedIndicator.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Every test runs with the settings files in a temporary directory, never the user's own.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void formProperties_data();
    void formProperties();
    void centralGrid_data();
    void centralGrid();
    void layoutContents_data();
    void layoutContents();
    void windowFrame();
    void geometry_data();
    void geometry();
    void startupLog();

private:
    QString settingsFile() const;
    QTemporaryDir m_settingsDir;
};

void tst_MainWindow::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    useTemporarySettings(m_settingsDir.path());
    setProgramIdentity();
    // The resource file must be registered here because windowFrame loads ":/icons/vkm58.png" and
    // the window's icon from it.
    Q_INIT_RESOURCE(vkm58pulsar);
}

void tst_MainWindow::init()
{
    // Removing the file before each test keeps geometry or values saved by an earlier window out
    // of the next one.
    QFile::remove(settingsFile());
}

void tst_MainWindow::cleanupTestCase()
{
    QFile::remove(settingsFile());
}

QString tst_MainWindow::settingsFile() const
{
    // startupLog compares the settings path that the window logs with this path.
    return m_settingsDir.path() + QStringLiteral("/Velmar/VKM58Pulsar.ini");
}

// A property of the widget, or of its font for the names "font.pointSize" and "font.family".
static QVariant widgetValue(QObject *object, const QByteArray &property)
{
    // Dotted names are not real properties, so the two font names are read from the widget's font.
    // Any other name goes to QObject::property, which gives an invalid QVariant for an unknown
    // name, and formProperties fails on that.
    if (auto *widget = qobject_cast<QWidget *>(object)) {
        if (property == "font.pointSize")
            return widget->font().pointSize();
        if (property == "font.family")
            return widget->font().family();
    }
    return object->property(property.constData());
}

void tst_MainWindow::formProperties_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("expected");

    // Row names follow the pattern "%s.%s", for example "dacFreqManual.maximum", so a failing row
    // names both the widget and the property.
    const auto row = [](const char *name, const char *cls, const char *prop, const QVariant &v) {
        QTest::addRow("%s.%s", name, prop)
            << QString::fromLatin1(name) << QByteArray(cls) << QByteArray(prop) << v;
    };
    // The expected texts are Cyrillic and are written as UTF-8 literals, so they are decoded with
    // fromUtf8.
    const auto text = [](const char *utf8) {
        return QVariant(QString::fromUtf8(utf8));
    };

    // What the program and its tests rely on: the names and kinds of the widgets they reach, the
    // defaults of a first start, the limits of the boxes and the keys; the form's look (fonts,
    // sizes, the labels' texts) is the form's own.
    row("resetButton", "QPushButton", "text", text("Сброс"));
    row("cfgButton", "QPushButton", "text", text("Настройки"));
    // Filled by the module selection.
    row("vkm58_crate", "QComboBox", "count", 0);
    row("vkm58_slot", "QComboBox", "count", 0);
    // The module's information is shown, not edited.
    for (const char *name : {"vkm58_serial", "vkm58_modification", "vkm58_verFPGA", "vkm58_verPLD"})
        row(name, "QLineEdit", "readOnly", true);

    // The three boxes are filled by the channel panel; echo control is on at a first start.
    row("dacFreqStd", "QComboBox", "count", 3);
    row("dacFreqManual", "QDoubleSpinBox", "minimum", 36000.0);
    row("dacFreqManual", "QDoubleSpinBox", "maximum", 192000.0);
    row("dacFreqManual", "QDoubleSpinBox", "value", 192000.0);
    row("dacFreqManualEn", "QCheckBox", "checked", false);
    row("dacModeBox", "QComboBox", "count", 2);
    row("dacModeBox", "QComboBox", "currentText", text("Потоковый"));
    row("syncStartMode", "QComboBox", "count", 3);
    row("slaveSyncSrc", "QComboBox", "count", 2);
    row("cycleInfo", "QLabel", "text", text("Всего отсчетов в цикле: ? (переход ? → ?)"));
    row("echoEn", "QCheckBox", "checked", true);
    row("echoBufSigTime", "QSpinBox", "minimum", 25);
    row("echoBufSigTime", "QSpinBox", "maximum", 10000);
    row("echoBufSigTime", "QSpinBox", "value", 1000);

    row("inputSigGroup", "QGroupBox", "checkable", true);
    row("inputSig", "QPlainTextEdit", "readOnly", true);

    row("digSigGroup", "QGroupBox", "checkable", true);
    row("digSigGroup", "QGroupBox", "checked", false);
    row("digSinglePulseCheck", "QCheckBox", "checked", false);
    for (const char *name : {"digPeriod", "digDelay", "digPulseTime"}) {
        row(name, "QDoubleSpinBox", "decimals", 4);
        row(name, "QDoubleSpinBox", "maximum", 10416700.0);
        row(name, "QDoubleSpinBox", "singleStep", 5.20833);
    }
    row("digDelay", "QDoubleSpinBox", "minimum", 0.0);
    row("digDelay", "QDoubleSpinBox", "value", 0.0);
    row("digPeriod", "QDoubleSpinBox", "minimum", 1.0);
    row("digPeriod", "QDoubleSpinBox", "value", 10.4167);
    row("digPulseTime", "QDoubleSpinBox", "minimum", 1.0);
    row("digPulseTime", "QDoubleSpinBox", "value", 5.2083);

    // The LED shows; the user does not switch it.
    row("SignalLed", "QLedIndicator", "enabled", false);
    row("SignalLed", "QLedIndicator", "checked", false);
    row("setSigButton", "QPushButton", "text", text("Установить сигнал"));
    row("actionSetSignal", "QAction", "shortcut", QKeySequence(Qt::Key_Return));
    row("stopButton", "QPushButton", "text", text("Стоп"));
    row("actionStop", "QAction", "shortcut", QKeySequence(Qt::Key_Escape));
}

void tst_MainWindow::formProperties()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, className);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, expected);

    MainWindow window;
    QObject *object = window.findChild<QObject *>(name);
    QVERIFY2(object, qPrintable(name));
    // The class name must match exactly, so a subclass of the expected class fails its row.
    QCOMPARE(QByteArray(object->metaObject()->className()), className);

    const QVariant actual = widgetValue(object, property);
    QVERIFY2(actual.isValid(), property.constData());
    // Doubles are compared fuzzily because spin boxes round to their decimals, as with 10.4167.
    // Key sequences are converted to QKeySequence on both sides before they are compared.
    if (expected.userType() == QMetaType::Double)
        QVERIFY2(qFuzzyCompare(actual.toDouble(), expected.toDouble()),
                 qPrintable(actual.toString()));
    else if (expected.userType() == QMetaType::QKeySequence)
        QCOMPARE(actual.value<QKeySequence>(), expected.value<QKeySequence>());
    else
        QCOMPARE(actual, expected);
}

void tst_MainWindow::centralGrid_data()
{
    QTest::addColumn<QString>("name"); // a widget or a layout in "gridLayout_5"
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("rowSpan");
    QTest::addColumn<int>("columnSpan");

    // Columns: the object name, then row, column, row span and column span in gridLayout_5.
    QTest::newRow("top row") << "horizontalLayout_2" << 0 << 0 << 1 << 3;
    QTest::newRow("general settings") << "genSetGroup" << 1 << 0 << 1 << 2;
    QTest::newRow("channels") << "AnalogSigGroup" << 2 << 0 << 1 << 2;
    QTest::newRow("input data") << "inputSigGroup" << 3 << 1 << 1 << 1;
    QTest::newRow("digital outputs") << "digSigGroup" << 3 << 0 << 1 << 1;
    QTest::newRow("set signal row") << "horizontalLayout" << 5 << 0 << 1 << 2;
}

void tst_MainWindow::centralGrid()
{
    QFETCH(QString, name);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, rowSpan);
    QFETCH(int, columnSpan);

    MainWindow window;
    auto *grid = window.findChild<QGridLayout *>(QStringLiteral("gridLayout_5"));
    QVERIFY(grid);
    // The form scrolls inside the window.
    auto *scroll = qobject_cast<QScrollArea *>(window.centralWidget());
    QVERIFY(scroll);
    QCOMPARE(scroll->widget()->objectName(), QStringLiteral("centralwidget"));
    // The grid being searched must be the layout of the scrolled widget, not of some other widget.
    QCOMPARE(scroll->widget()->layout(), grid);

    int index = -1;
    // Grid items are widgets or nested layouts, and both are matched by object name. A spacer has
    // neither, so the null check skips it. If a name repeats, the last match wins.
    for (int i = 0; i < grid->count(); ++i) {
        QLayoutItem *item = grid->itemAt(i);
        const QObject *object = item->widget() ? static_cast<QObject *>(item->widget())
                                               : static_cast<QObject *>(item->layout());
        if (object && object->objectName() == name)
            index = i;
    }
    QVERIFY2(index >= 0, qPrintable(name));
    int r = -1, c = -1, rs = -1, cs = -1;
    // getItemPosition takes the item's index in the layout, which is why the loop above looks for
    // that index.
    grid->getItemPosition(index, &r, &c, &rs, &cs);
    // Packing the four numbers into lists makes one failure report all of them.
    QCOMPARE(QList<int>({r, c, rs, cs}), QList<int>({row, column, rowSpan, columnSpan}));
}

void tst_MainWindow::layoutContents_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("parent");    // the widget the layout belongs to, or its outer layout
    QTest::addColumn<QStringList>("items"); // in order; "-" is a spacer
    QTest::addColumn<int>("gridColumns");   // for a grid whose items fill its rows in turn; else -1

    QTest::newRow("buttons and module")
        << "horizontalLayout_2"
        << "gridLayout_5" << QStringList{"verticalLayout_3", "moduleGroup"} << -1;
    QTest::newRow("buttons") << "verticalLayout_3"
                             << "horizontalLayout_2" << QStringList{"resetButton", "cfgButton"}
                             << -1;
    // Six columns: the twelve items fill two rows, so item 6, "label_11", must sit at row 1,
    // column 0.
    QTest::newRow("module") << "gridLayout_2"
                            << "moduleGroup" << QStringList{"crateLabel", "vkm58_crate",
                                                            "label_8",    "vkm58_slot",
                                                            "label_9",    "vkm58_serial",
                                                            "label_11",   "vkm58_modification",
                                                            "label_12",   "vkm58_verFPGA",
                                                            "label_10",   "vkm58_verPLD"}
                            << 6;
    QTest::newRow("general settings") << "gridLayout"
                                      << "genSetGroup" << QStringList{"widget", "widget_2"} << -1;
    QTest::newRow("rate and mode")
        << "horizontalLayout_4"
        << "widget" << QStringList{"label_13", "dacFreqStd", "dacFreqManual", "dacFreqManualEn",
                                   "-",        "label_16",   "dacModeBox"}
        << -1;
    QTest::newRow("start and echo")
        << "horizontalLayout_5"
        << "widget_2"
        << QStringList{"syncStartModeLbl", "syncStartMode", "slaveSyncSrcLbl", "slaveSyncSrc", "-",
                       "cycleInfo",        "echoEn",        "echoBufSigTime"}
        << -1;
    // Four columns: the seventh item, digSinglePulseCheck (index 6), must sit at row 1, column 2.
    QTest::newRow("digital outputs")
        << "gridLayout_3"
        << "digSigGroup"
        << QStringList{"label_14", "digPeriod",    "label_18",           "digDelay",
                       "label_15", "digPulseTime", "digSinglePulseCheck"}
        << 4;
    QTest::newRow("set signal") << "horizontalLayout"
                                << "gridLayout_5"
                                << QStringList{"SignalLed",    "-",         "label_6", "-",
                                               "setSigButton", "stopButton"}
                                << -1;
}

void tst_MainWindow::layoutContents()
{
    QFETCH(QString, layout);
    QFETCH(QString, parent);
    QFETCH(QStringList, items);
    QFETCH(int, gridColumns);

    MainWindow window;
    auto *box = window.findChild<QLayout *>(layout);
    QVERIFY2(box, qPrintable(layout));
    // A widget's own layout has the widget as parent, a nested one its outer layout.
    QVERIFY(box->parent());
    QCOMPARE(box->parent()->objectName(), parent);

    QStringList actual;
    for (int i = 0; i < box->count(); ++i) {
        QLayoutItem *item = box->itemAt(i);
        // Items with neither a widget nor a layout are spacers and are listed as "-", as in the
        // data rows.
        if (item->widget())
            actual << item->widget()->objectName();
        else if (item->layout())
            actual << item->layout()->objectName();
        else
            actual << QStringLiteral("-");
        // Only rows with gridColumns above 0 reach the cast, and those rows name grid layouts.
        // Item i must sit at row i / gridColumns, column i % gridColumns.
        if (gridColumns > 0) {
            int r = -1, c = -1, rs = -1, cs = -1;
            static_cast<QGridLayout *>(box)->getItemPosition(i, &r, &c, &rs, &cs);
            QCOMPARE(QList<int>({r, c}), QList<int>({i / gridColumns, i % gridColumns}));
        }
    }
    QCOMPARE(actual, items);
}

void tst_MainWindow::windowFrame()
{
    MainWindow window;
    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window.windowTitle(), QStringLiteral("VKM58Pulsar - 1.7.8"));
    QCOMPARE(window.font().pointSize(), 12);
    QVERIFY(!window.windowIcon().isNull());
    // The icon resource is only found because initTestCase registered the resource file.
    QVERIFY(!QIcon(QStringLiteral(":/icons/vkm58.png")).pixmap(32).isNull());

    auto *channels = window.findChild<QGridLayout *>(QStringLiteral("ChannelSetLayout"));
    QVERIFY(channels);
    QCOMPARE(channels->horizontalSpacing(), 10);
    QCOMPARE(channels->parentWidget()->objectName(), QStringLiteral("AnalogSigGroup"));

    auto *led = window.findChild<QLedIndicator *>(QStringLiteral("SignalLed"));
    QVERIFY(led);
    QVERIFY(led->isCheckable());

    auto *modes = window.findChild<QComboBox *>(QStringLiteral("dacModeBox"));
    QCOMPARE(modes->itemText(0), QString::fromUtf8("Потоковый"));
    QCOMPARE(modes->itemText(1), QString::fromUtf8("Циклический"));

    // Return anywhere in the window triggers "set signal".
    auto *action = window.findChild<QAction *>(QStringLiteral("actionSetSignal"));
    // The action belongs to the window itself, not to a button or a menu, so its Return shortcut
    // works anywhere in the window.
    QVERIFY(window.actions().contains(action));
}

void tst_MainWindow::geometry_data()
{
    QTest::addColumn<QByteArray>("ini"); // group "MainWindow" of the settings file; empty: none
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("warnings");

    // No size (QSize()): the window takes the screen's free area, less room for the frame a
    // window manager adds.
    QTest::newRow("no settings file") << QByteArray() << QSize() << QPoint(0, 0) << 0;
    QTest::newRow("group without keys")
        << QByteArray("[MainWindow]\n") << QSize() << QPoint(0, 0) << 0;
    // The offscreen test screen is 800 x 600: larger sizes and places beyond it are fitted.
    QTest::newRow("saved geometry")
        << QByteArray("[MainWindow]\nsize=@Size(700 500)\npos=@Point(20 30)\n") << QSize(700, 500)
        << QPoint(20, 30) << 0;
    // A size of 1900 x 1000 does not fit the 800 x 600 screen. It is cut to 800 x 600, the window
    // moves to 0,0, and one warning is logged.
    QTest::newRow("larger than the screen")
        << QByteArray("[MainWindow]\nsize=@Size(1900 1000)\npos=@Point(5 6)\n") << QSize(800, 600)
        << QPoint(0, 0) << 1;
    QTest::newRow("huge size") << QByteArray("[MainWindow]\nsize=@Size(100000 100000)\n")
                               << QSize(800, 600) << QPoint(0, 0) << 1;
    // To fit a 700 x 500 window, x is pulled back to 0 and y to 600 - 500 = 100.
    QTest::newRow("place off the screen")
        << QByteArray("[MainWindow]\nsize=@Size(700 500)\npos=@Point(-5000 99999)\n")
        << QSize(700, 500) << QPoint(0, 100) << 1;
    // 300 + 700 passes the 800-pixel edge, so x moves to 800 - 700 = 100 while y stays 20.
    QTest::newRow("place partly off the screen")
        << QByteArray("[MainWindow]\nsize=@Size(700 500)\npos=@Point(300 20)\n") << QSize(700, 500)
        << QPoint(100, 20) << 1;
    // Each of the three bad keys logs its own warning, and the window falls back to the default
    // size.
    QTest::newRow("malformed values")
        << QByteArray("[MainWindow]\nsize=big\npos=left\nstate=garbage\n") << QSize()
        << QPoint(0, 0) << 3;
    // A zero size counts as unusable: one warning, and the default size.
    QTest::newRow("empty size") << QByteArray("[MainWindow]\nsize=@Size(0 0)\n") << QSize()
                                << QPoint(0, 0) << 1;
}

void tst_MainWindow::geometry()
{
    QFETCH(QByteArray, ini);
    QFETCH(QSize, size);
    QFETCH(QPoint, pos);
    QFETCH(int, warnings);

    if (!ini.isEmpty()) {
        // The settings file lies in a subdirectory of the temporary directory, which has to exist
        // before the file is written.
        QVERIFY(QDir().mkpath(QFileInfo(settingsFile()).path()));
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
    }

    // The spy is attached before the window is built, so it records the messages logged during
    // construction. Each message arrives as a QSharedPointer<Kvaro::LogMessage> in the first
    // argument.
    QSignalSpy spy(&Kvaro::Log::instance(), &Kvaro::Log::message);
    MainWindow window;
    int seen = 0;
    for (const auto &args : spy) {
        const auto msg = args.at(0).value<QSharedPointer<Kvaro::LogMessage>>();
        if (msg->level().number() == Kvaro::LogLevel::Warning)
            ++seen;
    }
    QCOMPARE(seen, warnings);

    // The geometry asked for from the settings (or the defaults), before layouts take part.
    if (!size.isValid()) {
        // The default size must fit the available area and cover at least nine tenths of each
        // side. With an 800 x 600 area, widths 720 to 800 and heights 540 to 600 pass.
        const QSize area = QGuiApplication::primaryScreen()->availableSize();
        size = window.size();
        QVERIFY2(size.width() <= area.width() && size.height() <= area.height()
                     && size.width() * 10 >= area.width() * 9
                     && size.height() * 10 >= area.height() * 9,
                 qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
    }
    QCOMPARE(window.size(), size);
    QCOMPARE(window.pos(), pos);

    // Shown, the window keeps that geometry and grows only where the complete form needs more
    // room than asked for; no widget is cut off.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // expandedTo takes the larger value of each side. If asked for 700 wide while the form needs
    // 750, the width becomes 750, and the height stays as asked if it is enough.
    QCOMPARE(window.size(), size.expandedTo(window.minimumSizeHint()));
    QCOMPARE(window.pos(), pos);

    // The window only reads its group: a file that was absent stays absent.
    if (ini.isEmpty())
        QVERIFY(!QFile::exists(settingsFile()));
}

void tst_MainWindow::startupLog()
{
    QSignalSpy spy(&Kvaro::Log::instance(), &Kvaro::Log::message);
    MainWindow window;

    QList<QSharedPointer<Kvaro::LogMessage>> records;
    for (const auto &args : spy)
        records.append(args.at(0).value<QSharedPointer<Kvaro::LogMessage>>());
    // Exactly two messages are logged while the window is built, counted before any filter.
    QCOMPARE(records.size(), 2);

    // The settings-file line is logged at Detail level and the start line at Info. The path must
    // be this test's temporary file, and the first record must carry a success error value.
    QCOMPARE(records[0]->level().number(), Kvaro::LogLevel::Detail);
    QCOMPARE(records[0]->text(), QString::fromUtf8("Файл настроек ") + settingsFile());
    QVERIFY(records[0]->err().isSuccess());
    QCOMPARE(records[1]->level().number(), Kvaro::LogLevel::Info);
    QCOMPARE(records[1]->text(), QString::fromUtf8("Приложение запущено"));
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
