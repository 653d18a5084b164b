#include "app/MainWindow.h"
#include "app/ModuleDrivers.h"
#include "app/ProgramIdentity.h"

#include "kvaro/log/Log.h"

#include <QApplication>
#include <QSettings>

#include <cstdio>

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
    // The resource bundle lives in a static library: its registration has to be pulled in here.
    Q_INIT_RESOURCE(vkm58pulsar);
    registerModuleDrivers();

    QObject::connect(&Kvaro::Log::instance(), &Kvaro::Log::message, &printLogRecord);

    MainWindow window;
    window.show();
    window.reset();
    return app.exec();
}
