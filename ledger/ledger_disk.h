// The little of a disk the ledger file needs: file objects, a flush to the
// disk, the replacement of one file by another that survives a crash, which
// content a file holds (its version), and side files kept beside a file.
// Production passes RealDiskClass (the file object over the Windows file
// functions); tests may pass a disk of their own.
#pragma once

#include "file/file_error_text.h"
#include "file/file_version.h"
#include "file/stream_file.h"
#include "host/string_class.h"

class LedgerDiskClass {
public:
    virtual ~LedgerDiskClass() {}

    // A new, closed file object on this disk; the caller deletes it. Null
    // when no memory can be had.
    virtual StreamFileClass* New_File() = 0;

    // Writes everything the system holds for file (open, from New_File)
    // through to the disk. False when that fails.
    virtual bool Flush(StreamFileClass& file) = 0;
    // Flush, for a file that Replace_File puts in place next and that is of
    // no use under its own name: only its bytes need to last here.
    virtual bool Flush_Before_Replace(StreamFileClass& file) { return Flush(file); }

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
    // The size and full last-write time of file (open, from New_File) into
    // *version. False, *version untouched, when they cannot be read.
    virtual bool Get_Version(StreamFileClass& file, FileVersionClass* version) = 0;

    // A new side file of path, "<path>.<kind>-YYYYMMDD-HHMMSS" (with -2, -3
    // ... while that is taken; file/side_file.h), created empty and open for
    // writing; the caller deletes it. Null on failure, *failure saying why.
    virtual StreamFileClass* New_Side_File(const char* path, const char* kind,
                                           FileFailureClass* failure) = 0;

    // Copies the file source, whole and flushed, into a new side file of path
    // as New_Side_File names it; *name gets the side file's name. On failure
    // *failure says why, and no side file is left.
    virtual bool Copy_To_Side_File(const char* source, const char* path, const char* kind,
                                   StringClass* name, FileFailureClass* failure) = 0;
};

// The real disk: DiskFileClass objects.
class RealDiskClass : public LedgerDiskClass {
public:
    StreamFileClass* New_File() override;
    bool Flush(StreamFileClass& file) override;
    bool Flush_Before_Replace(StreamFileClass& file) override;
    bool Replace_File(const char* replacement, const char* target) override;
    bool Get_Version(StreamFileClass& file, FileVersionClass* version) override;
    StreamFileClass* New_Side_File(const char* path, const char* kind,
                                   FileFailureClass* failure) override;
    bool Copy_To_Side_File(const char* source, const char* path, const char* kind,
                           StringClass* name, FileFailureClass* failure) override;
};
