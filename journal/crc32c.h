// CRC-32C (Castagnoli): the checksum of every journal record and of the data
// file a journal follows. Reflected polynomial 0x82F63B78, initial value and
// final mask all ones, so the checksum of "123456789" is 0xE3069283. Chosen
// over CRC-32 for its better detection of the burst errors disks produce.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The checksum of no bytes; Crc32c_Extend continues from it.
const uint32_t CRC32C_EMPTY = 0;

// The checksum of the bytes already covered by crc followed by size more bytes.
// By the processor's CRC-32C instruction where it has one, else by tables.
uint32_t Crc32c_Extend(uint32_t crc, const void* bytes, size_t size);
// The same by tables alone, whatever the processor.
uint32_t Crc32c_Extend_Tables(uint32_t crc, const void* bytes, size_t size);

// The checksum of size bytes.
inline uint32_t Crc32c(const void* bytes, size_t size) {
    return Crc32c_Extend(CRC32C_EMPTY, bytes, size);
}
