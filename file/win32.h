// The Windows file functions: the real ones on Windows, the project's own
// POSIX stand-ins elsewhere.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include "posix/windows_file.h"
#endif
