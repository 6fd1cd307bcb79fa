// The little of a disk the ledger file needs: file objects, a flush to the
// disk, and the replacement of one file by another that survives a crash.
// Production passes RealDiskClass (the file object over the Windows file
// functions); tests may pass a disk of their own.
#pragma once

#include "file/stream_file.h"

class LedgerDiskClass {
public:
    virtual ~LedgerDiskClass() {}

    // A new, closed file object on this disk; the caller deletes it. Null
    // when no memory can be had.
    virtual StreamFileClass* New_File() = 0;

    // Writes everything the system holds for file (open, from New_File)
    // through to the disk. False when that fails.
    virtual bool Flush(StreamFileClass& file) = 0;

    // Replaces the file target by the closed file replacement in one step:
    // afterwards target holds either its old bytes or all of replacement's,
    // and replacement's name is gone. False when that cannot be done; then
    // both stay as they were (or, when only the final flush failed, the
    // replacement took place).
    virtual bool Replace_File(const char* replacement, const char* target) = 0;

    // The Windows error code of this disk's last failed call; Clear_Error
    // sets it to 0 first, so that a failure that names no code (a short
    // write) shows as 0. The system's last error by default.
    virtual unsigned int Last_Error();
    virtual void Clear_Error();
};

// The real disk: DiskFileClass objects.
class RealDiskClass : public LedgerDiskClass {
public:
    StreamFileClass* New_File() override;
    bool Flush(StreamFileClass& file) override;
    bool Replace_File(const char* replacement, const char* target) override;
};
