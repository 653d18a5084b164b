#pragma once

#include "kvaro/core/Error.h"

#include <QObject>
#include <QSharedPointer>
#include <QTimer>

namespace Kvaro {

class VKM58;

// Watches the program's open module for what ends or changes its output without the program
// asking, and finds the module again after its connection is gone.
//
// - A lost connection, the server shutting down and the operator dropping the module channel
//   are known from the module API's connection as soon as its receiving thread sees them; the
//   program's run then ends on this side (the module cannot be asked any more) and connectionLost
//   tells why.
// - The module stopping by itself, while the program runs it, shows in its periodic status
//   (sent every 100 ms unless configured off): generationStopped.
// - A module that plays although the program started nothing on this connection (left by a
//   client that was dropped, or started by another program) is found the same way: foundPlaying,
//   once per connection.
// - After a loss the same module object (same crate, same slot) is opened again, first after
//   reopenFirstMs, then at doubling intervals up to reopenMaxMs, until it opens (reopened) or
//   watching ends; each failure is announced (reopenFailed), with slotTaken when another client
//   holds the module. The run is never started again here.
//
// Cost: a look at the module API's last status every checkPeriodMs (a coarse timer); no request
// goes to the module or the server while the module is open.
// Threads: the application thread (the module's).
class VKM58Supervisor : public QObject
{
    Q_OBJECT

public:
    enum class Loss {
        ConnectionLost, // the server died or the network went away
        ServerShutdown, // the server announced that it is shutting down
        Dropped         // the server's operator closed the module channel
    };
    Q_ENUM(Loss)

    static const int checkPeriodMs = 250;
    static const int reopenFirstMs = 500;
    static const int reopenMaxMs = 2000;

    explicit VKM58Supervisor(QObject *parent = nullptr);
    ~VKM58Supervisor() override;

    // Watches module from now on (null: nothing); a loss of an earlier module is forgotten.
    void watch(const QSharedPointer<VKM58> &module);
    QSharedPointer<VKM58> module() const { return m_module; }
    // True from a loss until the module is open again.
    bool isLost() const { return m_lost; }
    Loss loss() const { return m_loss; }
    // The crate API's status of the loss (success when nothing is lost).
    const Error &lossError() const { return m_lossError; }
    // A failure of an operation on the module (a stream worker's send): true when it tells of a
    // lost connection, which is then taken as the loss at once (the module API's receiving
    // thread may see it a moment later). Looks at the connection first.
    bool takeFailure(const Error &err);
    // Whether a crate API status tells that the connection is gone.
    static bool isConnectionLoss(const Error &err);
    // Which loss a crate API status tells of.
    static Loss lossOf(const Error &err);
    // Whether an open failure says that another client holds the module channel.
    static bool isSlotTaken(const Error &err);

signals:
    void connectionLost(Kvaro::VKM58Supervisor::Loss loss, Kvaro::Error err);
    void generationStopped();
    void foundPlaying();
    void reopened();
    void reopenFailed(Kvaro::Error err, bool slotTaken);

private slots:
    void check();
    void reopen();

private:
    void lose(const Error &err);

    QSharedPointer<VKM58> m_module;
    QTimer m_checkTimer;
    QTimer m_reopenTimer;
    int m_reopenDelayMs = reopenFirstMs;
    bool m_lost = false;
    Loss m_loss = Loss::ConnectionLost;
    Error m_lossError;
    // Announced for the current connection / run already.
    bool m_playingSeen = false;
    bool m_stopSeen = false;
};

} // namespace Kvaro

Q_DECLARE_METATYPE(Kvaro::VKM58Supervisor::Loss)
