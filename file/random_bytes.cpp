#include "file/random_bytes.h"

#if defined(_WIN32)
#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>
#else
#include <errno.h>
#include <sys/random.h>
#endif

bool Fill_Random_Bytes(unsigned char* bytes, size_t size) {
#if defined(_WIN32)
    // In pieces its ULONG size can hold.
    size_t filled = 0;
    while (filled < size) {
        const size_t piece = size - filled < 0x10000000u ? size - filled : 0x10000000u;
        if (BCryptGenRandom(nullptr, bytes + filled, static_cast<ULONG>(piece),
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
        ssize_t got = getrandom(bytes + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    return true;
#endif
}
