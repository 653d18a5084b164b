#pragma once

#include "platform/vkmd/ServerConfig.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace vkmd {

class Connection;
class ControlCommands;
class Simulation;

// The server's event loop: one thread serves the listening socket, every client connection,
// the simulation's ticks and the shutdown signals (SIGINT, SIGTERM through a signalfd; the
// caller blocks them in every thread before creating any).
//
// Thread rule: everything on the thread that calls run(), except wake() (any thread).
class Server
{
public:
    explicit Server(Simulation &sim, const ConnectionLimits &limits = ConnectionLimits());
    ~Server();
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
    // Makes room for a client of this address: true when it may be taken (after closing an idle
    // connection if one had to go).
    bool makeRoom(uint32_t addr, const std::string &peer);
    void pauseAccepting(int error);
    void serveBacklogs();
    void handleEvent(int fd, uint32_t events);
    void closeConnection(int fd, const std::string &reason, bool malformed);
    int loopTimeoutMs() const;
    std::string infoText() const;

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

    // Accepting pauses while the process is out of descriptors or memory, instead of spinning
    // on a listening socket that stays readable; one log line per episode.
    bool m_acceptPaused = false;
    bool m_acceptTrouble = false; // an episode is going on (logged once)
    Clock::time_point m_acceptResume{};
    // Refused newcomers are logged at most once a second, with a count.
    Clock::time_point m_refusalLogged{};
    size_t m_refusedQuiet = 0;
};

} // namespace vkmd
