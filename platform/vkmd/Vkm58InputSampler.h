#pragma once

#include <cstdint>

namespace vkmd {

class Vkm58DigitalInput;
class Vkm58InputStream;

// The digital input sampler of a simulated VKM58's input stream: samples DI1, DI2 or both at
// the sample ticks of a run and packs the bits 24 to a word. It owns the index of the run's next
// sample, the bits of the word being packed and each line's last level with the tick up to
// which it holds (read again from the line only after that).
//
// Thread rule: the server's loop thread (its Vkm58Sim's).
class Vkm58InputSampler
{
public:
    // A run starts: its sample 0 is next, no bits are packed, the levels are read again.
    void restart();
    // The run ended: the bits of a word not full yet are dropped.
    void dropPartialWord() { m_count = 0; }
    // The line (0: DI1, 1: DI2) changed its source: its level is read again.
    void lineChanged(int index) { m_validUntil[index] = INT64_MIN; }

    // Takes the samples due before the tick limit, sample s at runStart + s * periodTicks, of
    // the lines select names (bit 0: DI1, bit 1: DI2; both: two bits a sample), at most
    // maxSamples of them; each full word goes to out. Returns false when samples are left for
    // the next call. limit > runStart.
    bool sample(int64_t runStart, int64_t limit, int64_t periodTicks, uint32_t select,
                Vkm58DigitalInput din[2], Vkm58InputStream &out, uint64_t maxSamples);

private:
    uint64_t m_next = 0; // next sample index of the run
    uint32_t m_bits = 0;
    int m_count = 0; // bits packed into m_bits
    int m_level[2] = {};
    int64_t m_validUntil[2] = {};
};

} // namespace vkmd
