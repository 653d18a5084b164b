#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vkmd {

// The words a client sends a simulated VKM58, taken apart (docs/vkm58-words.md): a command word
// with the payload words it announces, gathered however the client splits its sends; runs of
// data values (one word, or two when the first says a payload word follows) for the module to
// take as far as it has room; and words that are neither, skipped. What the module does with
// them is its own (Vkm58Sim).
//
// Thread rule: the server's loop thread (its Vkm58Sim's).
class Vkm58CommandReader
{
public:
    class Sink
    {
    public:
        // A whole command: its word and its payload.
        virtual void command(uint32_t header, const std::vector<uint32_t> &payload) = 0;
        // Data values at the front of words (n >= 1, the first word a data word); returns the
        // words taken, whole values only and no word of another kind, 0 when the module has no
        // room now or the first value's second word has not come yet.
        virtual size_t data(const uint32_t *words, size_t n) = 0;
        // The first word that is neither data nor a command (the rest are only counted).
        virtual void strayWord(uint32_t word) = 0;

    protected:
        ~Sink() = default;
    };

    // Takes the words in order until all are taken or the sink takes no more data; returns the
    // words taken. The rest is offered again later, from where it stopped.
    size_t read(const uint32_t *words, size_t n, Sink &sink);
    // Forgets a half-received command: the client went, or a new one came.
    void reset();

    uint64_t strayWords() const { return m_stray; }

private:
    uint32_t m_header = 0;
    uint32_t m_need = 0; // payload words still to come
    bool m_open = false; // a command is being received
    std::vector<uint32_t> m_payload;
    uint64_t m_stray = 0;
};

} // namespace vkmd
