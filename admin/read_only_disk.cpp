/*
 * Lets files be opened and read but refuses other rights and side files with ERROR_ACCESS_DENIED.
 * Open_Named goes through Open, which restarts the byte count that Read adds to and passes on as
 * progress.
 */
#include "admin/read_only_disk.h"

#include "file/win32.h"

namespace admin {

bool ReadOnlyFileClass::Refuse() {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

int ReadOnlyFileClass::Open(int rights) {
    // Refuse returns false, so the result here is 0, with the last error set.
    if (rights != RIGHTS_READ) return Refuse() ? 1 : 0;
    read_ = 0;
    return DiskFileClass::Open(RIGHTS_READ);
}

int ReadOnlyFileClass::Open_Named(const char* name, int rights) {
    if (rights != RIGHTS_READ) return Refuse() ? 1 : 0;
    Set_Name(name);
    return Open(RIGHTS_READ);
}

int ReadOnlyFileClass::Read(void* buffer, int size) {
    // A closed file would be opened for the call; only an open one is read.
    if (!Is_Open()) return 0;
    const int count = DiskFileClass::Read(buffer, size);
    if (count > 0) {
        // Advance takes the running total since opening, not this read's size: two reads of 4096
        // report 4096, then 8192.
        read_ += static_cast<uint64_t>(count);
        if (progress_ != nullptr) progress_->Advance(read_);
    }
    return count;
}

StreamFileClass* ReadOnlyDiskClass::New_Side_File(const char* path, const char*,
                                                  FileFailureClass* failure) {
    if (failure != nullptr) failure->Set(FILE_STEP_OPEN, ERROR_ACCESS_DENIED, path);
    return nullptr;
}

bool ReadOnlyDiskClass::Copy_To_Side_File(const char*, const char* path, const char*, StringClass*,
                                          FileFailureClass* failure) {
    if (failure != nullptr) failure->Set(FILE_STEP_OPEN, ERROR_ACCESS_DENIED, path);
    return false;
}

}  // namespace admin
