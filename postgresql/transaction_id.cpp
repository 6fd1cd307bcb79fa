/*
 * Fills whole blocks of ids from the system's random source, looping until the last byte is there,
 * and turns an id into hex text. The single-id call is the block call with a count of 1, so both
 * fail alike: one refused request makes the whole block unusable.
 */
#include "postgresql/transaction_id.h"

#if defined(_WIN32)
#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>
#else
#include <errno.h>
#include <sys/random.h>
#endif

bool Make_Transaction_Id(unsigned char* id) { return Make_Transaction_Ids(id, 1); }

bool Make_Transaction_Ids(unsigned char* ids, size_t count) {
    const size_t size = count * TRANSACTION_ID_SIZE;
#if defined(_WIN32)
    // In pieces its ULONG size can hold.
    size_t filled = 0;
    while (filled < size) {
        const size_t piece = size - filled < 0x10000000u ? size - filled : 0x10000000u;
        if (BCryptGenRandom(nullptr, ids + filled, static_cast<ULONG>(piece),
                            BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
            return false;
        }
        filled += piece;
    }
    return true;
#else
    // getrandom gives at most 32 MiB a call, and may give less.
    size_t filled = 0;
    while (filled < size) {
        ssize_t got = getrandom(ids + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A short answer moves the start forward, so the next call asks for the missing bytes
        // alone.
        filled += static_cast<size_t>(got);
    }
    return true;
#endif
}

void Transaction_Id_Text(const unsigned char* id, char* text) {
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < TRANSACTION_ID_SIZE; ++i) {
        // High half first: the byte 0x3c becomes '3' then 'c'.
        text[2 * i] = digits[id[i] >> 4];
        text[2 * i + 1] = digits[id[i] & 15];
    }
    text[2 * TRANSACTION_ID_SIZE] = '\0';
}
