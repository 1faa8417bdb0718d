// Where a volume takes its per-voxel buffers (samples, gradient field). The standard allocator
// takes them from the C heap; tests put their own in front
// of it to make a chosen buffer of a load fail.
#pragma once

#include <cstddef>

class BufferAllocator {
public:
    virtual ~BufferAllocator() = default;

    // Memory for `bytes` bytes (at least 1), released later with std::free; null when it cannot
    // be had. `purpose` names the buffer: "samples" or "gradients".
    virtual void* allocate(size_t bytes, const char* purpose);

    // The one allocator a volume uses unless it is given another.
    static BufferAllocator& standard();
};
