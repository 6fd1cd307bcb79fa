// Reading a file whatever its share mode says. Not a Windows function, and
// not possible there: the directory lock uses it on POSIX to read which
// process holds a lock file that its holder opened without sharing.
#pragma once

#include "posix/windows_file.h"

// Reads up to size bytes from the start of the file name into buffer; *read
// is the count. Share modes are not looked at and none is recorded. FALSE,
// with the last error set, when the file cannot be opened or read.
BOOL Posix_Read_Unshared(LPCSTR name, LPVOID buffer, DWORD size, LPDWORD read);
