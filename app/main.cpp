#include "app/LazyImageStyle.h"
#include "app/MainWindow.h"
#include "app/ModuleDrivers.h"
#include "app/ProgramIdentity.h"
#include "app/StartOptions.h"

#include "kvaro/log/Log.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QStyle>
#include <QTranslator>

#include <cstdio>
#include <memory>

namespace {

// The log dock shows every record; warnings and errors also go to stderr, one line each, for a
// user who started the program from a terminal (and for a window that failed to appear).
void printLogRecord(const QSharedPointer<Kvaro::LogMessage> &msg)
{
    if (msg->level().number() > Kvaro::LogLevel::Warning)
        return;
    QString line = msg->time().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                   + QLatin1Char(' ') + msg->level().name() + QStringLiteral(": ") + msg->text();
    if (!msg->err().isSuccess())
        line += QStringLiteral(" (%1: %2)").arg(msg->err().code()).arg(msg->err().msg());
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

int main(int argc, char *argv[])
{
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QApplication app(argc, argv);
    setProgramIdentity();

    // The command line, before any window: Qt's own texts of the parser in Russian.
    StartOptions opt;
    QString text;
    auto qtTexts = std::make_unique<QTranslator>();
    if (qtTexts->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts.get());
    const StartOptions::Outcome outcome = StartOptions::parse(app.arguments(), opt, text);
    qtTexts.reset();
    switch (outcome) {
    case StartOptions::Outcome::Help:
    case StartOptions::Outcome::Version:
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    case StartOptions::Outcome::Bad:
        std::fprintf(stderr, "vkm58pulsar: %s\n", text.toLocal8Bit().constData());
        return StartOptions::badArgumentsExit;
    case StartOptions::Outcome::Run:
        break;
    }

    // The resource bundle lives in a static library: its registration has to be pulled in here.
    Q_INIT_RESOURCE(vkm58pulsar);
    registerModuleDrivers();

    QObject::connect(&Kvaro::Log::instance(), &Kvaro::Log::message, &printLogRecord);

    // The platform's own style, reading no image before the window is painted.
    QApplication::setStyle(new LazyImageStyle(QApplication::style()->objectName()));

    MainWindow window;
    window.show();
    window.start(opt);
    return app.exec();
}
