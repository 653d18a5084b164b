#pragma once

#include <cstddef>

namespace Kvaro {

// Uninitialised memory for a large block that lives only for one operation (a whole cycle of
// frames while it is loaded). Where the system offers it (Linux), the block is mapped in 2 MiB
// pages: a fresh 4 KiB page costs a page fault on first touch, and the thousands of faults of a
// cycle-sized block cost more than generating the samples in it. Elsewhere, or when the mapping
// fails, plain heap memory. The memory is returned to the system by release() and on destruction.
// Threads: one thread at a time.
class OutLargeBuffer
{
public:
    OutLargeBuffer() = default;
    ~OutLargeBuffer();
    OutLargeBuffer(const OutLargeBuffer &) = delete;
    OutLargeBuffer &operator=(const OutLargeBuffer &) = delete;

    // At least bytes of writable memory aligned for any scalar type, contents undefined; earlier
    // contents are dropped. nullptr when no memory is left (or bytes is 0).
    void *allocate(size_t bytes);
    void release();

    void *data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    void *m_data = nullptr; // start of the usable block
    size_t m_size = 0;      // usable bytes
    void *m_map = nullptr;  // whole mapping (Linux) or heap block, as handed back to the system
    size_t m_mapBytes = 0;  // length of m_map when it is a mapping; 0 for heap memory
};

} // namespace Kvaro
