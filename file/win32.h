// The Windows file functions (and the few others the file layer needs: error
// texts, the clock, the process id): the real ones on Windows, the project's
// own POSIX stand-ins elsewhere.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include "posix/windows_file.h"
#include "posix/windows_system.h"
#endif
