// Calendar arithmetic shared by the POSIX time functions: file times are
// 100-nanosecond ticks since 1601-01-01 00:00 UTC, POSIX times seconds since
// 1970-01-01, and dates proleptic Gregorian, as Windows counts them.
#pragma once

#include <stdint.h>

// Seconds from 1601-01-01 (the file-time epoch) to 1970-01-01 (the POSIX one).
constexpr int64_t EPOCH_GAP_SECONDS = 11644473600LL;
constexpr int64_t TICKS_PER_SECOND = 10000000LL;  // 100 ns ticks

// Days since 1970-01-01 of a date (month 1-12, day 1-31), and back.
int64_t Days_From_Civil(int64_t year, unsigned month, unsigned day);
void Civil_From_Days(int64_t days, int64_t* year, unsigned* month, unsigned* day);

// 28 to 31; month 1-12.
unsigned Days_In_Month(int64_t year, unsigned month);
