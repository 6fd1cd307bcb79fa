/*
 * Gathers a terminated text piece by piece, in the object's own array until that is full and then
 * in a host memory block that Clear keeps for reuse.
 */
#include "ledger/line_buffer.h"

#include <string.h>

#include "host/memory.h"

LineBufferClass::LineBufferClass() : Buffer(Inside), Length(0), Capacity(INSIDE) {
    Inside[0] = '\0';
}

LineBufferClass::~LineBufferClass() {
    if (Buffer != Inside) Mem_Free(Buffer);
}

void LineBufferClass::Clear() {
    Length = 0;
    Buffer[0] = '\0';
}

void LineBufferClass::Append(const char* bytes, int count) {
    if (bytes == nullptr || count <= 0) return;
    const void* end = memchr(bytes, '\0', count);
    if (end != nullptr) count = static_cast<int>(static_cast<const char*>(end) - bytes);
    if (count == 0) return;
    // One byte stays reserved for the terminator: with 200 held, 55 more fit in 256, so adding 100
    // doubles it to 512.
    if (count > Capacity - 1 - Length) {
        // Keeps the doubling within an int: the capacity ends at 2^30 at most.
        if (Length > 0x3FFFFFFF - count) return;
        int capacity = Capacity;
        while (capacity - 1 - Length < count) capacity *= 2;
        char* grown = static_cast<char*>(Mem_Alloc(capacity));
        if (grown == nullptr) return;
        memcpy(grown, Buffer, Length + 1);
        if (Buffer != Inside) Mem_Free(Buffer);
        Buffer = grown;
        Capacity = capacity;
    }
    memcpy(Buffer + Length, bytes, count);
    Length += count;
    Buffer[Length] = '\0';
}
