#include "posix/durable_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "posix/fault_points.h"

namespace {

// fsync, again when a signal interrupts it. A folder's EINVAL or ENOTSUP
// (a file system that cannot flush one) is taken as done. The test build's
// fault switch can fail an fsync that worked (EIO), as a failing disk would.
bool Sync(int descriptor, bool folder) {
    int result;
    do {
        result = fsync(descriptor);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return folder && (errno == EINVAL || errno == ENOTSUP);
    if (Posix_Fault_Sync_Fails(folder)) {
        errno = EIO;
        return false;
    }
    return true;
}

}  // namespace

bool Durable_Flush_File(HANDLE handle, int descriptor, int folder) {
    if (!Sync(descriptor, false)) return false;
    if (folder >= 0 && !Sync(folder, true)) return false;
    Posix_Fault_Flushed(handle);
    return true;
}

bool Durable_Flush_Folder(const char* folder) {
    const int descriptor = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool flushed = Sync(descriptor, true);
    const int saved = errno;
    close(descriptor);
    errno = saved;
    if (flushed) Posix_Fault_Folder_Flushed(folder);
    return flushed;
}
