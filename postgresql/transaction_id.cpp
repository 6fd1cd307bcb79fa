/*
 * Draws transaction ids as random bytes, one or several in a single request, and spells an id as
 * hex text.
 */
#include "postgresql/transaction_id.h"

#include "file/random_bytes.h"

bool Make_Transaction_Id(unsigned char* id) { return Make_Transaction_Ids(id, 1); }

bool Make_Transaction_Ids(unsigned char* ids, size_t count) {
    return Fill_Random_Bytes(ids, count * TRANSACTION_ID_SIZE);
}

void Transaction_Id_Text(const unsigned char* id, char* text) {
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < TRANSACTION_ID_SIZE; ++i) {
        // The high half comes first: byte 0x3f gives '3', then 'f'.
        text[2 * i] = digits[id[i] >> 4];
        text[2 * i + 1] = digits[id[i] & 15];
    }
    text[2 * TRANSACTION_ID_SIZE] = '\0';
}
