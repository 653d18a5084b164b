#include "widgets/QtTranslationSwitch.h"

#include "kvaro/log/DeferredIcon.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWidget>

// The flags live in the widgets' own resource bundle; a static library must register it
// explicitly, outside any namespace.
static void initTranslationSwitchResources()
{
    Q_INIT_RESOURCE(qttranslationswitch);
}

QtTranslationSwitch *QtTranslationSwitch::instance()
{
    static QtTranslationSwitch sw;
    return &sw;
}

QtTranslationSwitch::QtTranslationSwitch()
{
    initTranslationSwitchResources();
    m_actionGroup = new QActionGroup(this);
    m_actionGroup->setExclusive(true);
    connect(m_actionGroup, &QActionGroup::triggered, this, &QtTranslationSwitch::onLanguageChanged);

    m_systemAction = new QAction(m_actionGroup);
    m_systemAction->setCheckable(true);
    m_systemAction->setData(QString());

    m_ruAction = new QAction(Kvaro::DeferredIcon::fromFile(QStringLiteral(":/qttrans/lang/ru.png")),
                             QString(), m_actionGroup);
    m_ruAction->setCheckable(true);
    m_ruAction->setData(QStringLiteral("ru"));

    m_enAction = new QAction(Kvaro::DeferredIcon::fromFile(QStringLiteral(":/qttrans/lang/en.png")),
                             QString(), m_actionGroup);
    m_enAction->setCheckable(true);
    m_enAction->setData(QStringLiteral("en"));

    retranslate();
}

QtTranslationSwitch::~QtTranslationSwitch()
{
    // The application object may already be gone at process exit; the translators are simply
    // deleted then (a deleted translator removes itself from a live application).
    for (TranslatorInfo *info : qAsConst(m_translators)) {
        delete info->translator;
        delete info;
    }
}

void QtTranslationSwitch::init(const QString &dir)
{
    m_directory = QDir::isRelativePath(dir)
                      ? QCoreApplication::applicationDirPath() + QLatin1Char('/') + dir
                      : dir;
    // Qt's own catalogues belong to the Qt installation (on Debian the package
    // qttranslations5-l10n), not to the program: they are read from there, never copied.
    addTranslationFile(QStringLiteral("qt"),
                       QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    addTranslationFile(QStringLiteral("qttranslationswitch"), QString());
}

void QtTranslationSwitch::addTranslationFile(const QString &name, const QString &dir)
{
    auto *info = new TranslatorInfo{new QTranslator(), name, dir.isEmpty() ? m_directory : dir};
    m_translators.append(info);
}

void QtTranslationSwitch::setLanguage(const QString &lang)
{
    m_language = lang;
    const QLocale locale = currentLocale();
    // Numbers are written as the interface's language writes them, whatever the system's
    // locale: the default for what is formatted from now on, and the windows that are open.
    QLocale::setDefault(locale);
    for (QWidget *w : QApplication::topLevelWidgets())
        w->setLocale(locale);

    const QList<QAction *> acts = m_actionGroup->actions();
    for (QAction *act : acts) {
        if (act->data().toString() == lang)
            act->setChecked(true);
    }

    for (TranslatorInfo *info : qAsConst(m_translators)) {
        QCoreApplication::removeTranslator(info->translator);
        // A missing file leaves the translator empty: the source texts remain.
        info->translator->load(locale, info->name, QStringLiteral("_"), info->dir);
        QCoreApplication::installTranslator(info->translator);
    }
    retranslate();
}

void QtTranslationSwitch::onLanguageChanged(QAction *act)
{
    const QString lang = act->data().toString();
    if (lang != m_language)
        setLanguage(lang);
}

void QtTranslationSwitch::retranslate()
{
    m_systemAction->setText(tr("System"));
    m_systemAction->setToolTip(tr("Set system language"));
    m_ruAction->setText(tr("Russian"));
    m_ruAction->setToolTip(tr("Set russian language"));
    m_enAction->setText(tr("English"));
    m_enAction->setToolTip(tr("Set english language"));
}

QList<QAction *> QtTranslationSwitch::actions() const
{
    return m_actionGroup->actions();
}

QLocale QtTranslationSwitch::currentLocale() const
{
    return m_language.isEmpty() ? QLocale::system() : QLocale(m_language);
}
