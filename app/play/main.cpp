/*
 * Runs the player from the command line. main checks the options, installs Russian translations,
 * routes SIGINT and SIGTERM into the event loop through a socket pair, prints the library's
 * warnings on standard error, then starts a Player and runs the loop until its finished signal.
 * The process exit code is always one of Player's Exit values: BadInput for a command line that is
 * not understood, Ok for help and version, else the Player's own code.
 */
#include "app/ModuleDrivers.h"
#include "app/ProgramIdentity.h"
#include "app/ServerAddress.h"
#include "app/play/Player.h"
#include "kvaro/log/Log.h"
#include "kvaro/log/LogMessage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTranslator>

#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// SIGINT and SIGTERM reach the event loop through this socket pair: a signal handler may only
// write to a descriptor.
int signalFds[2] = {-1, -1};

// Writes one byte to signalFds[0]; the notifier on signalFds[1] wakes the event loop. A second
// signal calls interrupt again, which finish then ignores.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalFds[0], &c, 1);
}

void printError(const QString &text)
{
    // The program's name prefixes each error line, which goes out in the local 8-bit encoding and
    // is flushed at once.
    std::fprintf(stderr, "vkm58play: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Free functions have no QObject tr, so texts are translated in the "vkm58play" context.
QString tr(const char *text)
{
    return QCoreApplication::translate("vkm58play", text);
}

// The options, or nothing with why.
std::optional<Player::Options> parseOptions(QCommandLineParser &parser, QString &why)
{
    Player::Options opt;
    if (parser.isSet(QStringLiteral("server"))) {
        // A server text that does not parse leaves ServerAddress::parse's reason in why.
        const auto ref = ServerAddress::parse(parser.value(QStringLiteral("server")), why);
        if (!ref)
            return std::nullopt;
        opt.server.emplace(*ref);
    }
    // Empty when not given: the first crate with a module in the slot.
    opt.crateSerial = parser.value(QStringLiteral("crate"));
    if (!parser.isSet(QStringLiteral("slot"))) {
        why = tr("не указан слот модуля (--slot N)");
        return std::nullopt;
    }
    bool ok = false;
    opt.slot = parser.value(QStringLiteral("slot")).toInt(&ok);
    // For example "0", "17" or "abc" are refused.
    if (!ok || opt.slot < 1 || opt.slot > 16) {
        why = tr("слот \"%1\" не понят: нужно число от 1 до 16")
                  .arg(parser.value(QStringLiteral("slot")));
        return std::nullopt;
    }
    if (!parser.isSet(QStringLiteral("preset"))) {
        why = tr("не указан набор сигналов (--preset FILE)");
        return std::nullopt;
    }
    opt.preset = parser.value(QStringLiteral("preset"));
    if (parser.isSet(QStringLiteral("seconds"))) {
        opt.seconds = parser.value(QStringLiteral("seconds")).toDouble(&ok);
        // !(seconds > 0) also refuses NaN. The upper bound of 2e6 s keeps the end timer's
        // milliseconds within an int.
        if (!ok || !(opt.seconds > 0) || opt.seconds > 2e6) {
            why = tr("время \"%1\" не понято: нужно число секунд больше 0")
                      .arg(parser.value(QStringLiteral("seconds")));
            return std::nullopt;
        }
    }
    opt.json = parser.isSet(QStringLiteral("json"));
    if (!parser.positionalArguments().isEmpty()) {
        why = tr("лишний аргумент \"%1\"").arg(parser.positionalArguments().first());
        return std::nullopt;
    }
    return opt;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    setProgramIdentity();
    QCoreApplication::setApplicationName(QStringLiteral("vkm58play"));
    // Russian like the window: Qt's own texts (the parser's) from the Qt installation, the
    // library's (its error texts) from "translations" beside the program.
    const QLocale ru(QLocale::Russian);
    QTranslator qtTexts;
    if (qtTexts.load(ru, QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);
    QTranslator libraryTexts;
    if (libraryTexts.load(ru, QStringLiteral("kvaro"), QStringLiteral("_"),
                          QCoreApplication::applicationDirPath() + QStringLiteral("/translations")))
        QCoreApplication::installTranslator(&libraryTexts);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        tr("Проигрывает набор сигналов на модуле VKM58 без окна, для испытательных стендов."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {QStringLiteral("server"), tr("Сервер крейтов ХОСТ[:ПОРТ] (по умолчанию 127.0.0.1:11111)."),
         tr("ХОСТ[:ПОРТ]")},
        {QStringLiteral("crate"),
         tr("Серийный номер крейта (по умолчанию первый крейт с модулем в "
            "слоте)."),
         tr("СЕРИЙНЫЙ")},
        {QStringLiteral("slot"), tr("Слот модуля, 1..16."), tr("N")},
        {QStringLiteral("preset"), tr("Файл набора сигналов."), tr("ФАЙЛ")},
        {QStringLiteral("seconds"),
         tr("Время проигрывания в секундах (по умолчанию до SIGINT или SIGTERM)."), tr("С")},
        {QStringLiteral("json"),
         tr("Каждую секунду строка состояния в JSON, в конце итоговая строка.")},
    });
    // Help and version are answered before parseOptions, so "--help" alone does not fail for a
    // missing slot.
    if (!parser.parse(QCoreApplication::arguments())) {
        printError(parser.errorText());
        return Player::BadInput;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return Player::Ok;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("vkm58play %s\n", qPrintable(QCoreApplication::applicationVersion()));
        return Player::Ok;
    }
    QString why;
    const std::optional<Player::Options> opt = parseOptions(parser, why);
    if (!opt) {
        printError(why);
        return Player::BadInput;
    }

    // The pair exists before the handlers are installed, so onSignal never writes to -1.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalFds) != 0) {
        printError(tr("нельзя принять сигналы SIGINT и SIGTERM"));
        return Player::RunFailed;
    }
    QSocketNotifier signalNotifier(signalFds[1], QSocketNotifier::Read);
    struct sigaction sa = {};
    sa.sa_handler = &onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    // Drivers are registered before the Player opens its module.
    registerModuleDrivers();
    // The library's warnings (values limited to the module's, a file's rate) on standard error.
    QObject::connect(&Kvaro::Log::instance(), &Kvaro::Log::message,
                     [](const QSharedPointer<Kvaro::LogMessage> &msg) {
                         // Only warnings are printed; other log levels are dropped.
                         if (msg->level().number() == Kvaro::LogLevel::Warning)
                             printError(tr("предупреждение: %1").arg(msg->text()));
                     });

    Player player(*opt, stdout);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &player, [&player] {
        char c;
        // Reading the byte drains the pair, so the notifier does not fire again for the same
        // signal.
        [[maybe_unused]] const ssize_t n = ::read(signalFds[1], &c, 1);
        player.interrupt();
    });
    int exitCode = Player::Ok;
    // The Player's code becomes the process exit code, and its reason, if any, goes to standard
    // error.
    QObject::connect(&player, &Player::finished, &app, [&exitCode](int code, const QString &w) {
        exitCode = code;
        if (!w.isEmpty())
            printError(w);
        QCoreApplication::exit(code);
    });
    const Player::Exit started = player.start(why);
    // A failed start ends before the event loop; in JSON mode start has already printed the
    // summary.
    if (started != Player::Ok) {
        printError(why);
        return started;
    }
    app.exec();
    return exitCode;
}
