#include "BufferAllocator.h"

#include <cstdlib>

#include <sys/mman.h>

// The per-voxel arrays are large (12 bytes per voxel for the gradients) and written once right
// after allocation. With 4 KiB pages, faulting them in costs as much as computing the field and
// serialises the threads in the kernel; 2 MiB pages (where the kernel offers them) avoid that.
void* BufferAllocator::allocate(size_t bytes, const char*) {
    constexpr size_t kHugePage = size_t(2) << 20;
    if (bytes == 0) bytes = 1;
    if (bytes < kHugePage) return std::malloc(bytes);
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    if (rounded < bytes) return nullptr;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p) madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

BufferAllocator& BufferAllocator::standard() {
    static BufferAllocator allocator;
    return allocator;
}
