// Bytes gathered in one block of host memory that grows as they come: any
// bytes, NULs included. A failed growth is a result, never a loss of what
// was gathered before.
#pragma once

#include "host/memory.h"

class ByteBufferClass : public HostObjectClass {
public:
    ByteBufferClass();
    ~ByteBufferClass();
    ByteBufferClass(const ByteBufferClass&) = delete;
    ByteBufferClass& operator=(const ByteBufferClass&) = delete;

    // Appends length bytes; false, the buffer as it was, when no memory.
    bool Append(const void* bytes, int length);
    // Forgets the bytes, keeping the block for the next ones.
    void Clear() { Length = 0; }
    // Forgets the bytes from length on (a length beyond them changes nothing).
    void Cut_To(int length) {
        if (length >= 0 && length < Length) Length = length;
    }

    // The bytes (null before any were appended) and their count.
    char* Get_Bytes() { return Bytes; }
    const char* Get_Bytes() const { return Bytes; }
    int Get_Length() const { return Length; }

private:
    char* Bytes;
    int Length;
    int Capacity;
};
