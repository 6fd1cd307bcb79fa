/*
 * Grows one block of host memory by doubling from 256 bytes, so that many small appends cause few
 * copies.
 */
#include "ledger/byte_buffer.h"

#include <string.h>

ByteBufferClass::ByteBufferClass() : Bytes(nullptr), Length(0), Capacity(0) {}

ByteBufferClass::~ByteBufferClass() { Mem_Free(Bytes); }

bool ByteBufferClass::Append(const void* bytes, int length) {
    if (length <= 0) return length == 0;
    if (length > 0x7FFFFFFF - Length) return false;
    const int needed = Length + length;
    if (needed > Capacity) {
        // An empty buffer asked for 700 bytes steps through 256 and 512 to 1024; above 0x3FFFFFFF
        // doubling would overflow, so the exact need is taken.
        int grown = Capacity > 0 ? Capacity : 256;
        while (grown < needed) grown = grown > 0x3FFFFFFF ? needed : grown * 2;
        char* block = static_cast<char*>(Mem_Alloc(static_cast<size_t>(grown)));
        if (block == nullptr) return false;
        if (Length > 0) memcpy(block, Bytes, static_cast<size_t>(Length));
        Mem_Free(Bytes);
        Bytes = block;
        Capacity = grown;
    }
    memcpy(Bytes + Length, bytes, static_cast<size_t>(length));
    Length = needed;
    return true;
}
