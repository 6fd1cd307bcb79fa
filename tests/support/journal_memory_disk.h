// A journal disk in memory for tests: the file's bytes, what a power loss
// would leave of them (the bytes as of the last flush), a count of flushes,
// and failures on demand.
#pragma once

#include <stdint.h>

#include <string>

#include "journal/journal_clock.h"
#include "journal/journal_disk.h"

namespace testing_support {

class MemoryJournalDisk : public JournalDiskClass {
public:
    bool Open() override {
        if (fail_open) return Fail(5);  // ERROR_ACCESS_DENIED
        open_ = true;
        position_ = 0;
        return true;
    }
    bool Is_Open() const override { return open_; }
    void Close() override { open_ = false; }

    int Write(const void* buffer, int size) override {
        ++writes;
        if (!open_ || size < 0) {
            Fail(6);  // ERROR_INVALID_HANDLE
            return 0;
        }
        int count = size;
        if (writes == fail_write_at) {
            count = short_write_bytes < size ? short_write_bytes : size;
            Fail(112);  // ERROR_DISK_FULL
        }
        if (position_ > bytes.size()) bytes.resize(position_, '\0');
        bytes.replace(position_, count, static_cast<const char*>(buffer), count);
        position_ += count;
        return count;
    }
    bool Flush() override {
        ++flushes;
        if (!open_) return Fail(6);
        if (flushes == fail_flush_at || fail_every_flush) return Fail(1117);  // ERROR_IO_DEVICE
        durable = bytes;
        return true;
    }
    bool Truncate(int size) override {
        ++truncates;
        if (!open_ || size < 0) return Fail(6);
        if (truncates == fail_truncate_at || fail_every_truncate) return Fail(5);
        bytes.resize(size, '\0');
        position_ = size;
        return true;
    }
    bool Seek(int offset) override {
        if (!open_ || offset < 0 || fail_seek) return Fail(131);  // ERROR_NEGATIVE_SEEK
        position_ = offset;
        return true;
    }
    unsigned int Get_Last_Error() const override { return last_error_; }

    // The file's bytes as the process sees them, and as a power loss leaves them.
    std::string bytes;
    std::string durable;
    int writes = 0, flushes = 0, truncates = 0;
    // The nth call (counted from 1) fails; a failing write writes
    // short_write_bytes first.
    int fail_write_at = 0, fail_flush_at = 0, fail_truncate_at = 0;
    int short_write_bytes = 0;
    bool fail_every_flush = false, fail_every_truncate = false, fail_open = false,
         fail_seek = false;

private:
    bool Fail(unsigned int code) {
        last_error_ = code;
        return false;
    }
    bool open_ = false;
    size_t position_ = 0;
    unsigned int last_error_ = 0;
};

// A clock the test moves by hand.
class ManualJournalClock : public JournalClockClass {
public:
    int64_t Now_Ms() override { return now; }
    int64_t now = 0;
};

}  // namespace testing_support
