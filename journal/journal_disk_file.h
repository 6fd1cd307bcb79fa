// The journal's file on disk, over the file object and the Windows file
// functions: "mirt_bank.journal" beside the data file, or any name.
#pragma once

#include <stddef.h>

#include "file/disk_file.h"
#include "host/string_class.h"
#include "journal/journal_disk.h"

// What Read_Whole found.
enum JournalFileRead {
    JOURNAL_FILE_READ,       // *bytes holds the whole file
    JOURNAL_FILE_MISSING,    // there is no such file (nor its folder)
    JOURNAL_FILE_UNREADABLE  // it is there but could not be read whole
};

class JournalDiskFileClass : public JournalDiskClass {
public:
    // Closed, for the file of that name (copied).
    explicit JournalDiskFileClass(const char* name);
    ~JournalDiskFileClass() override;  // closes

    // Opens for writing with read sharing (CreateFileA, OPEN_ALWAYS), so the
    // operator's tool can read the journal while a server runs; a reader
    // must then open it sharing writing too, as Read_Whole does.
    bool Open() override;
    bool Is_Open() const override;
    void Close() override;
    int Write(const void* buffer, int size) override;
    bool Flush() override;
    bool Truncate(int size) override;
    bool Seek(int offset) override;
    unsigned int Get_Last_Error() const override;

    // Reads the whole file name into a block from Mem_Alloc (*bytes, which
    // the caller gives back with Mem_Free; never null on success, even for
    // an empty file) of *size bytes. Opened sharing reading and writing, so
    // it works while a journal writer holds the file. On failure *bytes is
    // null and *error the system's error code.
    static JournalFileRead Read_Whole(const char* name, unsigned char** bytes, size_t* size,
                                      unsigned int* error);

private:
    // Keeps the error code of the call that just failed (a closed file's
    // own when closed); returns false.
    bool Failed();

    StringClass Name;
    DiskFileClass File;
    unsigned int Last_Error;
};
