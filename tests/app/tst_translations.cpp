#include "app/AfcFltConfig.h"
#include "app/ChannelPanel.h"
#include "app/ConfigDialog.h"
#include "app/InOutConfig.h"
#include "app/MainWindow.h"
#include "app/PreviewDock.h"
#include "app/ProgramIdentity.h"
#include "app/RunStatusLine.h"
#include "tests/support/TestSettings.h"
#include "tests/vkm58/Vkm58Rig.h"

#include "kvaro/log/Log.h"
#include "kvaro/log/LogModel.h"
#include "kvaro/log/LogPanel.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/vkm/VKMApiError.h"
#include "kvaro/vkm58/VKM58.h"
#include "kvaro/vkm58/VKM58ApiError.h"
#include "platform/vkm58api/vkm58api.h"
#include "platform/vkmapi/vkmapi.h"
#include "widgets/QtTranslationSwitch.h"

#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

struct TsMessage
{
    QString context;
    QString source;
    QString translation;
    QString type; // "unfinished", "obsolete", "vanished" or empty
};

QList<TsMessage> readTs(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    QList<TsMessage> list;
    QXmlStreamReader xml(&file);
    QString context;
    TsMessage msg;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            msg = TsMessage{context, {}, {}, {}};
        } else if (xml.name() == QLatin1String("source")) {
            msg.source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            msg.type = xml.attributes().value(QLatin1String("type")).toString();
            msg.translation = xml.readElementText();
            list.append(msg);
        }
    }
    if (xml.hasError())
        *error = xml.errorString();
    return list;
}

QStringList placeholders(const QString &text)
{
    QStringList list;
    QRegularExpressionMatchIterator it = QRegularExpression("%\\d").globalMatch(text);
    while (it.hasNext())
        list << it.next().captured();
    list.sort();
    return list;
}

} // namespace

// The Russian translation: the sources are complete, and the program shows library texts in
// Russian. The translations are deployed beside this test as beside the program; the settings
// file lives in a temporary directory.
class tst_Translations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void tsComplete_data();
    void tsComplete();
    void tsCoversLibraryTexts();
    void windowLoadsRussian();
    void numbersFollowTheLanguage_data();
    void numbersFollowTheLanguage();
    void libraryErrorInRussian();
    void apiErrorsInRussian_data();
    void apiErrorsInRussian();

private:
    QTemporaryDir m_settingsDir;
};

void tst_Translations::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    useTemporarySettings(m_settingsDir.path());
    setProgramIdentity();
    Q_INIT_RESOURCE(vkm58pulsar);
}

void tst_Translations::tsComplete_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("kvaro") << "kvaro_ru.ts";
    QTest::newRow("qttranslationswitch") << "qttranslationswitch_ru.ts";
}

// Every entry is finished, non-empty, keeps the placeholders of its source, and is Cyrillic
// unless the source is a name or a key that stays as it is.
void tst_Translations::tsComplete()
{
    QFETCH(QString, file);
    QString error;
    const QList<TsMessage> msgs
        = readTs(QStringLiteral(PULSAR_SOURCE_DIR "/translations/") + file, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!msgs.isEmpty());
    const QStringList kept{"USB", "PCI", "PCI-Express", "Ethernet", "Ctrl+D", "English"};
    for (const TsMessage &m : msgs) {
        const QString where = m.context + " / " + m.source;
        QVERIFY2(m.type.isEmpty(), qPrintable(where + ": " + m.type));
        QVERIFY2(!m.translation.trimmed().isEmpty(), qPrintable(where));
        QCOMPARE(placeholders(m.translation), placeholders(m.source));
        if (!kept.contains(m.source))
            QVERIFY2(m.translation.contains(QRegularExpression("[А-Яа-яЁё]")), qPrintable(where));
    }
}

// The library's texts as the translation tool finds them in the code today: each one has its
// entry in kvaro_ru.ts, so a new text cannot reach the user untranslated.
void tst_Translations::tsCoversLibraryTexts()
{
    QTemporaryDir dir;
    const QString scanned = dir.filePath("scan.ts");
    QProcess lupdate;
    lupdate.setWorkingDirectory(QStringLiteral(PULSAR_SOURCE_DIR));
    lupdate.start(QStringLiteral(PULSAR_LUPDATE),
                  {"-I", ".", "-no-obsolete", "-locations", "none", "kvaro", "-ts", scanned});
    QVERIFY(lupdate.waitForFinished(60000));
    QCOMPARE(lupdate.exitCode(), 0);

    QString error;
    const QList<TsMessage> found = readTs(scanned, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QList<TsMessage> have
        = readTs(QStringLiteral(PULSAR_SOURCE_DIR "/translations/kvaro_ru.ts"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QSet<QString> keys;
    for (const TsMessage &m : have)
        keys.insert(m.context + '\n' + m.source);
    QVERIFY(found.size() > 80);
    for (const TsMessage &m : found)
        QVERIFY2(keys.contains(m.context + '\n' + m.source),
                 qPrintable(m.context + " / " + m.source + " has no Russian translation"));
}

void tst_Translations::windowLoadsRussian()
{
    MainWindow window;
    QCoreApplication::processEvents();

    // The library's, the switch's and Qt's own catalogues.
    QCOMPARE(Kvaro::Log::instance().level(Kvaro::LogLevel::Error).name(),
             QString::fromUtf8("Ошибки"));
    QCOMPARE(QCoreApplication::translate("QtTranslationSwitch", "Russian"),
             QString::fromUtf8("Русский"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("Отмена"));

    // The log dock retranslates itself on the language change.
    auto *panel = window.findChild<Kvaro::LogPanel *>("KvaroLogPanel");
    QVERIFY(panel);
    QTRY_COMPARE(panel->windowTitle(), QString::fromUtf8("Журнал"));
    const QList<QAction *> acts = panel->contextMenu()->actions();
    QCOMPARE(acts.at(2)->text(), QString::fromUtf8("Очистить"));
    QCOMPARE(acts.at(3)->menu()->actions().at(1)->text(), QString::fromUtf8("Ошибки"));
    QCOMPARE(panel->model()->headerData(2, Qt::Horizontal).toString(), QString::fromUtf8("Текст"));
    // The start-up lines carry Russian level names too.
    QCOMPARE(panel->model()->index(0, 1).data().toString(), QString::fromUtf8("Подробности"));

    // Numbers as Russian writes them, whatever the system's locale (the tests run with C or
    // English ones): in the panel's boxes and in the texts the program formats.
    QCOMPARE(window.channelRows().at(0).freq->text(), QString::fromUtf8("19\u00a0200,00 Гц"));
    QCOMPARE(QStringLiteral("%L1").arg(19200.5, 0, 'f', 2), QString::fromUtf8("19\u00a0200,50"));
}

void tst_Translations::numbersFollowTheLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("status");  // the status line of a stream run
    QTest::addColumn<QString>("preview"); // the preview's head line
    QTest::addColumn<QString>("trace");   // and its line of a channel
    QTest::addColumn<QString>("rate");    // the manual rate box
    QTest::addColumn<QString>("cycle");   // "cycleInfo"
    QTest::addColumn<QString>("wordOut"); // the configuration dialog's output rate

    QTest::newRow("Russian") << "ru"
                             << QString::fromUtf8(
                                    "Генерация: 192\u00a0000,00 Гц, поток, буфер "
                                    "модуля: 4\u00a0096 слов, опустошений: 1\u00a0234")
                             << QString::fromUtf8("Частота ЦАП: 192\u00a0000,00 Гц")
                             << QString::fromUtf8("задано 1\u00a0000,5000 Гц")
                             << QString::fromUtf8("192\u00a0000,00 Гц")
                             << QString::fromUtf8("Всего отсчетов в цикле: 9\u00a0600 (переход "
                                                  "9\u00a0599 → 0)")
                             << QString::fromUtf8("1\u00a0152\u00a0000");
    QTest::newRow("English") << "en"
                             << QString::fromUtf8("Генерация: 192,000.00 Гц, поток, буфер модуля: "
                                                  "4,096 слов, опустошений: 1,234")
                             << QString::fromUtf8("Частота ЦАП: 192,000.00 Гц")
                             << QString::fromUtf8("задано 1,000.5000 Гц")
                             << QString::fromUtf8("192,000.00 Гц")
                             << QString::fromUtf8(
                                    "Всего отсчетов в цикле: 9,600 (переход 9,599 → 0)")
                             << QString::fromUtf8("1,152,000");
}

// Every number the window writes follows the interface's language, whatever the system's
// locale (here an English one, as a user's may be): switched while the window is open, the
// boxes, the status line, the preview, the cycle length and the dialog's rates all change.
void tst_Translations::numbersFollowTheLanguage()
{
    QFETCH(QString, language);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); // the system's
    MainWindow window;
    window.show();
    auto *dock = window.findChild<PreviewDock *>(QStringLiteral("previewDock"));
    QVERIFY(dock);
    SignalPreview::Request req;
    req.genFreqHz = 192000;
    req.frames = 100;
    req.joinFrames = 10;
    req.dac.append(
        {0,
         QSharedPointer<Kvaro::SignalConfig>(new Kvaro::AnalogSignalSinConfig(1.0, 0, 1000.5, 0)),
         false, nullptr});
    dock->showResult(SignalPreview::compute(req));

    QtTranslationSwitch::instance()->setLanguage(language);

    RunStatus st;
    st.running = st.stream = st.moduleKnown = true;
    st.genFreqHz = 192000;
    st.fifoFill = 4096;
    st.underflows = 1234;
    QTEST(RunStatusLine::statusText(st), "status");
    QFETCH(QString, preview);
    QFETCH(QString, trace);
    QVERIFY2(dock->infoText().startsWith(preview) && dock->infoText().contains(trace),
             qPrintable(dock->infoText()));
    // The dock's text was drawn again in the new language.
    const QString shown = window.findChild<QLabel *>(QStringLiteral("previewInfo"))->text();
    QVERIFY2(shown.contains(preview) && shown.contains(trace), qPrintable(shown));
    QTEST(window.findChild<QDoubleSpinBox *>(QStringLiteral("dacFreqManual"))->text(), "rate");
    QTEST(ChannelPanel::cycleInfoText(2, 4800), "cycle");
    InOutConfig io;
    io.outFreq = 192000;
    io.outChCnt = 3;
    io.outFormat = 1;
    ConfigDialog dialog(&window, AfcFltConfig(), io, nullptr);
    QTEST(dialog.findChild<QLineEdit *>(QStringLiteral("wordOutSpeed"))->text(), "wordOut");

    QtTranslationSwitch::instance()->setLanguage(QStringLiteral("ru"));
}

// A crate server that refuses opens: the module's open error reaches the log view in Russian.
void tst_Translations::libraryErrorInRussian()
{
    MainWindow window;
    auto *panel = window.findChild<Kvaro::LogPanel *>("KvaroLogPanel");
    QVERIFY(panel);
    panel->model()->clear();

    Vkm58Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    QVERIFY(rig.ctl({"refuse", "on"}).contains("refused"));
    QVERIFY(!rig.openModule(1));

    const Kvaro::LogModel *model = panel->model();
    int row = -1;
    for (int r = 0; r < model->rowCount(); ++r) {
        if (model->index(r, 2).data().toString().contains(QString::fromUtf8("Ошибка открытия")))
            row = r;
    }
    QVERIFY2(row >= 0, "no open error in the log view");
    QVERIFY2(model->index(row, 1).data().toString().startsWith(QString::fromUtf8("Ошибки (")),
             qPrintable(model->index(row, 1).data().toString()));
    QVERIFY(model->index(row, 2).data().toString().contains(
        QString::fromUtf8("Ошибка открытия устройства: ")));
    rig.ctl({"refuse", "off"});
}

void tst_Translations::apiErrorsInRussian_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("crateApi");
    // Every status either API has a text for: a code added to an API without a Russian text in
    // the library fails here.
    const QString unknown = QString::fromLatin1(VKM_GetErrorString(-1099999));
    for (int code = -1000; code >= -1099; --code) {
        if (QString::fromLatin1(VKM_GetErrorString(code)) != unknown)
            QTest::addRow("crate API %d", code) << code << true;
    }
    const QString unknownModule = QString::fromLatin1(VKM58_GetErrorString(-1099999));
    for (int code = -1; code >= -11000; --code) {
        if (code <= -1000 && code >= -1099)
            continue;
        if (QString::fromLatin1(VKM58_GetErrorString(code)) != unknownModule)
            QTest::addRow("module API %d", code) << code << false;
    }
}

// The statuses of the crate and module APIs reach the window in Russian, by their codes,
// through the translation file as it is built and deployed beside the program.
void tst_Translations::apiErrorsInRussian()
{
    QFETCH(int, code);
    QFETCH(bool, crateApi);
    QTranslator kvaro;
    QVERIFY(kvaro.load(QStringLiteral("kvaro_ru"),
                       QCoreApplication::applicationDirPath() + QStringLiteral("/translations")));
    QCoreApplication::installTranslator(&kvaro);
    const QString text
        = crateApi ? Kvaro::VKMApiError::text(code) : Kvaro::VKM58ApiError::text(code);
    QCoreApplication::removeTranslator(&kvaro);
    const QString english
        = QString::fromLatin1(crateApi ? VKM_GetErrorString(code) : VKM58_GetErrorString(code));
    QVERIFY2(text.contains(QRegularExpression("[А-Яа-яЁё]")), qPrintable(text));
    QVERIFY2(text != english, qPrintable(text));
    // Crate API statuses passed on by the module API read the same.
    if (crateApi)
        QCOMPARE(Kvaro::VKM58ApiError::text(code), Kvaro::VKMApiError::text(code));
}

QTEST_MAIN(tst_Translations)
#include "tst_translations.moc"
