// A disk for looking at a data directory without changing it, under the
// ledger's own load. Files opened for reading are read as they are, and
// report their progress. Anything opened for writing (the rejected lines a
// load keeps aside, a side file) is a sink: it opens, takes every byte and
// keeps none, so the ledger's load runs whole, exactly as at a server's
// start, while no byte of the directory changes. Nothing is ever deleted,
// cut, stamped or replaced. Never to be saved through. The bytes a load
// would append to the rejected-lines file are kept in memory, for a caller
// that must know which lines the bank would not load.
#pragma once

#include <stdint.h>

#include <string>

#include "admin/output/progress_line.h"
#include "file/disk_file.h"
#include "ledger/ledger_disk.h"

namespace admin {

class ReadOnlyFileClass : public DiskFileClass {
public:
    // progress (borrowed, may be null) hears of every read; rejected
    // (borrowed, may be null) receives what is written to a sink named as
    // the rejected-lines file.
    explicit ReadOnlyFileClass(ProgressLine* progress, std::string* rejected = nullptr)
        : progress_(progress), rejected_(rejected) {}

    bool Create() override { return Refuse(); }
    bool Delete() override { return Refuse(); }
    bool Is_Open() const override { return sink_ || DiskFileClass::Is_Open(); }
    // Reading opens the file itself; any other rights open a sink.
    int Open(int rights = RIGHTS_READ) override;
    int Open_Named(const char* name, int rights = RIGHTS_READ) override;
    int Read(void* buffer, int size) override;
    int Seek(int offset, int origin = ORIGIN_CURRENT) override;
    int Size() override { return sink_ ? 0 : DiskFileClass::Size(); }
    // A sink takes every byte; a file opened for reading takes none.
    int Write(const void*, int size) override;
    void Close() override;
    bool Set_Stamp(unsigned int) override { return Refuse(); }
    bool Flush() override { return sink_ || Refuse(); }
    bool Truncate(int) override { return Refuse(); }

private:
    bool Refuse();
    ProgressLine* progress_;
    std::string* rejected_;
    uint64_t read_ = 0;
    bool sink_ = false;
    bool keeps_ = false;  // a sink whose bytes go to *rejected_
};

class ReadOnlyDiskClass : public LedgerDiskClass {
public:
    explicit ReadOnlyDiskClass(ProgressLine* progress) : progress_(progress) {}
    StreamFileClass* New_File() override { return new ReadOnlyFileClass(progress_, &rejected_); }
    bool Flush(StreamFileClass& file) override {
        return static_cast<ReadOnlyFileClass&>(file).Flush();
    }
    bool Replace_File(const char*, const char*) override;
    bool Get_Version(StreamFileClass& file, FileVersionClass* version) override {
        return static_cast<DiskFileClass&>(file).Get_File_Version(version);
    }
    // A sink, open for writing.
    StreamFileClass* New_Side_File(const char* path, const char* kind,
                                   FileFailureClass* failure) override;
    // Copies nothing; says it is done, as a sink would have taken the copy.
    bool Copy_To_Side_File(const char* source, const char* path, const char* kind,
                           StringClass* name, FileFailureClass* failure) override;

    // What the loads so far would have appended to "mirt_bank.rejected":
    // each line the bank would not load, byte for byte, in file order.
    const std::string& Rejected_Bytes() const { return rejected_; }

private:
    ProgressLine* progress_;
    std::string rejected_;
};

}  // namespace admin
