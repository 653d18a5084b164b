#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace vkmd {

// Allocator for large, long-lived buffers of the simulation (cycle pages of a module's memory):
// a block of 4 MiB or more is mapped on its own, starting on a 2 MiB boundary and marked for
// huge pages, so that filling it costs a few faults instead of thousands (a fresh 4 KiB page costs
// one each). Smaller blocks, and systems without mmap, use the ordinary heap. Stateless: any two
// instances are interchangeable. Thread rule: none of its own.
template<typename T>
class HugePageAllocator
{
public:
    using value_type = T;

    HugePageAllocator() = default;
    template<typename U>
    HugePageAllocator(const HugePageAllocator<U> &)
    {}

    T *allocate(std::size_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
#ifdef __linux__
        if (mapped(bytes)) {
            // One huge page more than needed, then the parts before the boundary and after the
            // block are given back: the mapping is exactly the block, as deallocate expects.
            const std::size_t length = rounded(bytes);
            void *map = ::mmap(nullptr, length + kHuge, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (map == MAP_FAILED)
                throw std::bad_alloc();
            const uintptr_t start = reinterpret_cast<uintptr_t>(map);
            const uintptr_t aligned = (start + kHuge - 1) & ~uintptr_t(kHuge - 1);
            if (aligned > start)
                ::munmap(map, aligned - start);
            const std::size_t tail = kHuge - (aligned - start);
            if (tail > 0)
                ::munmap(reinterpret_cast<void *>(aligned + length), tail);
            ::madvise(reinterpret_cast<void *>(aligned), length, MADV_HUGEPAGE);
            return reinterpret_cast<T *>(aligned);
        }
#endif
        return static_cast<T *>(::operator new(bytes));
    }

    void deallocate(T *p, std::size_t n) noexcept
    {
#ifdef __linux__
        if (mapped(n * sizeof(T))) {
            ::munmap(p, rounded(n * sizeof(T)));
            return;
        }
#endif
        ::operator delete(p);
    }

    friend bool operator==(const HugePageAllocator &, const HugePageAllocator &)
    {
        return true;
    }
    friend bool operator!=(const HugePageAllocator &, const HugePageAllocator &)
    {
        return false;
    }

private:
    static constexpr std::size_t kHuge = std::size_t(2) << 20;
    static constexpr bool mapped(std::size_t bytes)
    {
        return bytes >= (std::size_t(4) << 20);
    }
    // Whole huge pages: a multiple of every page size, so mmap and munmap take the same length.
    static constexpr std::size_t rounded(std::size_t bytes)
    {
        return (bytes + kHuge - 1) & ~(kHuge - 1);
    }
};

} // namespace vkmd
