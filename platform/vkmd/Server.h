#pragma once

#include "platform/vkmd/Admission.h"
#include "platform/vkmd/Connection.h"
#include "platform/vkmd/ControlCommands.h"
#include "platform/vkmd/IoBudget.h"
#include "platform/vkmd/RateLimitedLog.h"
#include "platform/vkmd/ServerConfig.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vkmd {

class Simulation;

// The server's event loop: one thread serves the listening socket, every client connection,
// the simulation's ticks and the shutdown signals (SIGINT, SIGTERM through a signalfd; the
// caller blocks them in every thread before creating any).
//
// Each turn serves the clients with something to do a bounded amount each: first every holder
// of a module channel (streams, cycle loads and their receives must not wait behind queries),
// then the others in turn, from where the last turn stopped, for at most kOthersSlice; who did
// not get a turn is served first in the next one. So many busy peers cost each other client at
// most a slice's wait.
//
// Thread rule: everything on the thread that calls run(), except wake() (any thread).
class Server : private ServerInfo
{
public:
    explicit Server(Simulation &sim, const ConnectionLimits &limits = ConnectionLimits());
    ~Server() override;
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Binds and listens on an IPv4 address; port 0 picks a free port (see port()).
    bool listen(const std::string &addr, uint16_t port, std::string &error);
    uint16_t port() const { return m_port; }

    // Serves until SIGINT or SIGTERM; returns the process exit code.
    int run();

    void wake();

private:
    using Clock = std::chrono::steady_clock;

    void acceptClients();
    // Turns away a peer outside the allowed networks, with a notice that says so.
    void refuseNotAllowed(int fd, const std::string &peer);
    // Makes room for a client of this address: true when it may be taken (after closing a
    // stateless connection if one had to go).
    bool makeRoom(uint32_t addr, const std::string &peer);
    void pauseAccepting(int error);
    // Serves the connections that are readable (events) or have whole requests waiting.
    void serveClients(const std::vector<std::pair<int, uint32_t>> &readable);
    void serveOne(int fd, uint32_t events);
    // After clients let go of much memory, gives it back to the system, not only to the
    // allocator (a pile of small blocks would otherwise stay with the process).
    void giveBackMemory();
    void closeConnection(int fd, const std::string &reason, bool malformed);
    int loopTimeoutMs() const;
    std::string infoText() const override;
    void infoFacts(StatusFacts &server) const override;

    Simulation &m_sim;
    std::unique_ptr<ControlCommands> m_control;
    int m_epollFd = -1;
    int m_listenFd = -1;
    int m_signalFd = -1;
    int m_wakeFd = -1; // eventfd written by wake()
    std::string m_listenText;
    uint16_t m_port = 0;
    std::map<int, std::unique_ptr<Connection>> m_connections; // by socket
    const ConnectionLimits m_limits;
    IoBudget m_budget;
    Admission m_admission;
    RateLimitedLog m_memoryTrouble{LogLevel::Warning};
    ConnectionContext m_context;
    int m_lastServed = -1; // the connection (not a module channel's) served last
    size_t m_heldMark = 0; // most held for clients since memory was last given back

    // Accepting pauses while the process is out of descriptors or memory, instead of spinning
    // on a listening socket that stays readable; one log line per episode.
    bool m_acceptPaused = false;
    bool m_acceptTrouble = false; // an episode is going on (logged once)
    Clock::time_point m_acceptResume{};
    // Lines that peers can provoke at will: at most one a second each.
    RateLimitedLog m_refusals{LogLevel::Warning};
    RateLimitedLog m_notAllowed{LogLevel::Warning};
    RateLimitedLog m_evictions{LogLevel::Info};
};

} // namespace vkmd
