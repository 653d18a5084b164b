/*
 * Parses the window program's command line into StartOptions with Qt's parser. A help or version
 * request ends parsing before any option is checked. Otherwise a stray positional argument, a
 * server that is not understood, a slot outside 1..16 or a signal set file that fails to read ends
 * with Bad and the reason in text. Options are filled in order, so on Bad opt may already hold the
 * earlier ones.
 */
#include "app/StartOptions.h"

#include "app/ServerAddress.h"
#include "app/settings/SignalSetFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("StartOptions", text);
}

} // namespace

StartOptions::Outcome StartOptions::parse(const QStringList &args, StartOptions &opt, QString &text)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(tr("Генератор испытательных сигналов модуля VKM58."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption server(
        QStringLiteral("server"),
        tr("Сервер крейтов ХОСТ[:ПОРТ] (порт по умолчанию 11111); его крейты показываются "
           "вместе с крейтами серверов из настроек, модуль открывается на нём."),
        tr("ХОСТ[:ПОРТ]"));
    const QCommandLineOption crate(QStringLiteral("crate"), tr("Серийный номер крейта модуля."),
                                   tr("СЕРИЙНЫЙ"));
    const QCommandLineOption slot(QStringLiteral("slot"), tr("Слот модуля, 1..16."), tr("N"));
    const QCommandLineOption preset(QStringLiteral("preset"),
                                    tr("Открыть набор сигналов из файла."), tr("ФАЙЛ"));
    const QCommandLineOption start(QStringLiteral("start"),
                                   tr("Установить сигнал, как только модуль открыт."));
    parser.addOptions({server, crate, slot, preset, start});

    // Unknown options or a value option without its value fail here with the parser's own message.
    if (!parser.parse(args)) {
        text = parser.errorText();
        return Outcome::Bad;
    }
    // Help is checked first, so it wins over version and over every other option.
    if (parser.isSet(help)) {
        text = parser.helpText();
        return Outcome::Help;
    }
    if (parser.isSet(version)) {
        text = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                             QCoreApplication::applicationVersion());
        return Outcome::Version;
    }
    if (!parser.positionalArguments().isEmpty()) {
        text = tr("лишний аргумент \"%1\"").arg(parser.positionalArguments().first());
        return Outcome::Bad;
    }
    // The server is resolved here, so a host name lookup can hold up start-up; text receives
    // parse()'s message, which names the server text.
    if (parser.isSet(server)) {
        const auto ref = ServerAddress::parse(parser.value(server), text);
        if (!ref)
            return Outcome::Bad;
        opt.server.emplace(*ref);
    }
    // value() of an option not given is empty, which keeps the meaning of the saved or first
    // crate.
    opt.crateSerial = parser.value(crate);
    if (parser.isSet(slot)) {
        bool ok = false;
        // toInt rejects text that is not a number; the range 1..16 matches the one given in the
        // slot's help text.
        opt.slot = parser.value(slot).toInt(&ok);
        if (!ok || opt.slot < 1 || opt.slot > 16) {
            text = tr("слот \"%1\" не понят: нужно число от 1 до 16").arg(parser.value(slot));
            return Outcome::Bad;
        }
    }
    if (parser.isSet(preset)) {
        // A set that cannot be opened is told now, before the window.
        opt.preset = parser.value(preset);
        // The set is read only to check it, with default signal bounds; its contents are dropped
        // and only the path is kept.
        if (!SignalSetFile::read(opt.preset, WindowSettings::SignalBounds(), text))
            return Outcome::Bad;
    }
    opt.start = parser.isSet(start);
    return Outcome::Run;
}
