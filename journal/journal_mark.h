// The mark of a data file as a journal records it: whether there was a file,
// and if so its size and CRC-32C. A journal belongs to the data file whose
// mark its header (or one of its save records) holds.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "journal/crc32c.h"

class JournalMarkClass {
public:
    // The mark of "no data file".
    JournalMarkClass() : Exists(false), Size(0), Checksum(CRC32C_EMPTY) {}

    // The mark of an existing file of these bytes (empty when size is 0).
    static JournalMarkClass Of_Bytes(const void* bytes, size_t size) {
        JournalMarkClass mark;
        mark.Exists = true;
        mark.Add(bytes, size);
        return mark;
    }

    // Starts the mark of an existing, so far empty file; Add then takes its
    // bytes in order, in pieces of any size (as a save writes them or a load
    // reads them).
    void Begin_File() {
        Exists = true;
        Size = 0;
        Checksum = CRC32C_EMPTY;
    }
    void Add(const void* bytes, size_t size) {
        Checksum = Crc32c_Extend(Checksum, bytes, size);
        Size += size;
    }

    // The same file: both missing, or both there with the same size and sum.
    bool Is_Same(const JournalMarkClass& other) const {
        if (Exists != other.Exists) return false;
        return !Exists || (Size == other.Size && Checksum == other.Checksum);
    }

    bool Exists;
    uint64_t Size;
    uint32_t Checksum;
};
