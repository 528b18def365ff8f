// Whether a block of memory can be had now. Qt's containers and images do not report a failed
// allocation: they go on with a null block, and the next write through it ends the program. So
// the layer asks first, before it hands them a large amount of data or draws, and a failure
// becomes a std::bad_alloc in code that reports it ("Not enough memory (std::bad_alloc)").
// Free of Qt: the viewer's loader asks too.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <limits>
#include <new>

namespace platform {

// What the framework needs beside a hand-over: the drawing that follows it, a message box, its
// own small buffers.
inline constexpr std::size_t framework_margin = std::size_t{8} << 20;

// True when a block of this size can be allocated now. The block is mapped and given back at
// once, untouched: it costs no memory and a few microseconds, whatever its size.
inline bool memory_available(std::size_t bytes)
{
    if (bytes == 0)
        return true;
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return false;
    ::munmap(block, bytes);
    return true;
}

// Throws std::bad_alloc unless `bytes` and the margin after them can be allocated now.
inline void require_memory(std::size_t bytes, std::size_t margin = framework_margin)
{
    if (bytes > std::numeric_limits<std::size_t>::max() - margin || !memory_available(bytes + margin))
        throw std::bad_alloc();
}

} // namespace platform
