#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vkmd {

class ModuleHost;

// The input stream of a simulated VKM58 on its way to the client: the echo and digital input
// words a tick produces wait here until the tick ends, or until an answer, event or status must
// go out after them (flush() keeps the order). Room in the client's receive buffer is kept for
// those, which must never be lost to input words: input words that do not fit are dropped and
// counted as overflows, never holding up the output.
//
// Thread rule: the server's loop thread (its Vkm58Sim's).
class Vkm58InputStream
{
public:
    explicit Vkm58InputStream(ModuleHost &host)
        : m_host(host)
    {}

    void push(uint32_t word) { m_waiting.push_back(word); }
    // Hands the waiting words to the client, as far as they fit beside the reserve.
    void flush();
    // Forgets the waiting words (the client went or came).
    void clear() { m_waiting.clear(); }
    // Drops every input word the client has not read yet: a new setting or run starts.
    void dropStale();
    // The client's receive buffer size in words, for the reserve kept for answers.
    void setClientBuffer(size_t recvBufWords);

    uint64_t wordsSent() const { return m_sent; }
    uint32_t overflows() const { return m_overflows; }

private:
    ModuleHost &m_host;
    std::vector<uint32_t> m_waiting; // words produced, not yet given to the client
    size_t m_controlReserve = 4096;
    uint64_t m_sent = 0;
    uint32_t m_overflows = 0;
};

} // namespace vkmd
