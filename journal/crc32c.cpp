#include "journal/crc32c.h"

#include <string.h>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <nmmintrin.h>
#define CRC32C_HARDWARE 1
#endif

namespace {

// Eight tables of 256 entries: table 0 is the byte-at-a-time table, table k
// the effect of a byte followed by k zero bytes, so eight bytes are folded
// in per step (slicing by eight).
class Crc32cTablesClass {
public:
    constexpr Crc32cTablesClass() : Table() {
        for (uint32_t byte = 0; byte < 256; ++byte) {
            uint32_t crc = byte;
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
            Table[0][byte] = crc;
        }
        for (int k = 1; k < 8; ++k) {
            for (int byte = 0; byte < 256; ++byte) {
                const uint32_t previous = Table[k - 1][byte];
                Table[k][byte] = (previous >> 8) ^ Table[0][previous & 0xFF];
            }
        }
    }
    uint32_t Table[8][256];
};

// Computed by the compiler: no start-up work, nothing to guard.
constexpr Crc32cTablesClass TABLES;

#if CRC32C_HARDWARE
// The CRC register is linear in its bits: the register after a run of bytes
// is the register before it moved through that many zero bytes, XOR the
// register the run gives from zero. Moving through STRIPE zero bytes is a
// 32 by 32 bit matrix, kept as four tables of 256 entries (one per byte of
// the register), so three stripes can be summed side by side and joined.
const size_t STRIPE = 4096;

// A 32 by 32 matrix over GF(2): Column[i] is the image of bit i.
struct Gf2MatrixClass {
    uint32_t Column[32];
};

constexpr uint32_t Times(const Gf2MatrixClass& matrix, uint32_t vector) {
    uint32_t result = 0;
    for (int bit = 0; bit < 32; ++bit) {
        if ((vector >> bit) & 1u) result ^= matrix.Column[bit];
    }
    return result;
}

constexpr Gf2MatrixClass Squared(const Gf2MatrixClass& matrix) {
    Gf2MatrixClass result{};
    for (int bit = 0; bit < 32; ++bit) result.Column[bit] = Times(matrix, matrix.Column[bit]);
    return result;
}

class StripeShiftClass {
public:
    constexpr StripeShiftClass() : Table() {
        // One zero bit: the register shifts right, the polynomial comes in
        // where bit 0 falls out.
        Gf2MatrixClass shift{};
        shift.Column[0] = 0x82F63B78u;
        for (int bit = 1; bit < 32; ++bit) shift.Column[bit] = 1u << (bit - 1);
        // Squared: two zero bits, four, ..., 8 * STRIPE.
        for (size_t bits = 1; bits < 8 * STRIPE; bits *= 2) shift = Squared(shift);
        for (int part = 0; part < 4; ++part) {
            for (uint32_t byte = 0; byte < 256; ++byte) {
                Table[part][byte] = Times(shift, byte << (8 * part));
            }
        }
    }
    uint32_t Shift(uint32_t crc) const {
        return Table[0][crc & 0xFF] ^ Table[1][(crc >> 8) & 0xFF] ^ Table[2][(crc >> 16) & 0xFF] ^
               Table[3][crc >> 24];
    }
    uint32_t Table[4][256];
};

constexpr StripeShiftClass STRIPE_SHIFT;

// The processor's own CRC-32C instruction (SSE 4.2), the same polynomial and
// bit order as the tables: a data file's checksum at memory speed. The
// instruction takes three cycles but can start one every cycle, so a long
// run is summed as three stripes at once and the three joined.
__attribute__((target("sse4.2"))) uint32_t Crc32c_Instruction(uint32_t crc,
                                                             const unsigned char* p,
                                                             size_t size) {
#if defined(__x86_64__)
    while (size >= 3 * STRIPE) {
        uint64_t first = crc;
        uint64_t second = 0;
        uint64_t third = 0;
        for (size_t at = 0; at < STRIPE; at += 8) {
            uint64_t word;
            memcpy(&word, p + at, 8);
            first = _mm_crc32_u64(first, word);
            memcpy(&word, p + STRIPE + at, 8);
            second = _mm_crc32_u64(second, word);
            memcpy(&word, p + 2 * STRIPE + at, 8);
            third = _mm_crc32_u64(third, word);
        }
        crc = STRIPE_SHIFT.Shift(STRIPE_SHIFT.Shift(static_cast<uint32_t>(first)) ^
                                 static_cast<uint32_t>(second)) ^
              static_cast<uint32_t>(third);
        p += 3 * STRIPE;
        size -= 3 * STRIPE;
    }
    uint64_t wide = crc;
    while (size >= 8) {
        uint64_t word;
        memcpy(&word, p, 8);
        wide = _mm_crc32_u64(wide, word);
        p += 8;
        size -= 8;
    }
    crc = static_cast<uint32_t>(wide);
#endif
    while (size >= 4) {
        uint32_t word;
        memcpy(&word, p, 4);
        crc = _mm_crc32_u32(crc, word);
        p += 4;
        size -= 4;
    }
    while (size-- > 0) crc = _mm_crc32_u8(crc, *p++);
    return crc;
}
#endif

}  // namespace

uint32_t Crc32c_Extend(uint32_t crc, const void* bytes, size_t size) {
#if CRC32C_HARDWARE
    // Words are read in the machine's order, which on x86 is the tables'.
    if (__builtin_cpu_supports("sse4.2")) {
        return ~Crc32c_Instruction(~crc, static_cast<const unsigned char*>(bytes), size);
    }
#endif
    return Crc32c_Extend_Tables(crc, bytes, size);
}

uint32_t Crc32c_Extend_Tables(uint32_t crc, const void* bytes, size_t size) {
    const uint32_t(*table)[256] = TABLES.Table;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    crc = ~crc;
    // Bytes are combined explicitly, so the result is the same whatever the
    // machine's byte order and alignment.
    while (size >= 8) {
        const uint32_t low =
            crc ^ (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                   static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
        crc = table[7][low & 0xFF] ^ table[6][(low >> 8) & 0xFF] ^ table[5][(low >> 16) & 0xFF] ^
              table[4][low >> 24] ^ table[3][p[4]] ^ table[2][p[5]] ^ table[1][p[6]] ^
              table[0][p[7]];
        p += 8;
        size -= 8;
    }
    while (size-- > 0) crc = (crc >> 8) ^ table[0][(crc ^ *p++) & 0xFF];
    return ~crc;
}
