/*
 * Carries out the disk interface by passing each call to DiskFileClass or the side file functions.
 * Results come back as plain success or failure, with the reason left in the system's last error
 * or, for side files, put into the caller's failure object.
 */
#include "ledger/ledger_disk.h"

#include "file/disk_file.h"
#include "file/side_file.h"
#include "file/win32.h"

StreamFileClass* RealDiskClass::New_File() { return new DiskFileClass; }

bool RealDiskClass::Flush(StreamFileClass& file) {
    // Every file of this disk comes from New_File.
    return static_cast<DiskFileClass&>(file).Flush();
}

bool RealDiskClass::Flush_Before_Replace(StreamFileClass& file) {
    // The cast is unchecked: a file object of another disk must not be passed in.
    return static_cast<DiskFileClass&>(file).Flush_Before_Replace();
}

bool RealDiskClass::Replace_File(const char* replacement, const char* target) {
    return DiskFileClass::Replace_File(replacement, target);
}

// The system keeps this value per thread, and later calls may overwrite it, so it must be read
// right after the failure.
unsigned int LedgerDiskClass::Last_Error() { return static_cast<unsigned int>(GetLastError()); }

void LedgerDiskClass::Clear_Error() { SetLastError(0); }
bool RealDiskClass::Get_Version(StreamFileClass& file, FileVersionClass* version) {
    return static_cast<DiskFileClass&>(file).Get_File_Version(version);
}

StreamFileClass* RealDiskClass::New_Side_File(const char* path, const char* kind,
                                              FileFailureClass* failure) {
    DiskFileClass* file = new DiskFileClass;
    if (file == nullptr) {
        failure->Set(FILE_STEP_OPEN, ERROR_NOT_ENOUGH_MEMORY, path);
        return nullptr;
    }
    if (!Create_Side_File(file, path, kind)) {
        // Saved first, since the calls below may change the last error.
        const unsigned int error = static_cast<unsigned int>(GetLastError());
        // The name tried last, when one was made at all.
        failure->Set(FILE_STEP_OPEN, error, file->Get_Name()[0] != '\0' ? file->Get_Name() : path);
        delete file;
        return nullptr;
    }
    return file;
}

bool RealDiskClass::Copy_To_Side_File(const char* source, const char* path, const char* kind,
                                      StringClass* name, FileFailureClass* failure) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // The leading :: reaches the free function; without it the name would find this method, which
    // takes no time argument.
    return ::Copy_To_Side_File(source, path, kind, now, name, failure);
}
