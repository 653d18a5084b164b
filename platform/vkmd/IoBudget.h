#pragma once

#include <cstddef>

namespace vkmd {

// The memory all client connections together hold in replies their clients have not read yet,
// requests not served yet (read buffers, requests crossing a throttled link) and the buffers
// for them, counted in the bytes really allocated. Each connection also has a cap of its own;
// this one bounds the sum, which the caps alone do not (hundreds of connections each at its
// cap). Once the sum reaches the limit the server stops reading from the clients that hold
// something back (they have not read their replies or their requests are still queued) until
// it falls to three quarters of the limit again; clients that read their replies go on.
//
// Thread rule: the server's loop thread only.
class IoBudget
{
public:
    explicit IoBudget(size_t limitBytes)
        : m_limit(limitBytes)
    {}
    IoBudget(const IoBudget &) = delete;
    IoBudget &operator=(const IoBudget &) = delete;

    size_t limit() const { return m_limit; }
    size_t held() const { return m_held; }
    size_t peak() const { return m_peak; }
    // Connections that hold something back are not served.
    bool tight() const { return m_tight; }

    // One holder's count changes from `counted` (updated) to `now`.
    void update(size_t &counted, size_t now);
    // True once after the budget stopped being tight: connections held back may be read again.
    bool takeLoosened();

private:
    const size_t m_limit;
    size_t m_held = 0;
    size_t m_peak = 0;
    bool m_tight = false;
    bool m_loosened = false;
};

} // namespace vkmd
