/*
 * Reads the start of a file through a plain descriptor that never enters the handle table.
 */
#include "posix/unshared_read.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "posix/error_map.h"

BOOL Posix_Read_Unshared(LPCSTR name, LPVOID buffer, DWORD size, LPDWORD read) {
    if (name == nullptr || buffer == nullptr || read == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *read = 0;
    // O_NONBLOCK keeps the open of a pipe from waiting for a writer.
    const int descriptor = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        SetLastError(Win32_Error_For_Path(errno, name));
        return FALSE;
    }
    char* bytes = static_cast<char*>(buffer);
    DWORD done = 0;
    while (done < size) {
        const ssize_t got = ::read(descriptor, bytes + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Translated before close, which may change errno. The bytes read so far are still
            // reported.
            SetLastError(Win32_Error_From_Errno(errno));
            close(descriptor);
            *read = done;
            return FALSE;
        }
        // End of file before size bytes is a success with a smaller count.
        if (got == 0) break;
        done += static_cast<DWORD>(got);
    }
    close(descriptor);
    *read = done;
    return TRUE;
}
