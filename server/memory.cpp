// The host's allocator: malloc underneath, with a live-block book so tests
// can see leaks and foreign releases, and switches that fail one call or
// every large one.
#include "host/memory.h"

#include <stdlib.h>

#include "server/host_state.h"

using standin::Host;

void* Mem_Alloc(size_t size) {
    try {
        Host::State& state = Host::Get().Inner();
        if (state.fail_allocation > 0 && --state.fail_allocation == 0) return nullptr;
        if (state.fail_allocations_over > 0 && size > state.fail_allocations_over) return nullptr;
        // Reserve the book entry first so that a block is never handed out
        // unrecorded. Only when the entry needs room, and then doubling: a
        // reserve of one more every time rehashes the whole book again and
        // again (shrinking it after releases), so allocation grew with the
        // number of live blocks.
        const size_t entries = state.blocks.size() + 1;
        if (entries > state.blocks.bucket_count() * state.blocks.max_load_factor()) {
            state.blocks.reserve(2 * entries);
        }
        void* block = malloc(size == 0 ? 1 : size);
        if (block != nullptr) state.blocks.insert(block);
        return block;
    } catch (...) {
        return nullptr;
    }
}

void Mem_Free(void* block) {
    if (block == nullptr) return;
    Host::State& state = Host::Get().Inner();
    if (state.blocks.erase(block) == 0) {
        // Not ours, or released twice: releasing it would corrupt the heap.
        standin::Diagnostic("Mem_Free: block was not handed out by Mem_Alloc; ignored");
        return;
    }
    free(block);
}
