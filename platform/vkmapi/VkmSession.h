#pragma once

#include "platform/vkmapi/VkmConnection.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace vkmapi {

// The connection of one open TVKM record (the object behind TVKM::handle).
//
// A server or crate control connection holds nothing on the server between requests, so the
// server may close it to make room for a newcomer (with a VKM_ERR_RESOURCES notice), or it
// went away and came back: the record's next call then opens a new one and goes on as if nothing
// happened. A request that was cut off is sent again on the new connection when it is safe: when
// the server's notice says it was not handled, or when it does the same however often it is
// handled (a query or a setting). A module channel holds the module and its words in flight; it
// is never opened again behind its caller's back.
//
// Threads: as for the record (see vkmapi.h): current() and reopen() may run in several threads
// at once; a connection replaced by reopen() lives on until its last user lets go of it.
class VkmSession
{
public:
    // Connects as VkmConnection::open does.
    static int open(const VkmConnection::Target &target, uint32_t toutMs,
                    std::unique_ptr<VkmSession> &out);

    vkmwire::ConnKind kind() const { return m_target.kind; }
    // 0 while the record counts as open (its connection works or can be opened again), else
    // the reason it broke.
    int brokenStatus() const;

    // The connection for the next request: the one in use, or a new one when the server closed
    // a control connection (0, or the reason there is none).
    int current(std::shared_ptr<VkmConnection> &out, uint32_t toutMs);
    // The module channel (or any connection), as it is, for word transfers.
    std::shared_ptr<VkmConnection> connection() const;

    // Whether a request of this type that failed with status on the connection c is sent again
    // on a new connection.
    bool retryable(vkmwire::MsgType type, int status, const VkmConnection &c) const;

    // Ends the use of the record: calls return VKM_ERR_NOT_OPENED from now on, and nothing is
    // opened again.
    void shutdown();

private:
    VkmSession(const VkmConnection::Target &target, std::unique_ptr<VkmConnection> conn);
    // The server closed the connection in a way a new one mends.
    bool reopenable(int broken) const;

    VkmConnection::Target m_target; // its serial points into m_serial
    std::string m_serial;

    mutable std::mutex m_mutex; // guards m_conn and m_shutdown; never held while talking
    std::shared_ptr<VkmConnection> m_conn;
    bool m_shutdown = false;
    std::mutex m_reopenMutex; // one thread at a time opens the new connection
};

} // namespace vkmapi
