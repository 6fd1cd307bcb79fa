// The host's allocator. Plug-in objects and arrays are allocated here so that
// memory crosses the module boundary only through one heap.
#pragma once

#include <stddef.h>

#include "host/host_api.h"

// Returns a block of at least size bytes, or null when none can be had.
HOST_API void* Mem_Alloc(size_t size);
// Releases a block from Mem_Alloc; null is ignored.
HOST_API void Mem_Free(void* block);

// Base for plug-in classes created with new: allocation goes to the host, and
// because the allocation function is noexcept a failed new yields null
// instead of throwing, so callers test the pointer.
class HostObjectClass {
public:
    static void* operator new(size_t size) noexcept { return Mem_Alloc(size); }
    static void operator delete(void* block) noexcept { Mem_Free(block); }
};
