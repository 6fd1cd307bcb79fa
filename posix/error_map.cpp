/*
 * Translates errno values through one switch, then refines ENOENT, which Windows splits into two
 * codes: Win32_Error_For_Path gets the containing folder from Folder_Of and probes it with stat to
 * choose between them. The folder is examined after the failed call, so the answer reflects the
 * disk at that later moment.
 */
#include "posix/error_map.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

DWORD Win32_Error_From_Errno(int err) {
    switch (err) {
        case 0:
            return NO_ERROR;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EXDEV:
            return ERROR_NOT_SAME_DEVICE;
        case EROFS:
            return ERROR_WRITE_PROTECT;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case EINVAL:
        case ESPIPE:
            return ERROR_INVALID_PARAMETER;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EFBIG:
            return ERROR_FILE_TOO_LARGE;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case EBUSY:
        case ETXTBSY:
            return ERROR_BUSY;
        case EIO:
            return ERROR_IO_DEVICE;
        case ELOOP:
            return ERROR_CANT_RESOLVE_FILENAME;
        case ENOTSUP:
            return ERROR_NOT_SUPPORTED;
        default:
            return ERROR_GEN_FAILURE;
    }
}

bool Folder_Of(const char* path, char* folder, size_t size) {
    const char* slash = strrchr(path, '/');
    const char* start = slash == nullptr ? "." : path;
    size_t length = slash == nullptr ? 1 : static_cast<size_t>(slash - path);
    // For "/a" the slash is at index 0, and a length of 0 would give an empty folder name.
    if (slash == path) length = 1;  // the root keeps its slash
    // Equality fails too, since the terminator needs a byte: "/tmp/a" gives length 4 and needs
    // size 5.
    if (length >= size) return false;
    memcpy(folder, start, length);
    folder[length] = '\0';
    return true;
}

DWORD Win32_Error_For_Path(int err, const char* path) {
    if (err != ENOENT) return Win32_Error_From_Errno(err);
    if (path == nullptr || *path == '\0') return ERROR_PATH_NOT_FOUND;
    char folder[4096];
    if (!Folder_Of(path, folder, sizeof folder)) return ERROR_PATH_NOT_FOUND;
    struct stat info;
    // stat may overwrite errno, which does not affect the result because err came in by value; a
    // caller that still needs errno must save it first.
    if (stat(folder, &info) == 0 && S_ISDIR(info.st_mode)) return ERROR_FILE_NOT_FOUND;
    return ERROR_PATH_NOT_FOUND;
}
