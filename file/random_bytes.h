// Bytes from the operating system's random source, for ids and identities
// that no two servers, restarts or copied data directories may share.
#pragma once

#include <stddef.h>

// Fills bytes with size random bytes in as few calls to the random source as
// it allows. False when the source fails; the bytes are then unusable.
bool Fill_Random_Bytes(unsigned char* bytes, size_t size);
