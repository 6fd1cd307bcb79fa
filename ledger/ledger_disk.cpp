#include "ledger/ledger_disk.h"

#include "file/disk_file.h"
#include "file/win32.h"

StreamFileClass* RealDiskClass::New_File() { return new DiskFileClass; }

bool RealDiskClass::Flush(StreamFileClass& file) {
    // Every file of this disk comes from New_File.
    return static_cast<DiskFileClass&>(file).Flush();
}

bool RealDiskClass::Replace_File(const char* replacement, const char* target) {
    return DiskFileClass::Replace_File(replacement, target);
}

unsigned int LedgerDiskClass::Last_Error() { return static_cast<unsigned int>(GetLastError()); }

void LedgerDiskClass::Clear_Error() { SetLastError(0); }
