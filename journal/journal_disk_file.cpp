/*
 * Carries out the journal's disk operations on one DiskFileClass handle, opened here with
 * CreateFileA so that access and sharing are chosen exactly. Operations that fail go through one
 * helper that keeps the system's error code until the next failure replaces it; a success does not
 * clear it. Reading a whole journal is separate: it uses its own handle and hands its error code
 * back through a parameter.
 */
#include "journal/journal_disk_file.h"

#include "host/memory.h"

namespace {

// Opens name with that access and sharing; the disk file takes the handle.
bool Open_Into(DiskFileClass& file, const char* name, DWORD access, DWORD share, DWORD disposition,
               int rights) {
    const HANDLE handle =
        CreateFileA(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    file.Adopt_Handle(handle, rights);
    return true;
}

}  // namespace

JournalDiskFileClass::JournalDiskFileClass(const char* name) : Name(name), Last_Error(0) {}

JournalDiskFileClass::~JournalDiskFileClass() {
    Close();
    Name.Free();
}

// Must run straight after the failing call, before another system call replaces the code. The
// constant false lets callers write "operation || Failed()"; in Write it becomes a count of 0.
bool JournalDiskFileClass::Failed() {
    if (!File.Is_Open()) {
        Last_Error = ERROR_INVALID_HANDLE;
        return false;
    }
    Last_Error = static_cast<unsigned int>(GetLastError());
    // A failure the system gave no code for is still a failure.
    if (Last_Error == 0) Last_Error = ERROR_GEN_FAILURE;
    return false;
}

bool JournalDiskFileClass::Open() {
    if (File.Is_Open()) return true;
    if (Name.Is_Empty()) {
        Last_Error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    // OPEN_ALWAYS keeps the bytes of an existing file, so the records are still there for Truncate
    // to keep or cut.
    if (Open_Into(File, Name.Peek_Buffer(), GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS,
                  RIGHTS_WRITE)) {
        return true;
    }
    Last_Error = static_cast<unsigned int>(GetLastError());
    return false;
}

bool JournalDiskFileClass::Is_Open() const { return File.Is_Open(); }

void JournalDiskFileClass::Close() { File.Close(); }

int JournalDiskFileClass::Write(const void* buffer, int size) {
    // The file object would open (and empty) a closed file for the call.
    if (!File.Is_Open()) return Failed();
    const int written = File.Write(buffer, size);
    if (written != size) Failed();
    return written;
}

bool JournalDiskFileClass::Flush() { return File.Flush() || Failed(); }

bool JournalDiskFileClass::Truncate(int size) { return File.Truncate(size) || Failed(); }

bool JournalDiskFileClass::Seek(int offset) {
    // A seek counts only when the position it reports is the one asked for.
    return (File.Is_Open() && File.Seek(offset, ORIGIN_START) == offset) || Failed();
}

unsigned int JournalDiskFileClass::Get_Last_Error() const { return Last_Error; }

JournalFileRead JournalDiskFileClass::Read_Whole(const char* name, unsigned char** bytes,
                                                 size_t* size, unsigned int* error) {
    *bytes = nullptr;
    *size = 0;
    *error = 0;
    DiskFileClass file;
    if (name == nullptr || *name == '\0' ||
        !Open_Into(file, name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                   RIGHTS_READ)) {
        *error = name == nullptr || *name == '\0' ? ERROR_PATH_NOT_FOUND
                                                  : static_cast<unsigned int>(GetLastError());
        // A null or empty name was given ERROR_PATH_NOT_FOUND above, so it too counts as missing.
        if (*error == ERROR_FILE_NOT_FOUND || *error == ERROR_PATH_NOT_FOUND) {
            return JOURNAL_FILE_MISSING;
        }
        return JOURNAL_FILE_UNREADABLE;
    }
    const int length = file.Size();
    if (length < 0) {
        *error = static_cast<unsigned int>(GetLastError());
        return JOURNAL_FILE_UNREADABLE;
    }
    // An empty file still asks for one byte, which keeps the block distinct from the null of a
    // failure.
    unsigned char* block =
        static_cast<unsigned char*>(Mem_Alloc(length > 0 ? static_cast<size_t>(length) : 1));
    if (block == nullptr) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return JOURNAL_FILE_UNREADABLE;
    }
    int done = 0;
    // One read may return fewer bytes than asked, so reading goes on until the length measured
    // above is reached; bytes a writer appends after that are left out.
    while (done < length) {
        // Clears any older code, so a read that ends early without setting one is reported as
        // ERROR_GEN_FAILURE and not as an earlier, unrelated failure.
        SetLastError(0);
        const int count = file.Read(block + done, length - done);
        if (count <= 0) {
            // A file cut shorter meanwhile, or a read that failed.
            *error = static_cast<unsigned int>(GetLastError());
            if (*error == 0) *error = ERROR_GEN_FAILURE;
            Mem_Free(block);
            return JOURNAL_FILE_UNREADABLE;
        }
        done += count;
    }
    *bytes = block;
    *size = static_cast<size_t>(length);
    return JOURNAL_FILE_READ;
}
