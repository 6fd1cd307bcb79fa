/*
 * Gives the Win32 clock calls from the POSIX clocks, and splits a FILETIME, a count of
 * 100-nanosecond ticks since 1601, into calendar fields in UTC.
 */
#include <time.h>

#include "posix/civil_time.h"
#include "posix/windows_system.h"

void WINAPI GetSystemTimeAsFileTime(LPFILETIME time) {
    struct timespec now = {};
    (void)clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t ticks = static_cast<uint64_t>(
        (static_cast<int64_t>(now.tv_sec) + EPOCH_GAP_SECONDS) * TICKS_PER_SECOND +
        now.tv_nsec / 100);
    time->dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    time->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

// The monotonic clock does not jump when the date is set. The count wraps after 2^32 milliseconds,
// about 49.7 days, so callers should compare times by unsigned subtraction.
DWORD WINAPI GetTickCount(void) {
    struct timespec now = {};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t milliseconds =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<DWORD>(milliseconds & 0xFFFFFFFFu);
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* file_time, LPSYSTEMTIME system_time) {
    // Refusing a set top bit keeps ticks from being negative, so the divisions and remainders
    // below need no correction.
    if (file_time == nullptr || system_time == nullptr || (file_time->dwHighDateTime >> 31) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t ticks = static_cast<int64_t>(
        (static_cast<uint64_t>(file_time->dwHighDateTime) << 32) | file_time->dwLowDateTime);
    const int64_t seconds = ticks / TICKS_PER_SECOND;  // since 1601
    // Civil_From_Days counts its days from 1970, hence the shift.
    const int64_t days = seconds / 86400 - EPOCH_GAP_SECONDS / 86400;
    const int64_t second_of_day = seconds % 86400;
    int64_t year;
    unsigned month, day;
    Civil_From_Days(days, &year, &month, &day);
    system_time->wYear = static_cast<WORD>(year);
    system_time->wMonth = static_cast<WORD>(month);
    // 1601-01-01 was a Monday.
    system_time->wDayOfWeek = static_cast<WORD>((seconds / 86400 + 1) % 7);
    system_time->wDay = static_cast<WORD>(day);
    system_time->wHour = static_cast<WORD>(second_of_day / 3600);
    system_time->wMinute = static_cast<WORD>(second_of_day / 60 % 60);
    system_time->wSecond = static_cast<WORD>(second_of_day % 60);
    // The remainder is in ticks, and 10000 of them make a millisecond.
    system_time->wMilliseconds = static_cast<WORD>(ticks % TICKS_PER_SECOND / 10000);
    return TRUE;
}
