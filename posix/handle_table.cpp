/*
 * Keeps open files in a fixed array and turns a slot and its generation into a handle value and
 * back. Each lookup goes through Decode, which must run with table_mutex held because it reads the
 * slot. Removing a file raises the slot's generation, so handles given out earlier for that slot
 * stop matching.
 */
#include "posix/handle_table.h"

#include <unistd.h>

#include <mutex>

namespace {

// Handle values are (generation << 14 | slot + 1) << 2: never 0, never the
// invalid value, multiples of four as Windows handles are.
constexpr unsigned SLOT_BITS = 14;
constexpr unsigned SLOT_MASK = (1u << SLOT_BITS) - 1;
constexpr unsigned GENERATION_MASK = (1u << 14) - 1;
// Must not exceed SLOT_MASK, as slot + 1 has to fit in the handle's 14 slot bits.
constexpr int SLOT_COUNT = 4096;

struct Slot {
    bool Used;
    unsigned Generation;
    PosixOpenFile File;
};

std::mutex table_mutex;
Slot table[SLOT_COUNT];
int next_free_hint = 0;
int open_count = 0;

HANDLE Encode(int slot, unsigned generation) {
    // Slot 0 gives 4 in generation 0 and 65540 in generation 1. The largest value stays within 30
    // bits.
    const uintptr_t value =
        ((static_cast<uintptr_t>(generation) << SLOT_BITS) | static_cast<uintptr_t>(slot + 1)) << 2;
    return reinterpret_cast<HANDLE>(value);
}

// The slot handle names, or -1.
int Decode(HANDLE handle) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (handle == INVALID_HANDLE_VALUE || (value & 3) != 0) return -1;
    const uintptr_t body = value >> 2;
    if ((body >> SLOT_BITS) > GENERATION_MASK) return -1;
    // A null handle has slot bits 0, which become -1 here and are refused below.
    const int slot = static_cast<int>(body & SLOT_MASK) - 1;
    if (slot < 0 || slot >= SLOT_COUNT) return -1;
    const Slot& entry = table[slot];
    if (!entry.Used || entry.Generation != (body >> SLOT_BITS)) return -1;
    return slot;
}

}  // namespace

HANDLE Handle_Table_Add(int descriptor, DWORD access, int folder_descriptor) {
    std::lock_guard<std::mutex> lock(table_mutex);
    for (int step = 0; step < SLOT_COUNT; ++step) {
        const int slot = (next_free_hint + step) % SLOT_COUNT;
        Slot& entry = table[slot];
        if (entry.Used) continue;
        entry.Used = true;
        entry.File.Descriptor = descriptor;
        entry.File.Access = access;
        entry.File.Folder_Descriptor = folder_descriptor;
        // Starting the next search past this slot puts off its reuse, and so the wrap of its
        // generation.
        next_free_hint = (slot + 1) % SLOT_COUNT;
        ++open_count;
        return Encode(slot, entry.Generation);
    }
    return INVALID_HANDLE_VALUE;
}

bool Handle_Table_Find(HANDLE handle, PosixOpenFile* file) {
    std::lock_guard<std::mutex> lock(table_mutex);
    const int slot = Decode(handle);
    if (slot < 0) return false;
    *file = table[slot].File;
    return true;
}

void Handle_Table_Creation_Lasts(HANDLE handle, int folder_descriptor) {
    std::lock_guard<std::mutex> lock(table_mutex);
    const int slot = Decode(handle);
    // Without the test for -1, a file with no folder descriptor would match and close(-1) would be
    // called.
    if (slot < 0 || folder_descriptor < 0) return;
    Slot& entry = table[slot];
    if (entry.File.Folder_Descriptor != folder_descriptor) return;
    close(folder_descriptor);
    entry.File.Folder_Descriptor = -1;
}

bool Handle_Table_Remove(HANDLE handle, int* descriptor) {
    std::lock_guard<std::mutex> lock(table_mutex);
    const int slot = Decode(handle);
    if (slot < 0) return false;
    Slot& entry = table[slot];
    *descriptor = entry.File.Descriptor;
    if (entry.File.Folder_Descriptor >= 0) close(entry.File.Folder_Descriptor);
    entry.File.Folder_Descriptor = -1;
    entry.Used = false;
    // Wraps to 0 after 16384 removals from the same slot; from then on a very old handle could
    // match again.
    entry.Generation = (entry.Generation + 1) & GENERATION_MASK;
    --open_count;
    return true;
}

int Handle_Table_Open_Count() {
    std::lock_guard<std::mutex> lock(table_mutex);
    return open_count;
}
