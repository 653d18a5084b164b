#include "kvaro/out/OutLargeBuffer.h"

#include <cstdint>
#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace Kvaro {

namespace {
#ifdef __linux__
constexpr size_t hugePageBytes = size_t(2) << 20;
// Below this a heap block is as cheap (the heap reuses its own pages).
constexpr size_t mapThresholdBytes = size_t(4) << 20;
#endif
} // namespace

OutLargeBuffer::~OutLargeBuffer()
{
    release();
}

void *OutLargeBuffer::allocate(size_t bytes)
{
    release();
    if (bytes == 0)
        return nullptr;
#ifdef __linux__
    if (bytes >= mapThresholdBytes && bytes <= SIZE_MAX - hugePageBytes) {
        // One huge page more than asked, so that the block can start on a huge-page boundary.
        const size_t mapBytes = bytes + hugePageBytes;
        void *map
            = ::mmap(nullptr, mapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map != MAP_FAILED) {
            const uintptr_t start = reinterpret_cast<uintptr_t>(map);
            const uintptr_t aligned = (start + hugePageBytes - 1) & ~uintptr_t(hugePageBytes - 1);
            // Only a hint: without transparent huge pages the block still works, in small pages.
            ::madvise(reinterpret_cast<void *>(aligned), bytes, MADV_HUGEPAGE);
            m_map = map;
            m_mapBytes = mapBytes;
            m_data = reinterpret_cast<void *>(aligned);
            m_size = bytes;
            return m_data;
        }
    }
#endif
    m_map = std::malloc(bytes);
    if (!m_map)
        return nullptr;
    m_data = m_map;
    m_size = bytes;
    return m_data;
}

void OutLargeBuffer::release()
{
#ifdef __linux__
    if (m_mapBytes > 0)
        ::munmap(m_map, m_mapBytes);
    else
        std::free(m_map);
#else
    std::free(m_map);
#endif
    m_map = nullptr;
    m_mapBytes = 0;
    m_data = nullptr;
    m_size = 0;
}

} // namespace Kvaro
