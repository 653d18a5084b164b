/*
 * Runs the single-threaded server loop around one epoll descriptor. Registered on it are an
 * eventfd (woken by wake()), a signalfd for SIGINT and SIGTERM, the listening socket once listen()
 * has bound it, and each client socket, which Connection registers itself. Each turn of run()
 * waits no longer than loopTimeoutMs allows and then sorts the events: accepts newcomers, drains
 * the wake counter, notes a stop signal, and handles writes at once while collecting reads for
 * serveClients. After that it refreshes interest if the I/O budget loosened, trims the heap, polls
 * the simulation, resumes accepting, fires connection timers and drops finished connections.
 * m_connections, keyed by socket, is the shared table that every step looks up and erases from.
 */
#include "platform/vkmd/Server.h"

#include "platform/vkmapi/vkmapi.h"
#include "platform/vkmd/Connection.h"
#include "platform/vkmd/ControlCommands.h"
#include "platform/vkmd/ServerLog.h"
#include "platform/vkmd/Simulation.h"
#include "platform/vkmd/StatusFacts.h"
#include "platform/wire/PayloadWriter.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vkmd {

namespace {
// How long accepting stays off after the process ran out of descriptors or memory, before the
// listening socket is watched again.
constexpr auto kAcceptPause = std::chrono::milliseconds(250);
// Time a turn of the loop spends on connections other than module channels' holders.
constexpr auto kOthersSlice = std::chrono::milliseconds(2);
// Events taken from epoll at once: all the connections a server may have, so that a ready
// module channel is never left for a later turn.
constexpr size_t kMaxEvents = 1024;

std::string peerText(const sockaddr_in &sa)
{
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sa.sin_addr, buf, sizeof buf);
    return std::string(buf) + ":" + std::to_string(ntohs(sa.sin_port));
}
} // namespace

// m_control is handed this server as its ServerInfo, so its status commands reach infoText and
// infoFacts. m_context is declared after m_control, m_budget and m_memoryTrouble, which makes it
// safe for it to refer to all three.
Server::Server(Simulation &sim, const ConnectionLimits &limits)
    : m_sim(sim)
    , m_control(std::make_unique<ControlCommands>(sim, static_cast<const ServerInfo &>(*this)))
    , m_limits(limits)
    , m_budget(limits.ioBudgetBytes)
    , m_admission(limits)
    , m_context{sim, *m_control, m_budget, m_memoryTrouble}
{
    m_epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    // The wake eventfd is watched for input, so that a wake() from any thread ends a blocking
    // epoll_wait.
    ev.data.fd = m_wakeFd;
    ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_wakeFd, &ev);

    // A signalfd reports only signals that are blocked, so these two arrive here only if the
    // caller blocked them beforehand.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    m_signalFd = ::signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
    ev.data.fd = m_signalFd;
    ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_signalFd, &ev);

    // The simulation gets a way to interrupt the loop's wait. The destructor unsets it first, so
    // the callback cannot reach a server being destroyed.
    m_sim.setWakeLoop([this] { wake(); });
}

Server::~Server()
{
    m_sim.setWakeLoop(nullptr);
    // Connections are destroyed before the descriptors they are registered with, and the epoll
    // descriptor is closed last.
    m_connections.clear();
    for (int fd : {m_listenFd, m_signalFd, m_wakeFd, m_epollFd}) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool Server::listen(const std::string &addr, uint16_t port, std::string &error)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    // Only dotted IPv4 text is accepted. A host name such as localhost fails here.
    if (::inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) != 1) {
        error = "\"" + addr + "\" is not an IPv4 address";
        return false;
    }
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // SO_REUSEADDR lets a restarted server bind its port while old connections still linger in
    // TIME_WAIT.
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        error
            = "cannot listen on " + addr + ":" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    // Newcomers wait in the kernel while the loop serves others: a queue as long as the table,
    // so that a burst of them is not dropped (and retried a second later).
    if (::listen(m_listenFd, int(std::min<size_t>(m_limits.maxConnections, 4096))) != 0) {
        error = std::string("listen: ") + std::strerror(errno);
        return false;
    }
    // With port 0 the kernel chose the port. getsockname reads it back for port() and for the log
    // text.
    socklen_t len = sizeof sa;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&sa), &len);
    m_port = ntohs(sa.sin_port);
    m_listenText = addr + ":" + std::to_string(m_port);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = m_listenFd;
    ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_listenFd, &ev);
    if ((ntohl(sa.sin_addr.s_addr) >> 24) != 127)
        ServerLog::write(LogLevel::Warning, "listening on " + m_listenText
                                                + ": other computers can reach this server");
    return true;
}

// Adds 1 to the eventfd counter. One read in run() resets the counter, so many wakes before a turn
// cost a single wakeup.
void Server::wake()
{
    const uint64_t one = 1;
    // A full counter already means "wake up"; nothing to handle.
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

std::string Server::infoText() const
{
    std::string s = "listening on " + m_listenText + ", " + std::to_string(m_connections.size())
                    + " connection(s), allowed: " + m_limits.allow.text() + "\n"
                    + "held for clients: " + std::to_string(m_budget.held()) + " of "
                    + std::to_string(m_budget.limit()) + " bytes (peak "
                    + std::to_string(m_budget.peak()) + ")";
    return s;
}

void Server::infoFacts(StatusFacts &server) const
{
    server.add("listen", m_listenText);
    server.add("connections", m_connections.size());
    server.add("allow", m_limits.allow.text());
    server.add("held_bytes", m_budget.held());
    server.add("held_limit_bytes", m_budget.limit());
    server.add("held_peak_bytes", m_budget.peak());
}

// Logs only at the start of an episode; the next successful accept clears m_acceptTrouble. The
// listening socket is re-registered with no events, so epoll stops reporting it until run()
// restores EPOLLIN at m_acceptResume.
void Server::pauseAccepting(int error)
{
    if (!m_acceptTrouble)
        ServerLog::write(LogLevel::Warning, std::string("cannot accept connections: ")
                                                + std::strerror(error)
                                                + "; new clients wait until it clears");
    m_acceptTrouble = true;
    m_acceptPaused = true;
    m_acceptResume = Clock::now() + kAcceptPause;
    epoll_event ev{};
    ev.data.fd = m_listenFd;
    ::epoll_ctl(m_epollFd, EPOLL_CTL_MOD, m_listenFd, &ev);
}

// Asks Admission whether the newcomer fits, and logs a refusal through the rate-limited
// m_refusals. A chosen victim gets a VKM_ERR_RESOURCES notice unless it is already closing. It
// then leaves the table at once, so the new connection has room when it is added.
bool Server::makeRoom(uint32_t addr, const std::string &peer)
{
    const Admission::Decision d = m_admission.decide(addr, m_connections);
    if (!d.admit) {
        m_refusals.write(
            std::string(d.shareFull ? "connections from this computer or address" : "connections")
            + " at their limit, each holding a module channel or waiting; closing " + peer);
        return false;
    }
    if (d.victim) {
        if (!d.victim->closing()) {
            m_evictions.write("closing connection of " + d.victim->peerName()
                              + ", the least recently active, to make room for " + peer);
            d.victim->closeWithNotice(VKM_ERR_RESOURCES);
        }
        // The victim is removed even when it was already closing, because the newcomer needs its
        // place now. An empty reason and not malformed give only a Debug line.
        closeConnection(d.victim->fd(), "", false);
    }
    return true;
}

void Server::refuseNotAllowed(int fd, const std::string &peer)
{
    m_notAllowed.write("refused " + peer + ": not in the allowed networks (" + m_limits.allow.text()
                       + ")");
    // The client learns why from a notice in place of the handshake's reply. Its handshake is
    // read first: a socket closed with unread bytes is reset, which could overtake the notice.
    uint8_t discard[512];
    // A single nonblocking read of at most 512 bytes. Bytes that have not arrived yet, or that go
    // beyond 512, stay unread.
    [[maybe_unused]] const ssize_t got = ::recv(fd, discard, sizeof discard, MSG_DONTWAIT);
    std::vector<uint8_t> notice(vkmwire::kHeaderSize);
    vkmwire::FrameHeader h;
    h.type = static_cast<uint16_t>(vkmwire::MsgType::Notice);
    // The notice's payload is the single 32-bit status written next, hence a length of 4.
    h.length = 4;
    vkmwire::encodeHeader(h, notice.data());
    vkmwire::PayloadWriter(notice).i32(VKM_ERR_NOT_ALLOWED);
    // Nonblocking, and MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE. The result does
    // not matter because the socket closes right after.
    [[maybe_unused]] const ssize_t sent
        = ::send(fd, notice.data(), notice.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
}

// Takes at most 64 newcomers per readiness event, so a burst of connects cannot stall the loop.
// The rest stay in the listen queue, and the level-triggered socket is reported again on the next
// turn.
void Server::acceptClients()
{
    for (int i = 0; i < 64; ++i) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr *>(&sa), &len,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int e = errno;
            // Aborted handshakes and interrupts use up one of the 64 tries but do not end the
            // batch.
            if (e == EINTR || e == ECONNABORTED)
                continue;
            // Running out of descriptors or memory pauses accepting; otherwise the queue would
            // stay readable and wake the loop without pause. EAGAIN just means the queue is empty,
            // and any other error is logged; both end the batch.
            if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM)
                pauseAccepting(e);
            else if (e != EAGAIN && e != EWOULDBLOCK)
                ServerLog::write(LogLevel::Warning, std::string("accept: ") + std::strerror(e));
            return;
        }
        // Any successful accept ends an exhaustion episode, so the next episode is logged again.
        if (m_acceptTrouble) {
            ServerLog::write(LogLevel::Info, "accepting connections again");
            m_acceptTrouble = false;
        }
        const std::string peer = peerText(sa);
        const uint32_t addr = ntohl(sa.sin_addr.s_addr);
        // The allow list is checked before admission, so a refused peer never displaces an
        // existing connection.
        if (!m_limits.allow.allows(addr)) {
            refuseNotAllowed(fd, peer);
            continue;
        }
        if (!makeRoom(addr, peer)) {
            ::close(fd);
            continue;
        }
        // TCP_NODELAY sends small replies at once instead of holding them back under Nagle's
        // algorithm.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const bool loopback = (addr >> 24) == 127;
        ServerLog::write(LogLevel::Debug, "connection from " + peer);
        try {
            // operator[] inserts an empty entry before make_unique runs. If allocation throws, the
            // catch erases that entry so no null connection stays in the table.
            m_connections[fd]
                = std::make_unique<Connection>(fd, m_epollFd, peer, addr, loopback, m_context);
        } catch (const std::bad_alloc &) {
            m_connections.erase(fd);
            ::close(fd);
            pauseAccepting(ENOMEM);
            return;
        }
    }
}

// An unknown fd is ignored, so closing the same fd twice does no harm. The peer name is copied
// before erase because erasing destroys the Connection that holds it. Malformed closes log at
// Warning, all others at Debug.
void Server::closeConnection(int fd, const std::string &reason, bool malformed)
{
    const auto it = m_connections.find(fd);
    if (it == m_connections.end())
        return;
    const std::string peer = it->second->peerName();
    ::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, fd, nullptr);
    m_connections.erase(it);
    if (malformed)
        ServerLog::write(LogLevel::Warning, "closed connection of " + peer + ": " + reason);
    else
        ServerLog::write(LogLevel::Debug, "connection of " + peer + " closed"
                                              + (reason.empty() ? "" : ": " + reason));
}

// Any connection with a backlog makes the wait zero, so queued requests are not delayed. Otherwise
// the loop waits until the earliest of the simulation's next event, every connection's deadline
// and the accept resume time. For example, 3.4 ms ahead truncates to 3 and returns 4; 5 s ahead
// returns 1000.
int Server::loopTimeoutMs() const
{
    Clock::time_point next = m_sim.nextEvent();
    for (const auto &c : m_connections) {
        if (c.second->hasBacklog())
            return 0;
        next = std::min(next, c.second->deadline());
    }
    if (m_acceptPaused)
        next = std::min(next, m_acceptResume);
    const Clock::time_point now = Clock::now();
    if (next <= now)
        return 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
    // Round up so that the loop never wakes before the event; at least once a second.
    return int(std::min<long long>(ms + 1, 1000));
}

// A closing connection is no longer read. It is dropped here only on a hang-up or error; otherwise
// run() closes it once readyToClose says so.
void Server::serveOne(int fd, uint32_t ev)
{
    const auto it = m_connections.find(fd);
    if (it == m_connections.end())
        return;
    Connection &c = *it->second;
    std::string reason;
    if (c.closing()) {
        if (ev & (EPOLLHUP | EPOLLRDHUP | EPOLLERR))
            closeConnection(fd, "", false);
        return;
    }
    bool malformed = false;
    // Memory running out while serving one client ends that client only.
    try {
        if (!c.onReadable(reason, malformed))
            closeConnection(fd, reason, malformed);
        else if (ev & (EPOLLHUP | EPOLLRDHUP | EPOLLERR))
            // Gone while it was not being read (output at its cap, or held back), or gone after
            // requests it will not wait for: nothing can reach it, and the hang-up would be
            // reported on every turn. (The protocol has no use for a half-closed connection.)
            closeConnection(fd, "", false);
    } catch (const std::bad_alloc &) {
        // Rate-limited, because a client can provoke this as often as it likes.
        m_memoryTrouble.write("client " + c.peerName() + ": out of memory; connection closed");
        closeConnection(fd, "out of memory", false);
    } catch (const std::exception &e) {
        // The standard library out of some other resource (a thread): the same.
        closeConnection(fd, e.what(), true);
    }
}

void Server::serveClients(const std::vector<std::pair<int, uint32_t>> &readable)
{
    // Who has something to do: readable, or whole requests waiting; by socket, with its events.
    std::map<int, uint32_t> due(readable.begin(), readable.end());
    // Connections with a backlog join with events 0, so serveOne sees no hang-up for them. emplace
    // keeps the real events of one that is also readable.
    for (const auto &c : m_connections) {
        if (c.second->hasBacklog())
            due.emplace(c.first, 0);
    }
    if (due.empty())
        return;
    std::vector<std::pair<int, uint32_t>> others;
    // due is ordered by fd, so others comes out sorted, which the upper_bound below relies on.
    for (const auto &d : due) {
        const auto it = m_connections.find(d.first);
        if (it == m_connections.end())
            continue;
        // Module channel holders are served once each, before the others and outside the slice.
        if (it->second->holdsModule())
            serveOne(d.first, d.second);
        else
            others.push_back(d);
    }
    // The others in turn, from the one after the last served, for one slice: round after round
    // while some of them still have whole requests waiting (a lone busy client is not held to
    // one round a turn).
    const auto first
        = std::upper_bound(others.begin(), others.end(), m_lastServed,
                           [](int fd, const std::pair<int, uint32_t> &d) { return fd < d.first; });
    // Serving restarts after m_lastServed. With fds 5, 7, 9 and m_lastServed 7, the order becomes
    // 9, 5, 7. With -1, or with a value above every fd, the order stays as it is.
    std::rotate(others.begin(), first, others.end());
    const Clock::time_point sliceEnd = Clock::now() + kOthersSlice;
    bool again = true;
    // Rounds after the first pass events 0 and skip connections with no backlog, so only whole
    // waiting requests are served again.
    for (bool firstRound = true; again; firstRound = false) {
        again = false;
        for (const auto &d : others) {
            const auto it = m_connections.find(d.first);
            if (it == m_connections.end() || (!firstRound && !it->second->hasBacklog()))
                continue;
            serveOne(d.first, firstRound ? d.second : 0);
            m_lastServed = d.first;
            // Looked up again because serveOne may have closed and erased the connection.
            const auto still = m_connections.find(d.first);
            again = again || (still != m_connections.end() && still->second->hasBacklog());
            // The slice is checked only after each serve, so one long request can overrun it.
            if (Clock::now() >= sliceEnd)
                return;
        }
    }
}

// Tracks the most held since the last trim. Once that mark is above 8 MiB and the amount held
// falls under a quarter of it, malloc_trim hands freed heap back to the system. For example, a 40
// MiB peak trims once held drops below 10 MiB, and the mark then restarts at the held amount.
void Server::giveBackMemory()
{
    m_heldMark = std::max(m_heldMark, m_budget.held());
    if (m_heldMark > (size_t(8) << 20) && m_budget.held() < m_heldMark / 4) {
        ::malloc_trim(0);
        m_heldMark = m_budget.held();
    }
}

int Server::run()
{
    ServerLog::write(LogLevel::Info, "serving on " + m_listenText + " (simulated crates)");
    std::vector<epoll_event> events(kMaxEvents);
    std::vector<std::pair<int, uint32_t>> readable;
    bool stop = false;
    Clock::time_point simTroubleLogged{}; // failures of the simulation: once a second
    while (!stop) {
        const int n = ::epoll_wait(m_epollFd, events.data(), int(events.size()), loopTimeoutMs());
        // An interrupted wait is not an error. With n negative no event is handled, but the rest
        // of the turn still runs.
        if (n < 0 && errno != EINTR) {
            ServerLog::write(LogLevel::Error, std::string("epoll_wait: ") + std::strerror(errno));
            return 1;
        }
        readable.clear();
        for (int i = 0; i < n; ++i) {
            const int fd = events[size_t(i)].data.fd;
            const uint32_t ev = events[size_t(i)].events;
            if (fd == m_listenFd) {
                acceptClients();
            } else if (fd == m_wakeFd) {
                uint64_t count = 0;
                // Reading resets the eventfd counter; the wakeup itself was all that was needed.
                [[maybe_unused]] const ssize_t r = ::read(m_wakeFd, &count, sizeof count);
            } else if (fd == m_signalFd) {
                signalfd_siginfo info{};
                // A short read leaves stop unset. Only SIGINT and SIGTERM are in the mask, so any
                // signal that is not SIGINT is reported as SIGTERM.
                if (::read(m_signalFd, &info, sizeof info) == ssize_t(sizeof info)) {
                    ServerLog::write(LogLevel::Info,
                                     std::string("received ")
                                         + (info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM")
                                         + ", shutting down");
                    stop = true;
                }
            } else {
                const auto it = m_connections.find(fd);
                if (it == m_connections.end())
                    continue;
                // Writing comes first, so a write error closes the connection before any read is
                // tried.
                if ((ev & EPOLLOUT) && !it->second->onWritable()) {
                    closeConnection(fd, "write error", false);
                    continue;
                }
                // Reads are collected rather than done here, so that serveClients can put module
                // holders first and rotate the others fairly.
                if (ev & (EPOLLIN | EPOLLHUP | EPOLLRDHUP | EPOLLERR))
                    readable.emplace_back(fd, ev);
            }
        }
        serveClients(readable);
        // When takeLoosened reports true, every connection recomputes its epoll interest, so those
        // whose interest depends on the budget pick up the change.
        if (m_budget.takeLoosened()) {
            for (auto &c : m_connections)
                c.second->refreshInterest();
        }
        giveBackMemory();
        // A throwing simulation poll does not stop the server. Its errors are logged at most once
        // a second.
        try {
            m_sim.poll();
        } catch (const std::exception &e) {
            if (Clock::now() - simTroubleLogged >= std::chrono::seconds(1)) {
                ServerLog::write(LogLevel::Error, std::string("simulation: ") + e.what());
                simTroubleLogged = Clock::now();
            }
        }

        const Clock::time_point now = Clock::now();
        // Accepting resumes here rather than on its own timer; loopTimeoutMs made sure the loop
        // wakes by m_acceptResume.
        if (m_acceptPaused && now >= m_acceptResume) {
            m_acceptPaused = false;
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = m_listenFd;
            ::epoll_ctl(m_epollFd, EPOLL_CTL_MOD, m_listenFd, &ev);
        }
        std::vector<int> done;
        for (const auto &c : m_connections) {
            // Requests and replies that have crossed a throttled link.
            std::string reason;
            bool malformed = false;
            // Only connections whose deadline has passed get onTimer. A failure with no reason is
            // logged as a write error.
            if (c.second->deadline() <= now && !c.second->onTimer(now, reason, malformed)) {
                closeConnection(c.first, reason.empty() ? "write error" : reason, malformed);
                break; // the map changed; the rest waits for the next turn
            }
        }
        // Closes are collected first because closeConnection erases from the table being walked.
        for (const auto &c : m_connections) {
            if (c.second->readyToClose(now))
                done.push_back(c.first);
            else if (c.second->helloExpired(now))
                done.push_back(c.first);
        }
        for (int fd : done)
            closeConnection(fd, "handshake missing or connection closing", false);
    }

    // Clients learn why their connections end; then every channel is released.
    for (auto &c : m_connections) {
        // Connections already closing keep the notice they had. The rest are told VKM_ERR_SHUTDOWN
        // before clear destroys them.
        if (!c.second->closing())
            c.second->closeWithNotice(VKM_ERR_SHUTDOWN);
    }
    m_connections.clear();
    ServerLog::write(LogLevel::Info, "stopped");
    return 0;
}

} // namespace vkmd
