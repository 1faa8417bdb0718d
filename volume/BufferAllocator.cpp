#include "BufferAllocator.h"

#include <cstdlib>

// The per-voxel arrays are large (12 bytes per voxel for the gradients) and written once right
// after allocation, so faulting their pages in is part of every load. They are plain 4 KiB pages:
// asking for 2 MiB pages (madvise) makes the kernel compact memory at each fault wherever its free
// memory is fragmented, which made the load of a 512^3 volume twice as slow (25 s against 12 s on
// the shared machine, docs/speed.md).
void* BufferAllocator::allocate(size_t bytes, const char*) {
    return std::malloc(bytes == 0 ? 1 : bytes);
}

BufferAllocator& BufferAllocator::standard() {
    static BufferAllocator allocator;
    return allocator;
}
