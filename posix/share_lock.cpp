#include "posix/share_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#if !defined(F_OFD_SETLK)
#error "The POSIX file layer needs open-file-description locks (F_OFD_SETLK)."
#endif

namespace {

// Marker bytes, far past any data so they never meet a real byte-range lock.
constexpr off_t MARKER_BASE = static_cast<off_t>(1) << 62;
enum Marker { HAS_READ, HAS_WRITE, DENIES_READ, DENIES_WRITE, DENIES_DELETE, MARKER_COUNT };

struct flock Marker_Lock(Marker marker, short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = MARKER_BASE + marker;
    lock.l_len = 1;
    lock.l_pid = 0;  // required by OFD locks
    return lock;
}

// True when another open holds the marker.
bool Held_Elsewhere(int descriptor, Marker marker) {
    struct flock lock = Marker_Lock(marker, F_WRLCK);
    if (fcntl(descriptor, F_OFD_GETLK, &lock) != 0) return false;
    return lock.l_type != F_UNLCK;
}

void Hold(int descriptor, Marker marker) {
    struct flock lock = Marker_Lock(marker, F_RDLCK);
    // A failure only weakens what later opens are refused; the open itself
    // stands, as it would where no locks exist at all.
    (void)fcntl(descriptor, F_OFD_SETLK, &lock);
}

}  // namespace

ShareGateClass::ShareGateClass(int descriptor) : Descriptor(descriptor), Held(false) {
    // Users of this layer hold the gate for microseconds; a program keeping
    // its own flock on the file must not stall the open for good, so after a
    // second the open goes ahead unguarded.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            Held = true;
            return;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return;
        const struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

ShareGateClass::~ShareGateClass() {
    if (Held) (void)flock(Descriptor, LOCK_UN);
}

DWORD Share_Lock_Acquire(int descriptor, DWORD access, DWORD share) {
    const bool reads = (access & GENERIC_READ) != 0;
    const bool writes = (access & GENERIC_WRITE) != 0;
    if (!reads && !writes) return NO_ERROR;
    const bool denies_read = (share & FILE_SHARE_READ) == 0;
    const bool denies_write = (share & FILE_SHARE_WRITE) == 0;
    const bool denies_delete = (share & FILE_SHARE_DELETE) == 0;

    if ((reads && Held_Elsewhere(descriptor, DENIES_READ)) ||
        (writes && Held_Elsewhere(descriptor, DENIES_WRITE)) ||
        (denies_read && Held_Elsewhere(descriptor, HAS_READ)) ||
        (denies_write && Held_Elsewhere(descriptor, HAS_WRITE))) {
        return ERROR_SHARING_VIOLATION;
    }
    if (reads) Hold(descriptor, HAS_READ);
    if (writes) Hold(descriptor, HAS_WRITE);
    if (denies_read) Hold(descriptor, DENIES_READ);
    if (denies_write) Hold(descriptor, DENIES_WRITE);
    if (denies_delete) Hold(descriptor, DENIES_DELETE);
    return NO_ERROR;
}

bool Share_Lock_Forbids_Delete(int descriptor) { return Held_Elsewhere(descriptor, DENIES_DELETE); }
