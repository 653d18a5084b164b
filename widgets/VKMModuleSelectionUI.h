#pragma once

#include "kvaro/core/Device.h"
#include "kvaro/core/Error.h"

#include <QObject>
#include <QSharedPointer>
#include <QStringList>

class QComboBox;
class QProgressDialog;
class QWidget;

namespace Kvaro {
class DeviceValidator;
class VKMModule;
class VKMServerProbe;
class VKMService;
class VKMServiceRef;
} // namespace Kvaro

// Drives a window's crate and module combo boxes: lists the crates that hold modules the
// validator accepts and the modules of the chosen crate, keeps exactly one of them open and
// current, remembers the choice ("crateSerial", "slot" and the crate's server "server") in a
// settings group, and tells the owner before and after the current module changes. Crates of
// every server discovery knows are listed, a crate of another server than the local default one
// with its server; a crate is told apart by its server and its serial. The combo boxes and the
// parent widget (parent of the progress dialog and the message boxes) belong to the window.
//
// When no module is open because a server did not answer (nobody listening at its address),
// the search is repeated by itself as soon as such a server accepts connections (probed every
// 2 s in the background, never blocking the window), reopening the module that was asked for;
// searchStateChanged() tells the owner meanwhile, and the log once.
//
// Threads: the GUI thread only.
class VKMModuleSelectionUI : public QObject
{
    Q_OBJECT

public:
    VKMModuleSelectionUI(QSharedPointer<Kvaro::DeviceValidator> validator, QComboBox *crateBox,
                         QComboBox *moduleBox, QWidget *parent, const QString &settingsGroup);
    VKMModuleSelectionUI(const QStringList &devNames, QComboBox *crateBox, QComboBox *moduleBox,
                         QWidget *parent, const QString &settingsGroup);
    ~VKMModuleSelectionUI() override;

    void setDevOpenFlags(QFlags<Kvaro::Device::OpenFlag> flags) { m_openFlags = flags; }
    // Name of the button that starts a new search, quoted in the messages.
    void setResetBtnName(const QString &name) { m_resetBtnName = name; }

    // The open module, or null.
    QSharedPointer<Kvaro::VKMModule> currentModule() const { return m_current; }
    // "ADDRESS:PORT" of a server, as the settings keep it.
    static QString serverKey(const Kvaro::VKMServiceRef &ref);
    // Modules found by the last refresh, in discovery order.
    QList<QSharedPointer<Kvaro::VKMModule>> modules() const { return m_modules; }

    // What the owner shows while the search waits for servers (naming them); empty otherwise.
    QString searchState() const { return m_searchState; }

signals:
    void beforeModuleChange();
    void moduleChanged(QSharedPointer<Kvaro::VKMModule> module);
    // The search began or stopped waiting for servers that did not answer: text names them
    // (empty: it waits no more).
    void searchStateChanged(const QString &text);

public slots:
    void reset(bool refresh = true);
    // server: "ADDRESS:PORT" of the crate's server (serverKey()); empty: any server.
    void refreshDevList(QString crateSerial = QString(), int slot = 0, QString server = QString());
    void closeCurModule();
    void saveSettings();
    void onCrateChanged();
    void updateCrate(int slot = 0, bool tryOthers = false);
    void onModuleChanged(bool tryOthers);
    void onModuleOpProgr(Kvaro::Device::OpStatus status, QString title, int done, int size,
                         Kvaro::Error err);

private:
    // After a search: waits for the servers of unanswered when no module is open, else stops
    // waiting. serial, slot and server: what the search looked for, looked for again.
    void waitForServers(const QList<QSharedPointer<Kvaro::VKMService>> &unanswered,
                        const QString &serial, int slot, const QString &server);
    void onServerAnswered(quint32 ipv4Addr, quint16 tcpPort);
    void setSearchState(const QString &text);
    void connectCrateBox(bool connect);
    void connectModuleBox(bool connect);
    QString selectedCrateSerial() const;
    QString selectedCrateServer() const;
    bool inSelectedCrate(const Kvaro::VKMModule &module) const;

    QComboBox *m_crateBox;
    QComboBox *m_moduleBox;
    QString m_settingsGroup;
    QList<QSharedPointer<Kvaro::VKMModule>> m_modules;
    QSharedPointer<Kvaro::VKMModule> m_current;
    QStringList m_crateNames;   // modification name of each listed crate
    QStringList m_crateSerials; // in crate combo order
    QStringList m_crateServers; // the server of each listed crate (serverKey)
    QWidget *m_parentWidget;
    QProgressDialog *m_progress = nullptr; // owned
    // Modules tried since the last reset: bounds the automatic moves to one pass over the list.
    int m_attempts = 0;
    QFlags<Kvaro::Device::OpenFlag> m_openFlags;
    const bool m_showNotFoundWarning = true;
    QString m_resetBtnName;
    QSharedPointer<Kvaro::DeviceValidator> m_validator;
    Kvaro::VKMServerProbe *m_probe; // child
    // Probe interval, ms: doubled while a server that accepts connections still cannot be asked
    // (it takes connections and closes them), back to the start value on a reset.
    int m_probeIntervalMs;
    QString m_searchState;
    // What the waiting search looks for again.
    QString m_waitSerial;
    int m_waitSlot = 0;
    QString m_waitServer;
    QString m_answeredServer; // the server whose answer started the current search, if any
};
