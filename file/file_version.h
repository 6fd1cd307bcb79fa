// Which content of a file is on disk, finer than a stamp: its size and its
// full last-write time. A stamp's two-second grain misses an edit made right
// after a save; size and time together tell it, short of an edit that keeps
// the size and lands within the file system's own time grain.
#pragma once

#include "file/win32.h"

class FileVersionClass {
public:
    FileVersionClass() : Size(0) {
        Write_Time.dwLowDateTime = 0;
        Write_Time.dwHighDateTime = 0;
    }

    bool Same_As(const FileVersionClass& other) const {
        return Size == other.Size && Write_Time.dwLowDateTime == other.Write_Time.dwLowDateTime &&
               Write_Time.dwHighDateTime == other.Write_Time.dwHighDateTime;
    }

    unsigned long long Size;  // bytes, all 64 bits of them
    FILETIME Write_Time;      // last write, UTC, 100 ns ticks since 1601
};
