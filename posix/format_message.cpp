/*
 * Looks up the English text of a Win32 error code in a fixed table and copies it into the caller's
 * buffer. FormatMessageA walks the table from the top, so it is the one place where a code gets
 * its wording, and a code without an entry fails with ERROR_MR_MID_NOT_FOUND. Nothing is allocated
 * and the table is never changed.
 */
#include <string.h>

#include "posix/windows_system.h"

namespace {

struct MessageText {
    DWORD Code;
    const char* Text;
};

// The codes the layer reports, worded as Windows words them.
const MessageText MESSAGES[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_NEGATIVE_SEEK,
     "An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_BUSY, "The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_FILE_TOO_LARGE, "The file size exceeds the limit allowed and cannot be saved."},
    {ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error."},
    {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system."},
};

// The texts hold no insert sequences, so a call gets the same result with or without
// FORMAT_MESSAGE_IGNORE_INSERTS.
const DWORD OFFERED_FLAGS = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

}  // namespace

// Returns the number of characters written without the terminator, or 0 with the last error set.
// The source, the language and the insert arguments are ignored.
DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID, DWORD message_id, DWORD, LPSTR buffer, DWORD size,
                            va_list*) {
    // A flag outside the offered ones is refused rather than ignored, since some, such as
    // FORMAT_MESSAGE_ALLOCATE_BUFFER, change what buffer means.
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || (flags & ~OFFERED_FLAGS) != 0 ||
        buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (const MessageText& message : MESSAGES) {
        if (message.Code != message_id) continue;
        const size_t length = strlen(message.Text) + 2;  // and "\r\n"
        // The extra one is the terminator: "Access is denied." has 17 characters, so length is 19
        // and size must be at least 20.
        if (length + 1 > size) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        memcpy(buffer, message.Text, length - 2);
        // Three bytes, because the literal's own terminator ends the text.
        memcpy(buffer + length - 2, "\r\n", 3);
        return static_cast<DWORD>(length);
    }
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
}
