// The Windows functions beyond files that the file layer calls, for POSIX
// systems: error texts, the clock, the process id. Same names, types,
// constants and signatures as <windows.h>, with the behaviour Windows
// documents, so the same code builds against it.
#pragma once

#include <stdarg.h>

#include "posix/windows_file.h"

typedef char* LPSTR;

typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;  // 1-12
    WORD wDayOfWeek;  // 0 Sunday .. 6 Saturday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

// FormatMessageA flags.
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_STRING 0x00000400u
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000u
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FFu

// Last-error codes of these functions.
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_MR_MID_NOT_FOUND 317u

// With FORMAT_MESSAGE_FROM_SYSTEM (IGNORE_INSERTS changes nothing here, as
// no text has inserts): copies the system's text for the last-error code
// message_id, worded as Windows words it in English and ending in "\r\n",
// into buffer with its terminator, and returns its length. Known are the
// codes this layer reports (windows_file.h) and ERROR_SUCCESS; the language
// is not looked at. Fails (returns 0) with ERROR_MR_MID_NOT_FOUND for another
// code, ERROR_INSUFFICIENT_BUFFER when the text and terminator do not fit in
// size bytes (buffer then unspecified), and ERROR_INVALID_PARAMETER for a
// null buffer or any other source, line width or allocation flag, which are
// not offered.
DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID source, DWORD message_id, DWORD language_id,
                            LPSTR buffer, DWORD size, va_list* arguments);

// The present time (UTC) as a file time.
void WINAPI GetSystemTimeAsFileTime(LPFILETIME time);

// Milliseconds since a fixed moment (the system's start), from a clock that
// never goes back; wraps to 0 every 2^32 ms (49.7 days), as on Windows, so
// callers compare by unsigned difference.
DWORD WINAPI GetTickCount(void);

// Splits a file time into its UTC date and time. Fails with
// ERROR_INVALID_PARAMETER, *system_time untouched, for a time at or beyond
// 2^63 ticks, which names no moment.
BOOL WINAPI FileTimeToSystemTime(const FILETIME* file_time, LPSYSTEMTIME system_time);

// The calling process's id: never 0.
DWORD WINAPI GetCurrentProcessId(void);

// Copies the name of the user the process runs as, with its terminator, into
// buffer and sets *size to the bytes copied, terminator included. When *size
// is too small, fails with ERROR_INSUFFICIENT_BUFFER and sets *size to the
// bytes needed; a null buffer or size fails with ERROR_INVALID_PARAMETER.
// The name is the account's login name; a user id without one reads as its
// decimal number.
BOOL WINAPI GetUserNameA(LPSTR buffer, LPDWORD size);
