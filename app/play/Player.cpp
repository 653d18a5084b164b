/*
 * Plays one signal set on one module from the command line. start runs setUp, which reads the set
 * file into panel values, opens the module with openModule, builds a default device configuration,
 * makes a plan with SignalPlan::make and passes it to GenerationController::run. Once the module
 * plays, the supervisor watches the device, and two timers print JSON status lines and end a timed
 * run. Every ending (end timer, interrupt, run failure, connection loss, module stopping itself)
 * goes through finish, which acts once, closes the module, prints the summary and emits finished.
 * A valid m_playing marks that playing really began.
 */
#include "app/play/Player.h"

#include "app/AfcFltConfig.h"
#include "app/InOutConfig.h"
#include "app/ServerAddress.h"
#include "app/plan/PanelFromSet.h"
#include "app/plan/SignalPlan.h"
#include "app/run/DeviceSettings.h"
#include "app/run/GenerationController.h"
#include "app/settings/SignalSetFile.h"
#include "kvaro/core/DeviceInfo.h"
#include "kvaro/vkm/VKMCrate.h"
#include "kvaro/vkm/VKMResolver.h"
#include "kvaro/vkm/VKMService.h"
#include "kvaro/vkm58/VKM58.h"
#include "kvaro/vkm58/VKM58Config.h"
#include "kvaro/vkm58/VKM58OutConfig.h"
#include "kvaro/vkm58/VKM58Supervisor.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The "mode" value of the JSON status and summary lines.
QString modeName(bool stream)
{
    return stream ? QStringLiteral("stream") : QStringLiteral("cycle");
}

} // namespace

// The controller and the supervisor are children of this object, so Qt deletes them with it. Every
// way a run can end is connected here, before start runs.
Player::Player(const Options &opt, std::FILE *out, QObject *parent)
    : QObject(parent)
    , m_opt(opt)
    , m_out(out)
    , m_generation(new GenerationController(this))
    , m_supervisor(new Kvaro::VKM58Supervisor(this))
{
    // One status line a second; the timer is started only in JSON mode.
    m_statusTimer.setInterval(1000);
    connect(&m_statusTimer, &QTimer::timeout, this, &Player::printStatus);
    // A coarse timer may end a run 5 % early; a stand that asks for S seconds gets them.
    m_endTimer.setTimerType(Qt::PreciseTimer);
    m_endTimer.setSingleShot(true);
    // A timed run that reaches its end is a success with no error text.
    connect(&m_endTimer, &QTimer::timeout, this, [this] { finish(Ok, QString()); });
    connect(m_generation, &GenerationController::runFailed, this, [this](const Kvaro::Error &err) {
        // A stream that failed because the connection went is told as the loss it was.
        if (m_supervisor->takeFailure(err)) {
            finish(RunFailed, lossText(m_supervisor->loss(), m_supervisor->lossError()));
            return;
        }
        // Any other run failure is reported with the module's error code and message.
        finish(RunFailed,
               tr("генерация остановлена из-за ошибки %1: %2").arg(err.code()).arg(err.msg()));
    });
    // Both signals can arrive for one event, or after a run failure; finish ignores all calls
    // after its first.
    connect(m_supervisor, &Kvaro::VKM58Supervisor::connectionLost, this,
            [this](Kvaro::VKM58Supervisor::Loss loss, const Kvaro::Error &err) {
                finish(RunFailed, lossText(loss, err));
            });
    connect(m_supervisor, &Kvaro::VKM58Supervisor::generationStopped, this,
            [this] { finish(RunFailed, tr("модуль остановил генерацию сам")); });
}

// Builds "what (code: message)". For a loss value the switch has no case for, what stays empty and
// only the code and message remain.
QString Player::lossText(Kvaro::VKM58Supervisor::Loss loss, const Kvaro::Error &err)
{
    QString what;
    switch (loss) {
    case Kvaro::VKM58Supervisor::Loss::ConnectionLost:
        what = tr("связь с сервером крейтов потеряна");
        break;
    case Kvaro::VKM58Supervisor::Loss::ServerShutdown:
        what = tr("сервер крейтов завершает работу");
        break;
    case Kvaro::VKM58Supervisor::Loss::Dropped:
        what = tr("сервер крейтов закрыл канал модуля");
        break;
    }
    return tr("%1 (%2: %3)").arg(what).arg(err.code()).arg(err.msg());
}

Player::~Player()
{
    // A no-op for the device when none is held, so a run that already finished is not closed
    // twice.
    close();
}

// finish never runs after a failed set-up, so the JSON summary for it is printed here, with an
// empty RunStatus. After Ok the summary is left to finish.
Player::Exit Player::start(QString &why)
{
    const Exit e = setUp(why);
    if (e != Ok && m_opt.json)
        printSummary(e, why, RunStatus());
    return e;
}

// The set file is read first, so a bad file ends with BadInput before the crate server is
// contacted at all.
Player::Exit Player::setUp(QString &why)
{
    QString setWhy;
    const std::optional<WindowSettings::Signal> set
        = SignalSetFile::read(m_opt.preset, WindowSettings::SignalBounds(), setWhy);
    if (!set) {
        why = setWhy;
        return BadInput;
    }
    SignalPlan::PanelValues panel = PanelFromSet::panelValues(*set);

    const Exit opened = openModule(why);
    if (opened != Ok)
        return opened;

    // The device settings of a window whose configuration dialog was never changed.
    m_cfg = std::make_unique<Kvaro::VKM58Config>();
    m_cfg->updateDevTypeInfo(m_dev->devTypeInfo());
    // false: the player runs no input monitor, so the input stream is disabled; the default
    // InOutConfig chooses the output word format.
    DeviceSettings::applyInOut(*m_cfg, InOutConfig(), false);
    Kvaro::Error afcErr;
    DeviceSettings::applyAfc(*m_dev, AfcFltConfig(), afcErr);
    // A failed correction read closes the module again and ends with SetupRefused.
    if (!afcErr.isSuccess()) {
        why = tr("параметры коррекции АЧХ модуля не прочитаны (%1: %2)")
                  .arg(afcErr.code())
                  .arg(afcErr.msg());
        close();
        return SetupRefused;
    }
    panel.afcCorrection = AfcFltConfig().enabled;
    panel.pageWords = m_dev->moduleInfo().pageWords;
    // Fmt20 takes one word a value, the other format two; with pageWords this bounds the longest
    // cycle a file may fill.
    panel.wordsPerValue
        = m_cfg->out().outDacDataFormat() == Kvaro::VKM58OutConfig::OutDataFormat::Fmt20 ? 1 : 2;

    const SignalPlan::Plan plan = SignalPlan::make(panel, m_cfg->out().outInfo());
    m_generation->setDevice(m_dev);
    const GenerationController::Outcome run
        = m_generation->run(plan, panel, *m_cfg, [this] { return m_interrupted; });
    if (!run.err.isSuccess()) {
        // The controller's limit text is preferred when it has one; otherwise the module's message
        // and code are shown.
        why = tr("сигнал не установлен: %1")
                  .arg(run.limitText.isEmpty()
                           ? QStringLiteral("%1 (%2)").arg(run.err.msg()).arg(run.err.code())
                           : run.limitText);
        close();
        return SetupRefused;
    }
    if (!run.started || m_interrupted) {
        // Interrupted during the set-up, or while the module waited for its external start.
        QMetaObject::invokeMethod(
            this, [this] { finish(Ok, QString()); }, Qt::QueuedConnection);
        return Ok;
    }

    // The supervisor watches only once the module plays; earlier losses surface as set-up errors.
    m_supervisor->watch(m_dev);
    // From here interrupt finishes at once, and the run's seconds are counted from this point.
    m_playing.start();
    if (m_opt.json)
        m_statusTimer.start();
    if (m_opt.seconds > 0)
        m_endTimer.start(int(std::min(m_opt.seconds * 1000, 2147483647.0)));
    return Ok;
}

Player::Exit Player::openModule(QString &why)
{
    Kvaro::VKMResolver *resolver = Kvaro::VKMResolver::resolver();
    // No server option means a default-constructed reference.
    const Kvaro::VKMServiceRef ref = m_opt.server.value_or(Kvaro::VKMServiceRef());
    const QSharedPointer<Kvaro::VKMService> service = resolver->addService(ref);
    const QString server = ServerAddress::text(ref);
    Kvaro::Error err;
    const QList<QSharedPointer<Kvaro::VKMCrate>> crates = service->updateDevicesList(err);
    if (!err.isSuccess()) {
        why = tr("сервер крейтов %1 недоступен: %2 (%3)").arg(server, err.msg()).arg(err.code());
        return ServerUnreachable;
    }
    bool crateFound = false;
    // Without a serial, crates are tried in list order until one holds a VKM58 in the slot.
    // crateFound tells "no such crate" apart from "no module in the slot". m_dev is reassigned on
    // each matching crate, so it stays null unless some crate had the module.
    for (const QSharedPointer<Kvaro::VKMCrate> &crate : crates) {
        if (!m_opt.crateSerial.isEmpty() && crate->devInfo().serial() != m_opt.crateSerial)
            continue;
        crateFound = true;
        // Null when the slot is empty or holds a module of another type.
        m_dev = qSharedPointerObjectCast<Kvaro::VKM58>(crate->module(m_opt.slot));
        if (m_dev)
            break;
    }
    if (!crateFound) {
        why = m_opt.crateSerial.isEmpty()
                  ? tr("на сервере крейтов %1 нет ни одного крейта").arg(server)
                  : tr("на сервере крейтов %1 нет крейта %2").arg(server, m_opt.crateSerial);
        return ModuleUnavailable;
    }
    if (!m_dev) {
        why = tr("в слоте %1 нет модуля VKM58").arg(m_opt.slot);
        return ModuleUnavailable;
    }
    m_dev->open(err);
    if (!err.isSuccess()) {
        // A slot held by another program gets its own text. m_dev is reset so close leaves the
        // unopened module alone. A connection loss counts as an unreachable server.
        const QString what = Kvaro::VKM58Supervisor::isSlotTaken(err)
                                 ? tr("модуль в слоте %1 занят другой программой")
                                 : tr("модуль в слоте %1 не открыт");
        why = QStringLiteral("%1: %2 (%3)").arg(what.arg(m_opt.slot), err.msg()).arg(err.code());
        m_dev.reset();
        return Kvaro::VKM58Supervisor::isConnectionLoss(err) ? ServerUnreachable
                                                             : ModuleUnavailable;
    }
    return Ok;
}

// Before playing begins only the flag is set, for run to see during set-up; afterwards the run
// ends at once with Ok.
void Player::interrupt()
{
    m_interrupted = true;
    if (m_playing.isValid())
        finish(Ok, QString());
}

void Player::finish(Exit code, const QString &why)
{
    if (m_finished)
        return;
    m_finished = true;
    // The timers stop first, so no status line follows the summary.
    m_statusTimer.stop();
    m_endTimer.stop();
    // The last figures of the run, before the stop clears them.
    const RunStatus st = m_generation->status();
    close();
    if (m_opt.json)
        printSummary(code, why, st);
    emit finished(code, why);
}

// One compact JSON line. seconds is 0 when the module never played, and error appears only with a
// non-empty why. The flush lets a stand reading a pipe see the line at once.
void Player::printSummary(Exit code, const QString &why, const RunStatus &st)
{
    QJsonObject o;
    o.insert(QStringLiteral("summary"), true);
    o.insert(QStringLiteral("exit"), int(code));
    o.insert(QStringLiteral("seconds"),
             m_playing.isValid() ? double(m_playing.elapsed()) / 1000 : 0.0);
    o.insert(QStringLiteral("rate"), st.genFreqHz);
    o.insert(QStringLiteral("mode"), modeName(st.stream));
    o.insert(QStringLiteral("underruns"), qint64(st.underflows));
    if (!why.isEmpty())
        o.insert(QStringLiteral("error"), why);
    std::fprintf(m_out, "%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(m_out);
}

void Player::close()
{
    // The supervisor lets go of the device first, so closing it is not reported as a loss.
    m_supervisor->watch({});
    if (!m_dev)
        return;
    // Stopping and closing go on whatever fails: the module is left in any case.
    m_generation->stop();
    // The controller is detached before the device is closed, so it holds no closed module.
    m_generation->setDevice({});
    m_dev->close();
    m_dev.reset();
}

void Player::printStatus()
{
    const RunStatus st = m_generation->status();
    QJsonObject o;
    o.insert(QStringLiteral("state"),
             st.running ? QStringLiteral("running") : QStringLiteral("stopped"));
    o.insert(QStringLiteral("seconds"), double(m_playing.elapsed()) / 1000);
    o.insert(QStringLiteral("rate"), st.genFreqHz);
    o.insert(QStringLiteral("mode"), modeName(st.stream));
    // Stream mode adds buffer fill and underruns only once the module's figures are known; cycle
    // mode adds the cycle size instead.
    if (st.stream && st.moduleKnown) {
        o.insert(QStringLiteral("buffer"), qint64(st.fifoFill));
        o.insert(QStringLiteral("underruns"), qint64(st.underflows));
    } else if (!st.stream) {
        o.insert(QStringLiteral("cycle"), st.cycleSize);
    }
    std::fprintf(m_out, "%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(m_out);
}
