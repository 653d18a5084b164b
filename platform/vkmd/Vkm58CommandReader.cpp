/*
 * Splits a stream of words into whole commands, runs of data values and stray words. The state of
 * a half-received command is kept between calls, so a command's payload may arrive over several
 * sends.
 */
#include "platform/vkmd/Vkm58CommandReader.h"

#include "platform/vkm58api/vkm58wire.h"

#include <algorithm>

namespace vkmd {

using namespace vkm58wire;

size_t Vkm58CommandReader::read(const uint32_t *words, size_t n, Sink &sink)
{
    size_t i = 0;
    while (i < n) {
        // Payload words are taken without looking at their kind, until the announced count has
        // arrived.
        if (m_open) {
            const size_t take = std::min<size_t>(m_need, n - i);
            m_payload.insert(m_payload.end(), words + i, words + i + take);
            i += take;
            m_need -= uint32_t(take);
            if (m_need == 0) {
                m_open = false;
                sink.command(m_header, m_payload);
            }
            continue;
        }
        const uint32_t w = words[i];
        const uint32_t kind = kindOf(w);
        if (kind == DownCommand) {
            m_header = w;
            m_payload.clear();
            m_need = payloadOf(w);
            // A command that announces no payload is delivered at once.
            m_open = m_need > 0;
            ++i;
            if (!m_open)
                sink.command(m_header, m_payload);
            continue;
        }
        if (!isDataKind(kind)) {
            // Only the first stray word in the reader's lifetime reaches strayWord(). The count
            // keeps growing, and reset() leaves it alone.
            if (m_stray++ == 0)
                sink.strayWord(w);
            ++i;
            continue;
        }
        const size_t taken = sink.data(words + i, n - i);
        // When the sink takes nothing, reading stops here. The caller offers the remaining words
        // again later.
        if (taken == 0)
            break;
        i += taken;
    }
    return i;
}

// Only the half-received command is dropped. m_header and the stray count stay as they were.
void Vkm58CommandReader::reset()
{
    m_open = false;
    m_need = 0;
    m_payload.clear();
}

} // namespace vkmd
