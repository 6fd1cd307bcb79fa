#include "postgresql/transaction_id.h"

#if defined(_WIN32)
#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>
#else
#include <errno.h>
#include <sys/random.h>
#endif

bool Make_Transaction_Id(unsigned char* id) {
#if defined(_WIN32)
    return BCryptGenRandom(nullptr, id, TRANSACTION_ID_SIZE, BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
#else
    int filled = 0;
    while (filled < TRANSACTION_ID_SIZE) {
        ssize_t got = getrandom(id + filled, TRANSACTION_ID_SIZE - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        filled += static_cast<int>(got);
    }
    return true;
#endif
}

void Transaction_Id_Text(const unsigned char* id, char* text) {
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < TRANSACTION_ID_SIZE; ++i) {
        text[2 * i] = digits[id[i] >> 4];
        text[2 * i + 1] = digits[id[i] & 15];
    }
    text[2 * TRANSACTION_ID_SIZE] = '\0';
}
