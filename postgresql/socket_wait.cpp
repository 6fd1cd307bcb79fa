/*
 * Turns a deadline on the monotonic clock into repeated poll calls with the time still left, so
 * that an interrupted or early wait resumes without moving the deadline.
 */
#include "postgresql/socket_wait.h"

#if defined(_WIN32)
#include <winsock2.h>
// After winsock2.h, or it brings the old winsock.h.
#include <windows.h>
#else
#include <errno.h>
#include <poll.h>
#include <time.h>
#endif

int64_t Monotonic_Milliseconds() {
#if defined(_WIN32)
    return static_cast<int64_t>(GetTickCount64());
#else
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole milliseconds, the rest cut off: 5 s and 250,900,000 ns give 5250.
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
#endif
}

int Wait_For_Socket(int socket, bool for_writing, int64_t until) {
    if (socket < 0) return -1;
    for (;;) {
        int64_t left = until - Monotonic_Milliseconds();
        // A deadline already past still gets one poll with no wait, so a socket that is ready now
        // answers 1 and not 0.
        if (left < 0) left = 0;
#if defined(_WIN32)
        WSAPOLLFD entry;
        entry.fd = static_cast<SOCKET>(socket);
        entry.events = for_writing ? POLLWRNORM : POLLRDNORM;
        entry.revents = 0;
        int ready = WSAPoll(&entry, 1, static_cast<INT>(left));
        if (ready == SOCKET_ERROR) return -1;
#else
        struct pollfd entry;
        entry.fd = socket;
        entry.events = for_writing ? POLLOUT : POLLIN;
        entry.revents = 0;
        int ready = poll(&entry, 1, static_cast<int>(left));
        if (ready < 0) {
            // A signal cut the wait short; the loop works out the time left anew.
            if (errno == EINTR) continue;
            return -1;
        }
#endif
        if (ready > 0) return 1;
        if (Monotonic_Milliseconds() >= until) return 0;
    }
}
