// The Windows functions beyond files that the file layer calls: error texts,
// the clock, the process id. The exact texts are the POSIX layer's own
// (Windows and Wine word theirs in the system's language), the rest holds
// against the real functions too.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "file/win32.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

// Tests the system calls declared in file/win32.h: message texts, the split of a file time into a
// date, the current time, the tick count and the process id. Format_System wraps the message call
// for the text tests; the two File_Time helpers build the two-word FILETIME that the date test
// hands on. The checks of exact wording, of the message call's error codes and of getpid are
// compiled only where _WIN32 is not defined.
FILETIME File_Time_Of_Ticks(uint64_t ticks) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

// A FILETIME counts 100 ns ticks from 1601, 11644473600 s before the Unix epoch. The offset is
// added while the value is still signed, so dates before 1970 work down to -11644473600, which
// becomes tick 0. Unix second 0 becomes 116444736000000000 ticks; a millisecond adds 10000.
FILETIME File_Time_Of_Unix(int64_t seconds, unsigned milliseconds = 0) {
    return File_Time_Of_Ticks(static_cast<uint64_t>(seconds + 11644473600LL) * 10000000ULL +
                              milliseconds * 10000ULL);
}

// IGNORE_INSERTS leaves placeholders such as %1 as they are, so no argument list is needed. The
// result is the text's length without its terminator, or 0 on failure.
DWORD Format_System(DWORD code, char* buffer, DWORD size) {
    return FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                          0, buffer, size, nullptr);
}

TEST(WindowsSystemTest, FormatMessageGivesALineForEveryCodeTheFileLayerReports) {
    const DWORD codes[] = {
        ERROR_FILE_NOT_FOUND,       ERROR_PATH_NOT_FOUND,    ERROR_ACCESS_DENIED,
        ERROR_INVALID_HANDLE,       ERROR_SHARING_VIOLATION, ERROR_FILE_EXISTS,
        ERROR_INVALID_PARAMETER,    ERROR_DISK_FULL,         ERROR_ALREADY_EXISTS,
        ERROR_FILENAME_EXCED_RANGE, ERROR_NOT_SAME_DEVICE,   ERROR_WRITE_PROTECT,
        ERROR_HANDLE_EOF,           ERROR_NOT_ENOUGH_MEMORY};
    for (DWORD code : codes) {
        char text[512];
        const DWORD length = Format_System(code, text, sizeof text);
        // Has to end the test on failure: with a length of 0 or 1 the unsigned length - 2 below
        // would wrap and point far outside text.
        ASSERT_GT(length, 2u) << code;
        EXPECT_EQ(strlen(text), length) << code;
        EXPECT_EQ(std::string("\r\n"), std::string(text + length - 2)) << code;
    }
}

#if !defined(_WIN32)
TEST(WindowsSystemTest, FormatMessageWordsTheTextsAsWindowsDoes) {
    const std::vector<std::pair<DWORD, std::string>> cases = {
        {ERROR_SUCCESS, "The operation completed successfully."},
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
        {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
        {ERROR_ACCESS_DENIED, "Access is denied."},
        {ERROR_SHARING_VIOLATION,
         "The process cannot access the file because it is being used by another process."},
        {ERROR_FILE_EXISTS, "The file exists."},
        {ERROR_DISK_FULL, "There is not enough space on the disk."},
        {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
        {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
        {ERROR_HANDLE_EOF, "Reached the end of the file."},
    };
    for (const auto& c : cases) {
        char text[512];
        // The 2 is the closing \r\n: "Access is denied." has 17 characters, so 19 are expected.
        ASSERT_EQ(c.second.size() + 2, Format_System(c.first, text, sizeof text)) << c.first;
        EXPECT_EQ(c.second + "\r\n", text);
    }
}

TEST(WindowsSystemTest, FormatMessageFailsClearly) {
    char text[512];
    // Cleared so that a code left by an earlier call cannot pass for the one expected here.
    SetLastError(0);
    EXPECT_EQ(0u, Format_System(4242, text, sizeof text));
    EXPECT_EQ(ERROR_MR_MID_NOT_FOUND, GetLastError());

    // "Access is denied.\r\n" is 19 bytes: 20 with the terminator.
    EXPECT_EQ(0u, Format_System(ERROR_ACCESS_DENIED, text, 19));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    EXPECT_EQ(19u, Format_System(ERROR_ACCESS_DENIED, text, 20));

    EXPECT_EQ(0u, Format_System(ERROR_ACCESS_DENIED, nullptr, 100));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    EXPECT_EQ(0u,
              FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "text", 0, 0, text, sizeof text, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}
#endif

TEST(WindowsSystemTest, FileTimeToSystemTimeSplitsUtcDates) {
    struct Case {
        int64_t unix_seconds;
        unsigned milliseconds;
        WORD year, month, day_of_week, day, hour, minute, second;
    };
    // The last two rows are neighbouring seconds across a year's end. They lie beyond 2100, which
    // has no leap day, so counting one there would put both a day off.
    const Case cases[] = {
        {0, 0, 1970, 1, 4, 1, 0, 0, 0},           // a Thursday
        {951782400, 5, 2000, 2, 2, 29, 0, 0, 0},  // leap day of a 400th year
        {1709214330, 999, 2024, 2, 4, 29, 13, 45, 30},
        {-11644473600LL, 0, 1601, 1, 1, 1, 0, 0, 0},  // the first file time, a Monday
        {4354819199LL, 0, 2107, 12, 6, 31, 23, 59, 59},
        {4354819200LL, 0, 2108, 1, 0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const FILETIME time = File_Time_Of_Unix(c.unix_seconds, c.milliseconds);
        SYSTEMTIME split;
        ASSERT_TRUE(FileTimeToSystemTime(&time, &split)) << c.unix_seconds;
        EXPECT_EQ(c.year, split.wYear) << c.unix_seconds;
        EXPECT_EQ(c.month, split.wMonth) << c.unix_seconds;
        EXPECT_EQ(c.day_of_week, split.wDayOfWeek) << c.unix_seconds;
        EXPECT_EQ(c.day, split.wDay) << c.unix_seconds;
        EXPECT_EQ(c.hour, split.wHour) << c.unix_seconds;
        EXPECT_EQ(c.minute, split.wMinute) << c.unix_seconds;
        EXPECT_EQ(c.second, split.wSecond) << c.unix_seconds;
        EXPECT_EQ(c.milliseconds, split.wMilliseconds) << c.unix_seconds;
    }
    // The first value with the top bit set, which the call refuses.
    const FILETIME none = File_Time_Of_Ticks(0x8000000000000000ULL);
    SYSTEMTIME split;
    EXPECT_FALSE(FileTimeToSystemTime(&none, &split));
}

TEST(WindowsSystemTest, TheSystemTimeIsNowInUtc) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // The high word is widened before the shift: shifting a 32-bit value by 32 is undefined.
    const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    const int64_t seconds = static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
    // Read after the file time, so seconds should not be ahead of it; the margins of 1 s and 5 s
    // allow for rounding and for a pause between the two calls.
    const int64_t reference = static_cast<int64_t>(time(nullptr));
    EXPECT_LE(seconds, reference + 1);
    EXPECT_GE(seconds, reference - 5);
}

// The tick count counts milliseconds: a sleep of 1.1 s moves it by about
// 1100 (Windows' own count moves in steps of some 16 ms; a count in seconds
// or microseconds would be far off either way).
TEST(WindowsSystemTest, TheTickCountCountsMilliseconds) {
    const DWORD first = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // Unsigned subtraction stays right when the count wraps past 32 bits between the calls: 0x34C
    // - 0xFFFFFF00 is 0x44C, 1100 ms.
    const DWORD elapsed = GetTickCount() - first;
    EXPECT_GE(elapsed, 1000u);
    EXPECT_LE(elapsed, 30000u);
}

TEST(WindowsSystemTest, TheProcessIdIsTheSystemsOwn) {
    EXPECT_NE(0u, GetCurrentProcessId());
#if !defined(_WIN32)
    EXPECT_EQ(static_cast<DWORD>(getpid()), GetCurrentProcessId());
#endif
}

}  // namespace
