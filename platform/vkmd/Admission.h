#pragma once

#include "platform/vkmd/ServerConfig.h"

#include <cstdint>
#include <map>
#include <memory>

namespace vkmd {

class Connection;

// Whether a newcomer gets a place in the connection table, and whose place it takes.
//
// Connections that hold no module channel and wait for nothing (server and crate control, and
// connections still before their handshake) keep no state that their client would miss: the
// crate API opens them again by itself on its next call. So when the table, or the share of the
// newcomer's address, is full, the least recently active of them (of that address, for its
// share) makes room, and a newcomer is turned away only when every connection in question holds
// a module channel or waits for a send or receive. Peers that keep connections alive cannot
// lock others out.
//
// Every loopback address (127.0.0.0/8) counts as one address, "this computer": any local
// program can use all of them, so telling them apart would protect nothing. Local programs
// share one share, which keeps a local flood from pushing out remote clients; the program
// itself still gets in, at the cost of a local stateless connection.
//
// Thread rule: the server's loop thread only.
class Admission
{
public:
    explicit Admission(const ConnectionLimits &limits)
        : m_limits(limits)
    {}

    // The address whose share a peer uses.
    static uint32_t shareKey(uint32_t addr);

    struct Decision
    {
        bool admit = false;
        bool shareFull = false;       // the address's share was full (else the table)
        Connection *victim = nullptr; // to be closed first when admitted
    };
    Decision decide(uint32_t addr, const std::map<int, std::unique_ptr<Connection>> &table) const;

private:
    const ConnectionLimits m_limits;
};

} // namespace vkmd
