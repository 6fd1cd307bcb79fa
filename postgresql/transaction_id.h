// A transaction's id: 128 bits from the operating system's random source, so
// that no two servers, restarts or copied data directories ever share one.
#pragma once

#include <stddef.h>

enum { TRANSACTION_ID_SIZE = 16 };

// Fills id with TRANSACTION_ID_SIZE random bytes. False when the system's
// random source fails; id is then unusable.
bool Make_Transaction_Id(unsigned char* id);

// Fills ids with count ids one after another (count * TRANSACTION_ID_SIZE
// bytes) in as few calls to the random source as it allows.
bool Make_Transaction_Ids(unsigned char* ids, size_t count);

// Writes id as 32 lower-case hex digits and a NUL into text (33 bytes).
void Transaction_Id_Text(const unsigned char* id, char* text);
