/*
 * Tests the translation switch through its single instance: its three checkable actions, how init
 * and addTranslationFile register files, and changing the language both by setLanguage and by
 * triggering actions. The cases pass state on to each other. initRegistersDefaults registers the
 * kvaro file that switchesLanguage later reads its Russian text from. switchesLanguage ends on
 * Russian, which currentLanguageActionChangesNothing expects as its starting language.
 */
#include "widgets/QtTranslationSwitch.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <QtTest>

// Counts the language changes the application announces.
class LanguageChangeCounter : public QObject
{
public:
    // Incremented once for each LanguageChange event that reaches the application object.
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == qApp && event->type() == QEvent::LanguageChange)
            ++count;
        // Returning false lets every event go on to its receiver, so counting does not change how
        // the application reacts.
        return false;
    }
};

// The process-wide switch: the cases run in order on the one instance, with the built
// translation files of the program.
class tst_TranslationSwitch : public QObject
{
    Q_OBJECT

private slots:
    void actions();
    void initRegistersDefaults_data();
    void initRegistersDefaults();
    void switchesLanguage();
    void currentLanguageActionChangesNothing();
    void systemLanguage();
};

void tst_TranslationSwitch::actions()
{
    QtTranslationSwitch *sw = QtTranslationSwitch::instance();
    // A second call returns the same pointer, because the switch is a function-local static.
    QCOMPARE(QtTranslationSwitch::instance(), sw);
    const QList<QAction *> acts = sw->actions();
    QCOMPARE(acts.size(), 3);
    // The expected values follow the order in which the constructor creates the actions, and the
    // empty data string stands for the system language. The English texts hold here because no
    // language has been set yet.
    const QStringList data{"", "ru", "en"};
    const QStringList texts{"System", "Russian", "English"};
    const QStringList tips{"Set system language", "Set russian language", "Set english language"};
    for (int i = 0; i < 3; ++i) {
        QVERIFY(acts.at(i)->isCheckable());
        QCOMPARE(acts.at(i)->data().toString(), data.at(i));
        QCOMPARE(acts.at(i)->text(), texts.at(i));
        QCOMPARE(acts.at(i)->toolTip(), tips.at(i));
    }
    // Only the two language actions get flag icons, taken from the switch's resource bundle.
    QVERIFY(acts.at(0)->icon().isNull());
    QVERIFY(!acts.at(1)->icon().pixmap(16).isNull());
    QVERIFY(!acts.at(2)->icon().pixmap(16).isNull());
}

void tst_TranslationSwitch::initRegistersDefaults_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("expected");
    // A relative directory is resolved against the program's directory, while an absolute one is
    // kept unchanged.
    QTest::newRow("relative") << "translations"
                              << QCoreApplication::applicationDirPath() + "/translations";
    QTest::newRow("absolute") << PULSAR_TRANSLATIONS_DIR << PULSAR_TRANSLATIONS_DIR;
}

// The last row leaves the switch on the directory of the built files for the next cases.
void tst_TranslationSwitch::initRegistersDefaults()
{
    QFETCH(QString, dir);
    QFETCH(QString, expected);
    QtTranslationSwitch *sw = QtTranslationSwitch::instance();
    // The count is taken first because the instance keeps the translators that earlier rows
    // registered. Each init call appends two more, so the checks index from before.
    const int before = sw->translators().size();
    sw->init(dir);
    QCOMPARE(sw->directory(), expected);
    QCOMPARE(sw->translators().size(), before + 2);
    QCOMPARE(sw->translators().at(before)->name, QString("qt"));
    QCOMPARE(sw->translators().at(before + 1)->name, QString("qttranslationswitch"));
    QCOMPARE(sw->translators().at(before)->dir,
             QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    QCOMPARE(sw->translators().at(before + 1)->dir, expected);

    // An empty directory falls back to the default that init has just set, while an explicit
    // directory is stored as given.
    sw->addTranslationFile("kvaro", QString());
    QCOMPARE(sw->translators().last()->dir, expected);
    sw->addTranslationFile("other", "/nowhere");
    QCOMPARE(sw->translators().last()->dir, QString("/nowhere"));
    // Registering loads nothing.
    QVERIFY(sw->translators().last()->translator->isEmpty());
}

void tst_TranslationSwitch::switchesLanguage()
{
    QtTranslationSwitch *sw = QtTranslationSwitch::instance();
    // The Kvaro::Log text comes from the kvaro file registered in the previous case, and the
    // QPlatformTheme text comes from Qt's own catalogue.
    sw->setLanguage("ru");
    QCOMPARE(sw->language(), QString("ru"));
    QCOMPARE(sw->currentLocale(), QLocale("ru"));
    QVERIFY(sw->actions().at(1)->isChecked());
    // The action text is translated as well, which shows that setLanguage calls retranslate after
    // the files are reloaded.
    QCOMPARE(sw->actions().at(1)->text(), QString::fromUtf8("Русский"));
    QCOMPARE(QCoreApplication::translate("Kvaro::Log", "Errors"), QString::fromUtf8("Ошибки"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("Отмена"));

    // There is no English file: the source texts come back, nothing fails.
    sw->actions().at(2)->trigger();
    // The trigger went through the action group's triggered signal to onLanguageChanged, which
    // called setLanguage because the language differed.
    QCOMPARE(sw->language(), QString("en"));
    QVERIFY(sw->actions().at(2)->isChecked());
    QCOMPARE(sw->actions().at(1)->text(), QString("Russian"));
    QCOMPARE(QCoreApplication::translate("Kvaro::Log", "Errors"), QString("Errors"));

    sw->actions().at(1)->trigger();
    QCOMPARE(sw->language(), QString("ru"));
    QCOMPARE(QCoreApplication::translate("Kvaro::Log", "Errors"), QString::fromUtf8("Ошибки"));
}

void tst_TranslationSwitch::currentLanguageActionChangesNothing()
{
    QtTranslationSwitch *sw = QtTranslationSwitch::instance();
    QCOMPARE(sw->language(), QString("ru"));
    LanguageChangeCounter counter;
    // The filter counts the LanguageChange events that installing translators would send to the
    // application.
    qApp->installEventFilter(&counter);
    // onLanguageChanged skips setLanguage when the action's language equals the current one, so no
    // translator is removed or installed again.
    sw->actions().at(1)->trigger();
    qApp->removeEventFilter(&counter);
    QCOMPARE(counter.count, 0);
    QCOMPARE(sw->language(), QString("ru"));
    QVERIFY(sw->actions().at(1)->isChecked());
}

void tst_TranslationSwitch::systemLanguage()
{
    QtTranslationSwitch *sw = QtTranslationSwitch::instance();
    // An empty language selects QLocale::system() and checks the system action, whose data is the
    // empty string.
    sw->setLanguage(QString());
    QVERIFY(sw->language().isEmpty());
    QVERIFY(sw->actions().at(0)->isChecked());
    QCOMPARE(sw->currentLocale(), QLocale::system());
}

QTEST_MAIN(tst_TranslationSwitch)
#include "tst_translationswitch.moc"
