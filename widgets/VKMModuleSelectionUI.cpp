/*
 * Fills a crate combo box and a module combo box from the modules the resolver reports for the
 * validator. It opens the chosen module, keeps it as the current one, and writes its crate serial,
 * slot and server to a settings group when it is closed. refreshDevList() rebuilds the crate list
 * and picks the wanted crate. updateCrate() then fills the module box for that crate, and
 * onModuleChanged() closes the previous module, opens the new one and signals the owner. When a
 * search finds no module and some servers did not answer, a probe is started, and its answered
 * signal reruns the search for the same serial, slot and server.
 */
#include "widgets/VKMModuleSelectionUI.h"

#include "kvaro/core/DeviceInfo.h"
#include "kvaro/core/DeviceInterfaces.h"
#include "kvaro/core/DeviceNameValidator.h"
#include "kvaro/core/DeviceRef.h"
#include "kvaro/log/Log.h"
#include "kvaro/vkm/VKMCrate.h"
#include "kvaro/vkm/VKMCrateRef.h"
#include "kvaro/vkm/VKMModule.h"
#include "kvaro/vkm/VKMResolver.h"
#include "kvaro/vkm/VKMServerProbe.h"
#include "kvaro/vkm/VKMService.h"
#include "kvaro/vkm/VKMServiceRef.h"

#include <QComboBox>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSettings>

#include <algorithm>

using Kvaro::VKMModule;

namespace {

// The longest wait between probes of a server that takes connections but cannot be asked, ms.
const int maxProbeIntervalMs = 16000;

// Crates are keyed by this serial together with serverOf(), so one serial on two servers gives two
// crate entries.
QString crateSerialOf(const VKMModule &module)
{
    return module.crateRef().devInfo().serial();
}

// Gives the same text that the settings keep under "server", so saved and live values compare as
// plain strings.
QString serverOf(const VKMModule &module)
{
    return VKMModuleSelectionUI::serverKey(module.serviceRef());
}

} // namespace

VKMModuleSelectionUI::VKMModuleSelectionUI(QSharedPointer<Kvaro::DeviceValidator> validator,
                                           QComboBox *crateBox, QComboBox *moduleBox,
                                           QWidget *parent, const QString &settingsGroup)
    : QObject(parent)
    , m_crateBox(crateBox)
    , m_moduleBox(moduleBox)
    , m_settingsGroup(settingsGroup)
    , m_parentWidget(parent)
    , m_resetBtnName(tr("Сброс"))
    , m_validator(std::move(validator))
    , m_probe(new Kvaro::VKMServerProbe(this))
    , m_probeIntervalMs(Kvaro::VKMServerProbe::defaultIntervalMs)
{
    // The signal carries the module across queued connections of the owner, if it makes any.
    qRegisterMetaType<QSharedPointer<Kvaro::VKMModule>>();
    // Each answer from the probe reruns the search through onServerAnswered().
    connect(m_probe, &Kvaro::VKMServerProbe::answered, this,
            &VKMModuleSelectionUI::onServerAnswered);
}

// Builds a name validator from devNames and delegates, so both constructors share one setup.
VKMModuleSelectionUI::VKMModuleSelectionUI(const QStringList &devNames, QComboBox *crateBox,
                                           QComboBox *moduleBox, QWidget *parent,
                                           const QString &settingsGroup)
    : VKMModuleSelectionUI(QSharedPointer<Kvaro::DeviceNameValidator>::create(devNames), crateBox,
                           moduleBox, parent, settingsGroup)
{}

QString VKMModuleSelectionUI::serverKey(const Kvaro::VKMServiceRef &ref)
{
    // Address text and port are joined by a colon: an address text A with port 5025 gives
    // "A:5025".
    return QStringLiteral("%1:%2").arg(ref.ipv4AddrStr()).arg(ref.tcpPort());
}

VKMModuleSelectionUI::~VKMModuleSelectionUI()
{
    // Closing the module first also writes the current choice to the settings, through
    // saveSettings().
    closeCurModule();
    // m_progress may still be null here if no operation ever started, which delete accepts.
    delete m_progress;
}

void VKMModuleSelectionUI::reset(bool refresh)
{
    // Starts a fresh cycle: the automatic moves after open failures and the probe back-off both
    // start over.
    m_attempts = 0;
    m_probeIntervalMs = Kvaro::VKMServerProbe::defaultIntervalMs;
    QString serial;
    QString server;
    int slot = 0;
    // The current choice is captured before closing, so that the refresh reselects the same crate,
    // slot and server. With no current module all three stay empty, and refreshDevList() then
    // takes them from the settings.
    if (m_current) {
        serial = crateSerialOf(*m_current);
        server = serverOf(*m_current);
        slot = m_current->slot();
        closeCurModule();
    }
    if (refresh)
        refreshDevList(serial, slot, server);
}

void VKMModuleSelectionUI::refreshDevList(QString crateSerial, int slot, QString server)
{
    // Rebuilding the crate box fires currentIndexChanged; detaching first keeps onCrateChanged()
    // from running on half-built lists.
    connectCrateBox(false);

    // Only a call with neither serial nor slot reads the settings. A server passed in is kept;
    // only an empty one is taken from them.
    if (slot == 0 && crateSerial.isEmpty()) {
        QSettings settings;
        settings.beginGroup(m_settingsGroup);
        crateSerial = settings.value(QStringLiteral("crateSerial")).toString();
        slot = settings.value(QStringLiteral("slot"), 0).toInt();
        if (server.isEmpty())
            server = settings.value(QStringLiteral("server")).toString();
        settings.endGroup();
    }
    // These keep what was asked for before the fallback below may zero the slot, so a waiting
    // search asks for the same thing again.
    const QString askedSerial = crateSerial;
    const int askedSlot = slot;
    const QString askedServer = server;

    // A server that cannot be reached only makes the lists shorter: none of the crates it had
    // before is listed.
    Kvaro::Error err;
    Kvaro::VKMResolver *resolver = Kvaro::VKMResolver::resolver();
    QList<QSharedPointer<Kvaro::VKMService>> unanswered;
    // Without a validator no module is listed and no server is reported unanswered.
    m_modules = m_validator ? resolver->reachableModuleList(*m_validator, unanswered, err)
                            : QList<QSharedPointer<VKMModule>>();
    m_crateNames.clear();
    m_crateSerials.clear();
    m_crateServers.clear();

    // A module that does not open still lists its crate (its serial is known from discovery):
    // the open is tried again when the module is chosen, and its failure is then shown instead
    // of an empty window without a word. The modules opened here are closed once the choice is
    // made, so that the chosen one is not closed and opened again.
    int wantedCrate = -1;
    QList<QSharedPointer<VKMModule>> openedHere;
    for (const QSharedPointer<VKMModule> &module : qAsConst(m_modules)) {
        // A module already open (the current one, when a caller refreshes while one is open)
        // stays open and is left to its owner.
        if (!module->isOpened()) {
            Kvaro::Error openErr;
            module->open(m_openFlags, openErr);
            if (openErr.isSuccess())
                openedHere.append(module);
        }
        const QString serial = crateSerialOf(*module);
        const QString moduleServer = serverOf(*module);
        bool listed = false;
        // Linear scan for an existing (serial, server) pair: all modules of one crate share one
        // entry.
        for (int i = 0; i < m_crateSerials.size() && !listed; ++i)
            listed = m_crateSerials.at(i) == serial && m_crateServers.at(i) == moduleServer;
        if (!listed) {
            // The first crate of that serial on the wanted server, or on any when none is.
            if (serial == crateSerial && (server.isEmpty() || server == moduleServer)
                && wantedCrate < 0)
                wantedCrate = m_crateSerials.size();
            // The crate name comes from the service when the resolver has one, else from the
            // resolver by the crate reference. With neither, the name is empty.
            const QSharedPointer<Kvaro::VKMService> svc = resolver->service(module->serviceRef());
            const QSharedPointer<Kvaro::VKMCrate> crate
                = svc ? svc->getCrate(serial, Kvaro::DeviceInterfaces::unknown())
                      : resolver->crate(module->crateRef());
            m_crateSerials.append(serial);
            m_crateServers.append(moduleServer);
            m_crateNames.append(crate ? crate->modificationName() : QString());
        }
    }
    // The saved slot belongs to the saved crate: without that crate the first module is taken,
    // of the wanted server when it has one. A slot asked for without a crate is looked for in
    // that first crate.
    if (wantedCrate < 0) {
        // indexOf gives -1 when no crate is on the asked server, and max turns that into 0, the
        // first crate. The slot is dropped only when a serial was asked for and not found, since
        // that slot belonged to the missing crate.
        wantedCrate = std::max(0, int(m_crateServers.indexOf(server)));
        if (!crateSerial.isEmpty())
            slot = 0;
    }

    m_crateBox->clear();
    // The default service reference stands for the local server; its crates are shown without a
    // server suffix.
    const QString localServer = serverKey(Kvaro::VKMServiceRef());
    for (int i = 0; i < m_crateSerials.size(); ++i) {
        QString text = QStringLiteral("%1 (%2)").arg(m_crateNames.at(i), m_crateSerials.at(i));
        if (m_crateServers.at(i) != localServer)
            text = tr("%1, сервер %2").arg(text, m_crateServers.at(i));
        // Item data is the serial alone. The server of an index is read from m_crateServers, which
        // is kept in the same order.
        m_crateBox->addItem(text, m_crateSerials.at(i));
    }
    if (m_crateBox->count() > 0)
        m_crateBox->setCurrentIndex(wantedCrate);

    // tryOthers is true here, so an open failure moves on to the next module by itself.
    updateCrate(slot, true);
    // Closing happens after updateCrate(), so the module it made current stays open. Only the
    // others opened for listing are closed.
    for (const QSharedPointer<VKMModule> &module : qAsConst(openedHere)) {
        if (module != m_current)
            module->close();
    }

    connectCrateBox(true);

    // When no server answered at all, the owner shows which and the search repeats by itself: a
    // box would only say less, and wait for a click the search does not need.
    const bool noneAnswered = unanswered.size() == resolver->services().size();
    if (m_modules.isEmpty() && m_showNotFoundWarning && !noneAnswered) {
        QMessageBox::warning(m_parentWidget, tr("Не найден модуль"),
                             tr("Не было найдено ни одного модуля!\nПроверьте подключение крейта "
                                "с модулями и нажмите '%1'")
                                 .arg(m_resetBtnName),
                             QMessageBox::Ok);
    }
    // Runs even when a module was found, so that an earlier wait is stopped.
    waitForServers(unanswered, askedSerial, askedSlot, askedServer);
}

void VKMModuleSelectionUI::waitForServers(
    const QList<QSharedPointer<Kvaro::VKMService>> &unanswered, const QString &serial, int slot,
    const QString &server)
{
    // Only a search that found nothing waits: a module found elsewhere is the operator's to use.
    if (m_current || !m_modules.isEmpty() || unanswered.isEmpty()) {
        m_probe->stop();
        m_answeredServer.clear();
        setSearchState(QString());
        return;
    }
    QList<Kvaro::VKMServerProbe::Server> servers;
    QStringList names;
    for (const QSharedPointer<Kvaro::VKMService> &svc : unanswered) {
        const Kvaro::VKMServiceRef &ref = svc->serviceRef();
        servers.append({ref.ipv4Addr(), ref.tcpPort()});
        names << serverKey(ref);
    }
    // The server that answered is still unanswered after the rerun, so the interval doubles up to
    // maxProbeIntervalMs. For example, 3000 becomes 6000, then 12000, then 16000, and stays there.
    if (!m_answeredServer.isEmpty() && names.contains(m_answeredServer))
        m_probeIntervalMs = std::min(2 * m_probeIntervalMs, maxProbeIntervalMs);
    // Cleared so that only an answer that led to this very search can double the interval next
    // time.
    m_answeredServer.clear();
    m_waitSerial = serial;
    m_waitSlot = slot;
    m_waitServer = server;
    const QString text
        = names.size() == 1
              ? tr("Сервер крейтов %1 не отвечает; модули будут найдены, как только он ответит")
                    .arg(names.first())
              : tr("Серверы крейтов %1 не отвечают; модули будут найдены, как только один из них "
                   "ответит")
                    .arg(names.join(QStringLiteral(", ")));
    // The log gets the text once per change, not on every repeated wait for the same servers.
    if (text != m_searchState)
        Kvaro::Log::instance().warning(text);
    setSearchState(text);
    m_probe->start(servers, m_probeIntervalMs);
}

void VKMModuleSelectionUI::onServerAnswered(quint32 ipv4Addr, quint16 tcpPort)
{
    Kvaro::VKMServiceRef ref(ipv4Addr);
    // The probed port is set as a custom port, so serverKey() names the port that accepted the
    // connection.
    ref.setCustomTcpPort(tcpPort);
    ref.setUseCustomTcpPort(true);
    m_answeredServer = serverKey(ref);
    Kvaro::Log::instance().info(
        tr("Сервер крейтов %1 принимает соединения: поиск модулей повторён").arg(m_answeredServer));
    // A search started by an answer gets a full pass of automatic moves again.
    m_attempts = 0;
    refreshDevList(m_waitSerial, m_waitSlot, m_waitServer);
}

void VKMModuleSelectionUI::setSearchState(const QString &text)
{
    // Equal text emits nothing, so repeated waits for the same servers do not signal the owner
    // again.
    if (text == m_searchState)
        return;
    m_searchState = text;
    emit searchStateChanged(text);
}

void VKMModuleSelectionUI::closeCurModule()
{
    if (!m_current)
        return;
    // Saved while m_current is still set, so the settings hold the module being closed.
    saveSettings();
    if (m_current->isOpened())
        m_current->close();
    // Removing the progress connection keeps a module that stays in m_modules from driving the
    // dialog once it is no longer current.
    disconnect(m_current.data(), &Kvaro::Device::opProgress, this,
               &VKMModuleSelectionUI::onModuleOpProgr);
    m_current.reset();
}

void VKMModuleSelectionUI::saveSettings()
{
    if (!m_current)
        return;
    QSettings settings;
    settings.beginGroup(m_settingsGroup);
    settings.setValue(QStringLiteral("crateSerial"), crateSerialOf(*m_current));
    settings.setValue(QStringLiteral("slot"), m_current->slot());
    settings.setValue(QStringLiteral("server"), serverOf(*m_current));
    settings.endGroup();
}

void VKMModuleSelectionUI::onCrateChanged()
{
    // A crate picked by the user asks for slot 0 and does not move on after an open failure.
    updateCrate(0, false);
}

void VKMModuleSelectionUI::updateCrate(int slot, bool tryOthers)
{
    // Detached so that clearing and filling the box does not call onModuleChanged() per change;
    // the single call below does that instead.
    connectModuleBox(false);
    m_moduleBox->clear();

    const QString serial = selectedCrateSerial();
    // A null serial means no crate is selected. The module box then stays empty, and
    // onModuleChanged() leaves no current module.
    if (!serial.isNull()) {
        int wanted = 0;
        for (const QSharedPointer<VKMModule> &module : qAsConst(m_modules)) {
            if (!inSelectedCrate(*module))
                continue;
            // If several modules match the slot, the last one is taken. With no match, the first
            // item of the crate is chosen.
            if (module->slot() == slot)
                wanted = m_moduleBox->count();
            m_moduleBox->addItem(
                QStringLiteral("%1: %2").arg(module->location(), module->modificationName()),
                module->slot());
        }
        if (m_moduleBox->count() > 0)
            m_moduleBox->setCurrentIndex(wanted);
    }

    onModuleChanged(tryOthers);

    connectModuleBox(true);
}

void VKMModuleSelectionUI::onModuleChanged(bool tryOthers)
{
    // Emitted before the old module closes, so the owner can stop using it first.
    emit beforeModuleChange();
    if (m_current)
        closeCurModule();

    const QString serial = selectedCrateSerial();
    // currentData() is the slot that updateCrate() stored with the item.
    if (!serial.isNull() && m_moduleBox->currentIndex() >= 0) {
        const int slot = m_moduleBox->currentData().toInt();
        for (const QSharedPointer<VKMModule> &module : qAsConst(m_modules)) {
            if (inSelectedCrate(*module) && module->slot() == slot) {
                m_current = module;
                break;
            }
        }
    }

    if (m_current) {
        connect(m_current.data(), &Kvaro::Device::opProgress, this,
                &VKMModuleSelectionUI::onModuleOpProgr, Qt::UniqueConnection);
        Kvaro::Error err;
        m_current->open(m_openFlags, err);
        // A failed module is not kept as current. If a move follows, the nested refresh sets
        // m_current, and the emit below reports that module a second time.
        if (!err.isSuccess()) {
            const QSharedPointer<VKMModule> failed = m_current;
            disconnect(failed.data(), &Kvaro::Device::opProgress, this,
                       &VKMModuleSelectionUI::onModuleOpProgr);
            m_current.reset();
            bool moved = false;
            if (tryOthers) {
                ++m_attempts;
                // Each failure counts as one attempt. For example, with three modules, the first
                // two failures move on (attempts 1 and 2) and the third shows the error box.
                if (m_attempts < m_modules.size()) {
                    const int failedPos = m_modules.indexOf(failed);
                    const QSharedPointer<VKMModule> next
                        = m_modules.at((failedPos + 1) % m_modules.size());
                    refreshDevList(crateSerialOf(*next), next->slot(), serverOf(*next));
                    moved = true;
                }
            }
            if (!moved) {
                QMessageBox::critical(m_parentWidget, tr("Ошибка открытия модуля"),
                                      tr("Не удалось установить связь с модулем.\nВыбирите "
                                         "другой модуль или проверте подключение и нажмите '%1'")
                                          .arg(m_resetBtnName),
                                      QMessageBox::Ok);
            }
        }
    }

    emit moduleChanged(m_current);
}

// The current module's progress drives one dialog: Started recreates it, Progress moves it and
// Finished hides it without deleting it. An empty cancel text leaves the dialog without a cancel
// button. Progress or Finished that arrives before any Started does nothing.
void VKMModuleSelectionUI::onModuleOpProgr(Kvaro::Device::OpStatus status, QString title, int done,
                                           int size, Kvaro::Error err)
{
    Q_UNUSED(err)
    switch (status) {
    case Kvaro::Device::OpStatus::Started:
        // The previous dialog, hidden or not, is deleted before the new one replaces it.
        delete m_progress;
        m_progress = new QProgressDialog(QString(), QString(), 0, 100, m_parentWidget,
                                         Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint
                                             | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
        m_progress->setMinimumWidth(350);
        m_progress->setWindowModality(Qt::WindowModal);
        // The 0..100 range given at construction is replaced by 0..size of this operation.
        m_progress->setMaximum(size);
        m_progress->setValue(done);
        m_progress->show();
        m_progress->setWindowTitle(title);
        break;
    case Kvaro::Device::OpStatus::Progress:
        if (m_progress)
            m_progress->setValue(done);
        break;
    case Kvaro::Device::OpStatus::Finished:
        if (m_progress)
            m_progress->hide();
        break;
    }
}

void VKMModuleSelectionUI::connectCrateBox(bool connectIt)
{
    // UniqueConnection keeps repeated connects from stacking handlers.
    if (connectIt)
        connect(m_crateBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &VKMModuleSelectionUI::onCrateChanged, Qt::UniqueConnection);
    else
        disconnect(m_crateBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                   &VKMModuleSelectionUI::onCrateChanged);
}

// The index arrives as the flag: any item but the first may move on after an open failure.
void VKMModuleSelectionUI::connectModuleBox(bool connectIt)
{
    if (connectIt)
        connect(m_moduleBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &VKMModuleSelectionUI::onModuleChanged, Qt::UniqueConnection);
    else
        disconnect(m_moduleBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                   &VKMModuleSelectionUI::onModuleChanged);
}

QString VKMModuleSelectionUI::selectedCrateSerial() const
{
    const int index = m_crateBox->currentIndex();
    // Returns a null QString when nothing is selected or the index is past the list; callers test
    // this with isNull().
    if (index < 0 || index >= m_crateSerials.size())
        return QString();
    return m_crateSerials.at(index);
}

QString VKMModuleSelectionUI::selectedCrateServer() const
{
    const int index = m_crateBox->currentIndex();
    if (index < 0 || index >= m_crateServers.size())
        return QString();
    return m_crateServers.at(index);
}

bool VKMModuleSelectionUI::inSelectedCrate(const VKMModule &module) const
{
    // Both serial and server must match, because the crate list is keyed by that pair.
    return crateSerialOf(module) == selectedCrateSerial()
           && serverOf(module) == selectedCrateServer();
}
