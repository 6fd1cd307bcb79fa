// Windows last-error codes for the errno values the POSIX file calls report.
#pragma once

#include <stddef.h>

#include "posix/windows_file.h"

// The Windows code nearest to err; ERROR_GEN_FAILURE for the unknown ones.
// ENOENT gives ERROR_FILE_NOT_FOUND.
DWORD Win32_Error_From_Errno(int err);

// As Win32_Error_From_Errno for a call on path, where ENOENT is
// ERROR_PATH_NOT_FOUND unless the directory meant to hold the file exists,
// as Windows tells a missing file from a missing folder.
DWORD Win32_Error_For_Path(int err, const char* path);

// Writes the folder that holds path into folder ("." for a bare name, "/" at
// the root). False, folder untouched, when it does not fit in size bytes.
bool Folder_Of(const char* path, char* folder, size_t size);
