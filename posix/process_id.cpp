/*
 * Answers the Win32 process id call with the POSIX one.
 */
#include <unistd.h>

#include "posix/windows_system.h"

DWORD WINAPI GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }
