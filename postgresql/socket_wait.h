// Waiting on a socket under a deadline, and the monotonic clock the deadlines
// count on: the only system calls the database store makes itself.
#pragma once

#include <stdint.h>

// Milliseconds of a clock that never goes back (not the time of day).
int64_t Monotonic_Milliseconds();

// Waits until socket is ready for reading (for_writing false) or writing, or
// until the clock reads until. 1 when ready (or in error, which the next
// libpq call reports), 0 when the time ran out, -1 when it cannot wait (a bad
// socket).
int Wait_For_Socket(int socket, bool for_writing, int64_t until);
