// A disk for looking at a data directory without changing it, under the
// ledger's own load. Files opened for reading are read as they are, and
// report their progress. Anything opened for writing (the rejected lines a
// load keeps aside, a side file) is a sink: it opens, takes every byte and
// keeps none, so the ledger's load runs whole, exactly as at a server's
// start, while no byte of the directory changes. Nothing is ever deleted,
// cut, stamped or replaced. Never to be saved through.
#pragma once

#include <stdint.h>

#include <string>

#include "admin/progress_line.h"
#include "file/disk_file.h"
#include "journal/journal_mark.h"
#include "ledger/ledger_disk.h"

namespace admin {

class ReadOnlyDiskClass;

class ReadOnlyFileClass : public DiskFileClass {
public:
    // progress (borrowed, may be null) hears of every read; disk (borrowed,
    // may be null) is told the bytes read of the file it watches.
    explicit ReadOnlyFileClass(ProgressLine* progress, ReadOnlyDiskClass* disk = nullptr)
        : progress_(progress), disk_(disk) {}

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
    ReadOnlyDiskClass* disk_;
    uint64_t read_ = 0;
    bool sink_ = false;
    bool watched_ = false;  // the watched file, read from its start
};

class ReadOnlyDiskClass : public LedgerDiskClass {
public:
    explicit ReadOnlyDiskClass(ProgressLine* progress) : progress_(progress) {}
    StreamFileClass* New_File() override { return new ReadOnlyFileClass(progress_, this); }

    // The mark (size and checksum) of the file at path as a read of it from
    // its start gives it, the way a journal names the data file it follows:
    // Watch before the read, Get_Watched_Mark after.
    // Watched_Whole tells whether the last read was of the whole file from
    // its start, without a seek, so the mark is the file's.
    void Watch(const std::string& path) {
        watched_path_ = path;
        watched_mark_ = JournalMarkClass();
        watched_whole_ = false;
    }
    const std::string& Watched_Path() const { return watched_path_; }
    JournalMarkClass& Watched_Mark() { return watched_mark_; }
    bool Watched_Whole() const { return watched_whole_; }
    void Set_Watched_Whole(bool whole) { watched_whole_ = whole; }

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

private:
    ProgressLine* progress_;
    std::string watched_path_;
    JournalMarkClass watched_mark_;
    bool watched_whole_ = false;
};

}  // namespace admin
