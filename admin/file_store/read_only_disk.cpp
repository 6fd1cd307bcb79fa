/*
 * Lets code that expects a writable disk run while nothing is written to it. Open picks the mode
 * of a file: read rights go to the real file, any other rights turn the object into a sink, and
 * Read, Seek and Write then follow that mode until Close. The disk class hands out such files and
 * refuses replacement.
 */
#include "admin/file_store/read_only_disk.h"

#include <string.h>

#include "file/win32.h"
#include "ledger/bank_names.h"

namespace admin {

bool ReadOnlyFileClass::Refuse() {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

int ReadOnlyFileClass::Open(int rights) {
    // Close clears sink_ and keeps_, so it must come before the new mode is chosen.
    Close();
    if (rights != RIGHTS_READ) {
        sink_ = true;
        const char* name = Get_Name();
        const size_t length = name != nullptr ? strlen(name) : 0;
        const size_t suffix = strlen(BANK_REJECTED_FILE);
        // Only the end of the name is compared, so the file is recognised under any directory
        // prefix.
        keeps_ = rejected_ != nullptr && length >= suffix &&
                 strcmp(name + length - suffix, BANK_REJECTED_FILE) == 0;
        return 1;
    }
    read_ = 0;
    return DiskFileClass::Open(RIGHTS_READ);
}

int ReadOnlyFileClass::Open_Named(const char* name, int rights) {
    Set_Name(name);
    return Open(rights);
}

int ReadOnlyFileClass::Read(void* buffer, int size) {
    // A closed file would be opened for the call; only an open one is read.
    if (sink_ || !DiskFileClass::Is_Open()) return 0;
    const int count = DiskFileClass::Read(buffer, size);
    if (count > 0) {
        // Counts the bytes since the last Open for reading, so progress hears a running total, not
        // block sizes.
        read_ += static_cast<uint64_t>(count);
        if (progress_ != nullptr) progress_->Advance(read_);
    }
    return count;
}

int ReadOnlyFileClass::Seek(int offset, int origin) {
    return sink_ ? 0 : DiskFileClass::Seek(offset, origin);
}

int ReadOnlyFileClass::Write(const void* buffer, int size) {
    if (sink_) {
        if (keeps_ && size > 0)
            rejected_->append(static_cast<const char*>(buffer), static_cast<size_t>(size));
        // Reports the full size even when the bytes are dropped, so the writer sees a complete
        // write.
        return size;
    }
    Refuse();
    return 0;
}

void ReadOnlyFileClass::Close() {
    sink_ = false;
    keeps_ = false;
    DiskFileClass::Close();
}

bool ReadOnlyDiskClass::Replace_File(const char*, const char*) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

StreamFileClass* ReadOnlyDiskClass::New_Side_File(const char*, const char*, FileFailureClass*) {
    // Made without a rejected buffer, so this sink keeps nothing whatever its name; the caller
    // receives a new object.
    ReadOnlyFileClass* file = new ReadOnlyFileClass(nullptr);
    file->Open(RIGHTS_WRITE);
    return file;
}

bool ReadOnlyDiskClass::Copy_To_Side_File(const char*, const char*, const char*, StringClass*,
                                          FileFailureClass*) {
    return true;
}

}  // namespace admin
