/*
 * Drives a vkmd process for VKM58 tests and reaches its modules through the library's resolver. A
 * start method writes a configuration text (or passes none), starts the server with its capture
 * directory and registers a service for its port with the resolver. openModule then lists that
 * service's crates and opens the slot's module. The status helpers and lastRecording read the
 * running server's status and the capture directory. The destructor clears the resolver's services
 * once one was added.
 */
#include "Vkm58Rig.h"

#include "kvaro/vkm/VKMCrate.h"
#include "kvaro/vkm/VKMResolver.h"
#include "kvaro/vkm/VKMService.h"
#include "kvaro/vkm/VKMServiceRef.h"
#include "kvaro/vkm58/VKM58.h"

#include <QDir>
#include <QRegularExpression>

Vkm58Rig::Vkm58Rig()
{
    // Registered before any start, so that the crates discovery lists can hold VKM58 objects.
    Kvaro::VKM58::registerModuleFactory();
}

Vkm58Rig::~Vkm58Rig()
{
    // Only when startServer got as far as registering a service; clearServices drops every service
    // the resolver holds, not just this one.
    if (m_service)
        Kvaro::VKMResolver::resolver()->clearServices();
}

bool Vkm58Rig::start(const QStringList &extraArgs, const QStringList &slotKeys)
{
    VkmdConfig config;
    // One crate under crateSerial(), which openModule and the status helpers look up by the same
    // serial.
    config.version("2.1.0.0").crate(crateSerial()).set("state", 2).versionTexts();
    if (slotKeys.isEmpty())
        config.vkm58(1);
    for (int i = 0; i < slotKeys.size(); ++i)
        config.slot(i + 1, VkmdConfig::kVkm58).lines(slotKeys.at(i).toStdString());
    // The configuration text is built before this check, but nothing is started when the capture
    // directory is missing.
    if (!m_capture.isValid()) {
        m_error = QStringLiteral("no temporary capture directory");
        return false;
    }
    return startServer(QString::fromStdString(config.text()), extraArgs);
}

QSharedPointer<Kvaro::VKM58> Vkm58Rig::startWithModule(const QStringList &extraArgs,
                                                       const QStringList &slotKeys)
{
    return start(extraArgs, slotKeys) ? openModule(1) : QSharedPointer<Kvaro::VKM58>();
}

bool Vkm58Rig::startBuiltIn(const QStringList &extraArgs)
{
    if (!m_capture.isValid()) {
        m_error = QStringLiteral("no temporary capture directory");
        return false;
    }
    // An empty configuration text makes startServer pass no configuration, leaving vkmd on its
    // built-in one.
    return startServer(QString(), extraArgs);
}

bool Vkm58Rig::startServer(const QString &config, const QStringList &extraArgs)
{
    QStringList args = extraArgs;
    // The caller's arguments come first and the capture directory is always appended, so
    // recordings land where lastRecording looks.
    args << QStringLiteral("--capture-dir") << m_capture.path();
    if (!m_vkmd.start(config, args)) {
        m_error = m_vkmd.errorString();
        return false;
    }
    Kvaro::VKMServiceRef ref;
    ref.setCustomTcpPort(m_vkmd.port());
    ref.setUseCustomTcpPort(true);
    // The service is kept so that openModule can limit discovery to this server alone.
    m_service = Kvaro::VKMResolver::resolver()->addService(ref);
    return true;
}

QSharedPointer<Kvaro::VKM58> Vkm58Rig::openModule(int slot)
{
    Kvaro::Error err;
    const QList<QSharedPointer<Kvaro::VKMCrate>> crates
        = Kvaro::VKMResolver::resolver()->getCratesList({m_service}, err);
    if (!err.isSuccess()) {
        m_error = QStringLiteral("crate list: %1 %2").arg(err.code()).arg(err.msg());
        return {};
    }
    for (const QSharedPointer<Kvaro::VKMCrate> &crate : crates) {
        // Crates with other serials are skipped; when none matches, the loop ends in the "not
        // listed" error below.
        if (crate->serial() != QLatin1String(crateSerial()))
            continue;
        // The cast yields null both for an empty slot and for a module of another class, and both
        // give the same error.
        auto dev = qSharedPointerObjectCast<Kvaro::VKM58>(crate->module(slot));
        if (!dev) {
            m_error = QStringLiteral("slot %1 holds no VKM58 object").arg(slot);
            return {};
        }
        dev->open(err);
        if (!err.isSuccess()) {
            m_error = QStringLiteral("open: %1 %2").arg(err.code()).arg(err.msg());
            return {};
        }
        return dev;
    }
    m_error = QStringLiteral("crate %1 not listed").arg(QLatin1String(crateSerial()));
    return {};
}

QString Vkm58Rig::statusValue(int slot, const QString &key) const
{
    return m_vkmd.status().module(QLatin1String(crateSerial()), slot, key);
}

qint64 Vkm58Rig::framesPlayed(int slot) const
{
    return statusValue(slot, QStringLiteral("frames_played")).toLongLong();
}

bool Vkm58Rig::playing(qint64 frames, int slot) const
{
    const VkmdStatus st = m_vkmd.status();
    const QString serial = QLatin1String(crateSerial());
    // State and count come from one status snapshot, so a run that has begun cannot be paired with
    // an older run's count.
    return st.module(serial, slot, QStringLiteral("state")).startsWith(QLatin1String("running"))
           && st.module(serial, slot, QStringLiteral("frames_played")).toLongLong() >= frames;
}

QString Vkm58Rig::lastRecording(int slot) const
{
    const QDir dir(m_capture.path());
    // Group 1 is the run number; the optional "-digits" part lets further files of the same run
    // match as well.
    const QRegularExpression re(
        QStringLiteral("^N16S0001-slot%1-.*-run(\\d+)(-\\d+)?\\.wav$").arg(slot));
    QString best;
    int bestRun = -1;
    for (const QString &name : dir.entryList({QStringLiteral("*.wav")}, QDir::Files)) {
        const QRegularExpressionMatch m = re.match(name);
        // Runs compare as numbers, not as text: with run2 and run10 present, run10 wins; on equal
        // numbers the first file listed stays.
        if (m.hasMatch() && m.captured(1).toInt() > bestRun) {
            bestRun = m.captured(1).toInt();
            best = dir.filePath(name);
        }
    }
    return best;
}
