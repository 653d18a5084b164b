#pragma once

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
    static constexpr size_t kMaxConnections = 512;

    explicit Server(Simulation &sim);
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
    void acceptClients();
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
};

} // namespace vkmd
