/*
 * Buffers input words and hands them to the client through the host on flush(), keeping a reserve
 * free in the client's buffer; words that do not fit are dropped and counted.
 */
#include "platform/vkmd/Vkm58InputStream.h"

#include "platform/vkmd/ModuleHost.h"

#include <algorithm>

namespace vkmd {

void Vkm58InputStream::flush()
{
    if (m_waiting.empty())
        return;
    if (!m_host.clientConnected()) {
        m_waiting.clear();
        return;
    }
    const size_t room = m_host.clientRoom();
    // e.g. room 5000, reserve 4096 and 2000 words waiting: 904 are sent and 1096 are counted as
    // overflows.
    const size_t fit
        = room > m_controlReserve ? std::min(room - m_controlReserve, m_waiting.size()) : 0;
    if (fit > 0)
        m_host.pushInputToClient(m_waiting.data(), fit);
    if (fit < m_waiting.size()) {
        // Nobody reads the input stream: it overflows here, never holding up the output.
        m_overflows += uint32_t(m_waiting.size() - fit);
    }
    m_sent += fit;
    m_waiting.clear();
}

void Vkm58InputStream::dropStale()
{
    m_waiting.clear();
    m_host.dropQueuedInput();
}

void Vkm58InputStream::setClientBuffer(size_t recvBufWords)
{
    // The reserve is an eighth of the buffer, kept between 64 and 4096 words; e.g. 16384 words
    // give 2048.
    m_controlReserve = std::min<size_t>(std::max<size_t>(recvBufWords / 8, 64), 4096);
}

} // namespace vkmd
