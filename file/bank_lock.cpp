/*
 * Turns an open file handle into a lock on a data directory. Take keeps the handle until Release
 * or the destructor closes it, while Probe only tries an open and keeps nothing. Both record the
 * directory, path, error and holder of their attempt, and the getters and Describe_Failure report
 * from that record, so read it before the next attempt replaces it.
 */
#include "file/bank_lock.h"

#include <string.h>

#include "file/console_text.h"
#include "file/file_error_text.h"

#if !defined(_WIN32)
#include "posix/unshared_read.h"
#endif

namespace {

// The process id a lock file names, or 0.
unsigned int Holder_Named_In(const char* path) {
#if defined(_WIN32)
    (void)path;
    return 0;
#else
    char text[32];
    DWORD count = 0;
    if (!Posix_Read_Unshared(path, text, sizeof text - 1, &count)) return 0;
    text[count] = '\0';
    unsigned long long id = 0;
    int digits = 0;
    for (const char* at = text; *at >= '0' && *at <= '9'; ++at) {
        id = id * 10 + static_cast<unsigned>(*at - '0');
        // Checked at each digit, so id cannot overflow: 4294967295 passes, 4294967296 gives 0.
        if (++digits > 10 || id > 0xFFFFFFFFull) return 0;
    }
    // The line end proves the number was written whole: "1234\r\n" gives 1234, but a bare "12"
    // could be the start of a longer id and gives 0.
    if (digits == 0 || (text[digits] != '\r' && text[digits] != '\n')) return 0;
    return static_cast<unsigned int>(id);
#endif
}

}  // namespace

BankLockClass::BankLockClass() : Handle(INVALID_HANDLE_VALUE), Error(0), Holder(0) {}

BankLockClass::~BankLockClass() { Release(); }

bool BankLockClass::Take(const char* directory) {
    if (directory == nullptr) directory = "";
    StringClass path;
    path.Format("%s%s", directory, BANK_LOCK_FILE);
    if (Is_Held()) {
        // Compares the text of the paths, so another spelling of the same directory counts as a
        // different one and the lock is released and taken anew.
        if (strcmp(path.Peek_Buffer(), Path.Peek_Buffer()) == 0) return true;
        Release();
    }
    Directory = directory;
    Path = path;
    Error = 0;
    Holder = 0;
    Handle = CreateFileA(Path.Peek_Buffer(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (Handle == INVALID_HANDLE_VALUE) {
        Error = static_cast<unsigned int>(GetLastError());
        // Nothing the system could report is 0; keep "failed" apart from "held".
        if (Error == 0) Error = ERROR_GEN_FAILURE;
        // Read only on a sharing violation; after other errors the file may still name a process
        // that is long gone.
        if (Error == ERROR_SHARING_VIOLATION) Holder = Holder_Named_In(Path.Peek_Buffer());
        return false;
    }
    // Only a help for whoever is refused: the lock holds without it.
    StringClass id;
    id.Format("%u\r\n", static_cast<unsigned int>(GetCurrentProcessId()));
    DWORD written = 0;
    (void)WriteFile(Handle, id.Peek_Buffer(), static_cast<DWORD>(id.Get_Length()), &written,
                    nullptr);
    return true;
}

bool BankLockClass::Probe(const char* directory) {
    if (directory == nullptr) directory = "";
    // This object's own unshared handle would refuse the open below and look like another holder.
    // The lock is not taken back afterwards.
    if (Is_Held()) Release();
    Directory = directory;
    Path.Format("%s%s", directory, BANK_LOCK_FILE);
    Error = 0;
    Holder = 0;
    HANDLE handle = CreateFileA(Path.Peek_Buffer(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        (void)CloseHandle(handle);
        return false;
    }
    const unsigned int code = static_cast<unsigned int>(GetLastError());
    // A missing file or folder means nobody holds the lock, so Error stays 0.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return false;
    Error = code != 0 ? code : ERROR_GEN_FAILURE;
    // False here leaves Error set, which is how a caller tells "could not find out" from "free".
    if (Error != ERROR_SHARING_VIOLATION) return false;
    Holder = Holder_Named_In(Path.Peek_Buffer());
    return true;
}

// Leaves Path, Error and Holder alone, so the last attempt can still be described.
void BankLockClass::Release() {
    if (Handle == INVALID_HANDLE_VALUE) return;
    (void)CloseHandle(Handle);
    Handle = INVALID_HANDLE_VALUE;
}

bool BankLockClass::Is_Held() const { return Handle != INVALID_HANDLE_VALUE; }

bool BankLockClass::Is_Taken_By_Other() const { return Error == ERROR_SHARING_VIOLATION; }

unsigned int BankLockClass::Get_Error() const { return Error; }

unsigned int BankLockClass::Get_Holder() const { return Holder; }

const char* BankLockClass::Get_Path() const { return Path.Peek_Buffer(); }

void BankLockClass::Describe_Failure(StringClass* text) const {
    if (text == nullptr) return;
    if (!Is_Taken_By_Other()) {
        Format_File_Error(text, FILE_STEP_OPEN, Path.Peek_Buffer(), Error);
        return;
    }
    *text = "data directory \"";
    // An empty directory is the current folder, shown as "." rather than as empty quotes.
    Append_Escaped(text, Directory.Is_Empty() ? "." : Directory.Peek_Buffer());
    StringClass tail;
    if (Holder != 0) {
        tail.Format("\" is in use by another bank (process %u)", Holder);
    } else {
        tail = "\" is in use by another bank";
    }
    text->Append(tail.Peek_Buffer(), tail.Get_Length());
}
