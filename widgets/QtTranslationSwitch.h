#pragma once

#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>

class QAction;
class QActionGroup;
class QTranslator;

// The process-wide set of installed translation files for one chosen language, with checkable
// actions (system language, Russian, English) for a menu or tool bar. Changing the language
// reloads every registered file. GUI thread only.
class QtTranslationSwitch : public QObject
{
    Q_OBJECT

public:
    struct TranslatorInfo
    {
        QTranslator *translator; // owned
        QString name;            // file base name, e.g. "kvaro"
        QString dir;
    };

    static QtTranslationSwitch *instance();
    ~QtTranslationSwitch() override;

    // Sets the default directory (relative to the program's directory unless absolute) and
    // registers Qt's own file "qt" (from Qt's translations folder, QLibraryInfo) and this
    // switch's "qttranslationswitch" (from the default directory).
    void init(const QString &dir);
    // Registers a file (loaded by the next setLanguage); an empty dir means the default one.
    void addTranslationFile(const QString &name, const QString &dir);
    void retranslate();
    QList<QAction *> actions() const;
    QLocale currentLocale() const;

    const QString &language() const { return m_language; }
    const QString &directory() const { return m_directory; }
    const QList<TranslatorInfo *> &translators() const { return m_translators; }

public slots:
    void setLanguage(const QString &lang);
    void onLanguageChanged(QAction *act);

private:
    QtTranslationSwitch();

    QString m_language; // empty: the system language
    QString m_directory;
    QList<TranslatorInfo *> m_translators; // owned, in registration order
    QActionGroup *m_actionGroup;
    QAction *m_systemAction;
    QAction *m_ruAction;
    QAction *m_enAction;
};
