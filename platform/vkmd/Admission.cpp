/*
 * Decides admission by counting the table's connections in the newcomer's share. It admits
 * outright when that share and the table have room. Otherwise it picks a victim: a closing
 * connection first, else the least recently active stateless one.
 */
#include "platform/vkmd/Admission.h"

#include "platform/vkmd/Connection.h"

namespace vkmd {

uint32_t Admission::shareKey(uint32_t addr)
{
    return (addr >> 24) == 127 ? 0x7F000000u : addr;
}

Admission::Decision Admission::decide(uint32_t addr,
                                      const std::map<int, std::unique_ptr<Connection>> &table) const
{
    const uint32_t key = shareKey(addr);
    size_t fromPeer = 0;
    for (const auto &c : table)
        fromPeer += shareKey(c.second->peerAddr()) == key ? 1 : 0;
    Decision d;
    d.shareFull = fromPeer >= m_limits.perPeer;
    if (!d.shareFull && table.size() < m_limits.maxConnections) {
        d.admit = true;
        return d;
    }
    // A full share only evicts connections of the same share, so a flooding address displaces its
    // own connections, never others'.
    for (const auto &c : table) {
        Connection &cand = *c.second;
        // A connection already closing (a refused handshake) goes first.
        if ((d.shareFull && shareKey(cand.peerAddr()) != key)
            || !(cand.closing() || cand.stateless()))
            continue;
        if (cand.closing()) {
            d.victim = &cand;
            break;
        }
        // Strict less-than keeps the earliest candidate in descriptor order on equal times.
        if (!d.victim || cand.lastRequest() < d.victim->lastRequest())
            d.victim = &cand;
    }
    d.admit = d.victim != nullptr;
    return d;
}

} // namespace vkmd
