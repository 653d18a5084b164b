/*
 * Turns the module supervisor's events and the operator's stop into what the window shows.
 * Handlers where the output ended stop the generation controller, turn the LED off and emit
 * outputEnded. Every handler that reports writes one log entry and one status line, placed by
 * where() with server, crate and slot. The constructor wires the supervisor's five signals to the
 * handlers, and setDevice hands the module to the supervisor. m_takenTold limits the taken-slot
 * warning to one per loss. It is cleared by a new module, a loss and a reopen.
 */
#include "app/run/RunWatch.h"

#include "app/RunStatusLine.h"
#include "app/run/GenerationController.h"
#include "kvaro/core/DeviceInfo.h"
#include "kvaro/log/Log.h"
#include "kvaro/vkm/VKMCrateRef.h"
#include "kvaro/vkm/VKMServiceRef.h"
#include "kvaro/vkm58/VKM58.h"

#include <QAbstractButton>

namespace {
// Budget of the module's confirmation of a stop, ms.
const unsigned stopToutMs = 3000;
} // namespace

// generation, led and status are used without null checks and must outlive this object.
RunWatch::RunWatch(GenerationController *generation, QAbstractButton *led, RunStatusLine *status,
                   QObject *parent)
    : QObject(parent)
    , m_generation(generation)
    , m_led(led)
    , m_status(status)
{
    connect(&m_supervisor, &Kvaro::VKM58Supervisor::connectionLost, this,
            &RunWatch::onConnectionLost);
    connect(&m_supervisor, &Kvaro::VKM58Supervisor::generationStopped, this,
            &RunWatch::onGenerationStopped);
    connect(&m_supervisor, &Kvaro::VKM58Supervisor::foundPlaying, this, &RunWatch::onFoundPlaying);
    connect(&m_supervisor, &Kvaro::VKM58Supervisor::reopened, this, &RunWatch::onReopened);
    connect(&m_supervisor, &Kvaro::VKM58Supervisor::reopenFailed, this, &RunWatch::onReopenFailed);
}

void RunWatch::setDevice(const QSharedPointer<Kvaro::VKM58> &dev)
{
    // A new module starts with no taken-slot warning given.
    m_takenTold = false;
    m_supervisor.watch(dev);
}

QString RunWatch::lossText(Kvaro::VKM58Supervisor::Loss loss)
{
    switch (loss) {
    case Kvaro::VKM58Supervisor::Loss::ServerShutdown:
        return tr("Сервер крейтов завершил работу");
    case Kvaro::VKM58Supervisor::Loss::Dropped:
        return tr("Оператор сервера крейтов закрыл канал модуля");
    case Kvaro::VKM58Supervisor::Loss::ConnectionLost:
        // Breaks out to the generic text after the switch, which also covers any value outside the
        // three named cases.
        break;
    }
    return tr("Связь с сервером крейтов потеряна");
}

QString RunWatch::where() const
{
    const QSharedPointer<Kvaro::VKM58> dev = m_supervisor.module();
    // No watched module gives an empty place, which the event texts then carry as it is.
    if (!dev)
        return QString();
    const Kvaro::VKMServiceRef &server = dev->serviceRef();
    return tr("сервер %1:%2, крейт %3, слот %4")
        .arg(server.ipv4AddrStr())
        .arg(server.tcpPort())
        .arg(dev->crateRef().devInfo().serial())
        .arg(dev->slot());
}

void RunWatch::showLine(const QString &text)
{
    // The LED's line (the run's status) gives way to the event's.
    m_status->stop();
    m_status->showMessage(text);
}

bool RunWatch::takeRunFailure(const Kvaro::Error &err)
{
    // The failure may be the first sign of the loss.
    return m_supervisor.takeFailure(err);
}

void RunWatch::stopOutput()
{
    const QSharedPointer<Kvaro::VKM58> dev = m_supervisor.module();
    // With no module, or a closed one, nothing happens: the LED and outputEnded are left
    // untouched.
    if (!dev || !dev->isOpened())
        return;
    // The controller's stop comes first and ends the run serial, so a queued failure report of
    // this run does not also emit runFailed. stopModule then stops the module, with its own 3000
    // ms budget, whoever started it.
    m_generation->stop();
    Kvaro::Error err;
    dev->stopModule(stopToutMs, err);
    // The LED goes off and outputEnded is emitted whatever the stop returned; only the log entry
    // and line differ.
    m_led->setChecked(false);
    emit outputEnded();
    if (err.isSuccess()) {
        Kvaro::Log::instance().info(tr("Генерация остановлена оператором (%1)").arg(where()),
                                    dev.data());
        showLine(tr("Генерация остановлена"));
    } else {
        Kvaro::Log::instance().error(tr("Ошибка остановки генерации (%1)").arg(where()), err,
                                     dev.data());
        showLine(tr("Ошибка остановки генерации: %1").arg(err.msg()));
    }
}

void RunWatch::onConnectionLost(Kvaro::VKM58Supervisor::Loss loss, const Kvaro::Error &err)
{
    // A loss starts a new span in which a taken slot may be told once.
    m_takenTold = false;
    // A run was going when the LED was on (a failed run's report may already have stopped the
    // module's side); a module that played nothing lost no run.
    const bool wasRunning = m_led->isChecked() || m_generation->isRunning();
    m_generation->stop(); // a queued report of the run is dropped: this one tells of it
    m_led->setChecked(false);
    emit outputEnded();
    emit moduleLost();
    const QString text = lossText(loss);
    if (wasRunning) {
        Kvaro::Log::instance().error(
            tr("%1 (%2): модуль закрыт, генерация прервана").arg(text, where()), err,
            m_supervisor.module().data());
        showLine(tr("%1 (%2): генерация прервана, ожидание модуля...").arg(text, where()));
    } else {
        Kvaro::Log::instance().error(tr("%1 (%2): модуль закрыт").arg(text, where()), err,
                                     m_supervisor.module().data());
        showLine(tr("%1 (%2): модуль закрыт, ожидание модуля...").arg(text, where()));
    }
}

void RunWatch::onGenerationStopped()
{
    // Ends the run serial, so the controller's queued reports of the stopped run are dropped.
    m_generation->stop();
    m_led->setChecked(false);
    emit outputEnded();
    Kvaro::Log::instance().warning(tr("Модуль сам остановил генерацию (%1)").arg(where()),
                                   m_supervisor.module().data());
    showLine(tr("Модуль сам остановил генерацию"));
}

void RunWatch::onFoundPlaying()
{
    // Neither the LED nor the generation is touched: stopping the foreign signal is left to the
    // operator's stop.
    Kvaro::Log::instance().warning(
        tr("Модуль генерирует сигнал, который установил не этот сеанс программы (%1)").arg(where()),
        m_supervisor.module().data());
    showLine(tr("Модуль генерирует сигнал, оставленный прежним клиентом; «Стоп» остановит его"));
}

void RunWatch::onReopened()
{
    // Cleared so that a slot taken during a later loss is told again.
    m_takenTold = false;
    emit moduleReopened();
    Kvaro::Log::instance().info(
        tr("Модуль снова открыт (%1); генерация не возобновлена").arg(where()),
        m_supervisor.module().data());
    showLine(tr("Модуль снова открыт; сигнал не установлен"));
}

void RunWatch::onReopenFailed(const Kvaro::Error &err, bool slotTaken)
{
    // Only a taken slot is reported, and only once until a reset; other reopen failures stay
    // silent here.
    if (!slotTaken || m_takenTold)
        return;
    m_takenTold = true;
    Kvaro::Log::instance().warning(
        tr("Модуль занят другим клиентом (%1): %2").arg(where(), err.msg()),
        m_supervisor.module().data());
    showLine(tr("Модуль занят другим клиентом, ожидание..."));
}
