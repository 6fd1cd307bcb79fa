// A disk for looking at a data directory without changing it: its file
// objects open files for reading only and refuse every write, delete, cut and
// stamp change, whatever the code above them asks; it flushes and replaces
// nothing. Reads can report their progress.
#pragma once

#include <stdint.h>

#include "admin/progress_line.h"
#include "file/disk_file.h"
#include "ledger/ledger_disk.h"

namespace admin {

class ReadOnlyFileClass : public DiskFileClass {
public:
    // progress (borrowed, may be null) hears of every read.
    explicit ReadOnlyFileClass(ProgressLine* progress) : progress_(progress) {}

    bool Create() override { return Refuse(); }
    bool Delete() override { return Refuse(); }
    // Opens for reading only; any other rights fail with access denied.
    int Open(int rights = RIGHTS_READ) override;
    int Open_Named(const char* name, int rights = RIGHTS_READ) override;
    int Read(void* buffer, int size) override;
    int Write(const void*, int) override { return Refuse() ? 1 : 0; }
    bool Set_Stamp(unsigned int) override { return Refuse(); }
    bool Flush() override { return Refuse(); }
    bool Truncate(int) override { return Refuse(); }

private:
    bool Refuse();
    ProgressLine* progress_;
    uint64_t read_ = 0;
};

class ReadOnlyDiskClass : public LedgerDiskClass {
public:
    explicit ReadOnlyDiskClass(ProgressLine* progress) : progress_(progress) {}
    StreamFileClass* New_File() override { return new ReadOnlyFileClass(progress_); }
    bool Flush(StreamFileClass&) override { return false; }
    bool Replace_File(const char*, const char*) override { return false; }
    bool Get_Version(StreamFileClass& file, FileVersionClass* version) override {
        return static_cast<DiskFileClass&>(file).Get_File_Version(version);
    }
    // No side file is made: the failure says access was denied.
    StreamFileClass* New_Side_File(const char* path, const char* kind,
                                   FileFailureClass* failure) override;
    bool Copy_To_Side_File(const char* source, const char* path, const char* kind,
                           StringClass* name, FileFailureClass* failure) override;

private:
    ProgressLine* progress_;
};

}  // namespace admin
