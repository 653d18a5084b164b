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
    Kvaro::VKM58::registerModuleFactory();
}

Vkm58Rig::~Vkm58Rig()
{
    if (m_service)
        Kvaro::VKMResolver::resolver()->clearServices();
}

bool Vkm58Rig::start(const QStringList &extraArgs, const QStringList &slotKeys)
{
    QString config = QStringLiteral("[server]\nversion = 2.1.0.0\n\n"
                                    "[crate N16S0001]\ntype = VKM-N16\ninterface = ethernet\n"
                                    "state = 2\nfirmware = 2.3.1\nboard = B\nbootloader = 1.2.0\n"
                                    "fpga = 4.7\n\n");
    const QStringList slotList = slotKeys.isEmpty()
                                     ? QStringList{QStringLiteral("modification = 1\nchannels = 8")}
                                     : slotKeys;
    for (int i = 0; i < slotList.size(); ++i) {
        config += QStringLiteral("[slot N16S0001 %1]\nid = 0x2323\n%2\n\n")
                      .arg(i + 1)
                      .arg(slotList.at(i));
    }
    if (!m_capture.isValid()) {
        m_error = QStringLiteral("no temporary capture directory");
        return false;
    }
    return startServer(config, extraArgs);
}

bool Vkm58Rig::startBuiltIn(const QStringList &extraArgs)
{
    if (!m_capture.isValid()) {
        m_error = QStringLiteral("no temporary capture directory");
        return false;
    }
    return startServer(QString(), extraArgs);
}

bool Vkm58Rig::startServer(const QString &config, const QStringList &extraArgs)
{
    QStringList args = extraArgs;
    args << QStringLiteral("--capture-dir") << m_capture.path();
    if (!m_vkmd.start(config, args)) {
        m_error = m_vkmd.errorString();
        return false;
    }
    Kvaro::VKMServiceRef ref;
    ref.setCustomTcpPort(m_vkmd.port());
    ref.setUseCustomTcpPort(true);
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
        if (crate->serial() != QLatin1String(crateSerial()))
            continue;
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
    const QString status = m_vkmd.ctl({QStringLiteral("status")});
    // The slot's lines follow a line that names it; the first matching key after it is its own.
    const QStringList lines = status.split(QLatin1Char('\n'));
    const QRegularExpression slotLine(QStringLiteral("\\bslot %1\\b").arg(slot),
                                      QRegularExpression::CaseInsensitiveOption);
    bool inSlot = false;
    for (const QString &line : lines) {
        if (slotLine.match(line).hasMatch())
            inSlot = true;
        const QString t = line.trimmed();
        if (inSlot && t.startsWith(key + QStringLiteral(": ")))
            return t.mid(key.size() + 2);
    }
    return QString();
}

QString Vkm58Rig::lastRecording(int slot) const
{
    const QDir dir(m_capture.path());
    const QRegularExpression re(
        QStringLiteral("^N16S0001-slot%1-.*-run(\\d+)(-\\d+)?\\.wav$").arg(slot));
    QString best;
    int bestRun = -1;
    for (const QString &name : dir.entryList({QStringLiteral("*.wav")}, QDir::Files)) {
        const QRegularExpressionMatch m = re.match(name);
        if (m.hasMatch() && m.captured(1).toInt() > bestRun) {
            bestRun = m.captured(1).toInt();
            best = dir.filePath(name);
        }
    }
    return best;
}
