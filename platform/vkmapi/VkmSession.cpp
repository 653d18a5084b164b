/*
 * Holds one record's connection and replaces a control connection the server closed with a new one
 * to the same target, while a module channel stays as it broke. Requests take the connection
 * through current(), which opens the replacement under m_reopenMutex. A replaced connection stays
 * alive through the shared_ptr its users still hold. m_mutex guards only m_conn and the shutdown
 * flag.
 */
#include "platform/vkmapi/VkmSession.h"

#include "platform/vkmapi/vkmapi.h"

namespace vkmapi {

using vkmwire::ConnKind;
using vkmwire::MsgType;

int VkmSession::open(const VkmConnection::Target &target, uint32_t toutMs,
                     std::unique_ptr<VkmSession> &out)
{
    std::unique_ptr<VkmConnection> c;
    const int st = VkmConnection::open(target, toutMs, c);
    if (st != 0)
        return st;
    out.reset(new VkmSession(target, std::move(c)));
    return 0;
}

VkmSession::VkmSession(const VkmConnection::Target &target, std::unique_ptr<VkmConnection> conn)
    : m_target(target)
    , m_serial(target.serial ? target.serial : "")
    , m_conn(std::move(conn))
{
    // This must follow the copy into m_serial: otherwise the copied target would still point at
    // the caller's text, which current() reads again each time it reopens.
    m_target.serial = m_serial.c_str();
}

bool VkmSession::reopenable(int broken) const
{
    return m_target.kind != ConnKind::Module
           && (broken == VKM_ERR_RESOURCES || broken == VKM_ERR_CONNECTION_LOST
               || broken == VKM_ERR_SHUTDOWN);
}

int VkmSession::brokenStatus() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_shutdown)
        return VKM_ERR_NOT_OPENED;
    const int broken = m_conn->brokenStatus();
    // A closed control connection counts as open, since current() replaces it on the next request.
    return reopenable(broken) ? 0 : broken;
}

std::shared_ptr<VkmConnection> VkmSession::connection() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_conn;
}

int VkmSession::current(std::shared_ptr<VkmConnection> &out, uint32_t toutMs)
{
    std::shared_ptr<VkmConnection> c;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_shutdown)
            return VKM_ERR_NOT_OPENED;
        c = m_conn;
    }
    const int broken = c->brokenStatus();
    if (broken == 0 || !reopenable(broken)) {
        out = c;
        return broken;
    }
    // Threads that find the same broken connection open one new one between them.
    std::lock_guard<std::mutex> reopen(m_reopenMutex);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_shutdown)
            return VKM_ERR_NOT_OPENED;
        // Another thread replaced the connection while this one waited for m_reopenMutex, so that
        // one is used and no second connection is opened.
        if (m_conn != c) {
            out = m_conn;
            return 0;
        }
    }
    std::unique_ptr<VkmConnection> fresh;
    // This runs without m_mutex so other threads can still fetch the connection. If opening fails,
    // the broken one stays in m_conn and the next call tries again.
    const int st = VkmConnection::open(m_target, toutMs, fresh);
    if (st != 0)
        return st;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_shutdown)
        return VKM_ERR_NOT_OPENED;
    m_conn = std::move(fresh);
    out = m_conn;
    return 0;
}

bool VkmSession::retryable(MsgType type, int status, const VkmConnection &c) const
{
    const int broken = c.brokenStatus();
    // Only a failure that is the connection's own breakage qualifies. A server error reply on a
    // working connection is returned as it is.
    if (broken != status || !reopenable(broken))
        return false;
    // The server's notice comes after the replies of every request it handled.
    if (broken == VKM_ERR_RESOURCES || broken == VKM_ERR_SHUTDOWN)
        return true;
    // Cut off without a word: the request may have been handled; only one that does the same
    // again is sent again (a start mark made twice would be two marks).
    switch (type) {
    case MsgType::MakeStartMark:
    case MsgType::StartSecondMark:
    case MsgType::StopSecondMark:
        return false;
    default:
        return true;
    }
}

void VkmSession::shutdown()
{
    std::shared_ptr<VkmConnection> c;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shutdown = true;
        c = m_conn;
    }
    // This runs outside m_mutex. The flag set above stops current() from opening a replacement
    // afterwards.
    c->shutdown();
}

} // namespace vkmapi
