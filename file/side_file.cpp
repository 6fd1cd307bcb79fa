/*
 * Makes dated files beside a given path, filled from another file or from memory, without
 * overwriting a file already there. Create_Side_File finds a free name and leaves the file open
 * for writing; Copy_To_Side_File and Write_Side_File then fill, flush and close it, in that order.
 * The first step to fail is the one recorded through Fail, and the unfinished side file is then
 * deleted. A true result therefore means that writing, flushing and closing all succeeded.
 */
#include "file/side_file.h"

#include <string.h>

namespace {

bool Valid_Kind(const char* kind) {
    // A slash of either kind could lead the name out of path's folder.
    return kind != nullptr && *kind != '\0' && strchr(kind, '/') == nullptr &&
           strchr(kind, '\\') == nullptr;
}

void Fail(FileFailureClass* failure, FileStepType step, DWORD code, const char* name) {
    if (failure != nullptr) failure->Set(step, static_cast<unsigned int>(code), name);
}

// Copies what is left of source into target; false with *failure set.
bool Copy_Bytes(DiskFileClass* source, DiskFileClass* target, FileFailureClass* failure) {
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        // ReadFile is called directly because DiskFileClass::Read can return 0 both at the end and
        // on failure; here only a successful read of no bytes is the end.
        if (!ReadFile(source->Get_Handle(), buffer, sizeof buffer, &got, nullptr)) {
            Fail(failure, FILE_STEP_READ, GetLastError(), source->Get_Name());
            return false;
        }
        if (got == 0) return true;
        DWORD done = 0;
        while (done < got) {
            DWORD put = 0;
            // A write may take only part: if 1000 of 4096 bytes went, the next round offers 3096
            // from buffer + 1000.
            if (!WriteFile(target->Get_Handle(), buffer + done, got - done, &put, nullptr)) {
                Fail(failure, FILE_STEP_WRITE, GetLastError(), target->Get_Name());
                return false;
            }
            // A write that moves nothing and says nothing is a full disk.
            if (put == 0) {
                Fail(failure, FILE_STEP_WRITE, ERROR_DISK_FULL, target->Get_Name());
                return false;
            }
            done += put;
        }
    }
}

}  // namespace

bool Create_Side_File(DiskFileClass* file, const char* path, const char* kind,
                      const FILETIME& now) {
    if (file == nullptr || path == nullptr || !Valid_Kind(kind)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    SYSTEMTIME time;
    if (!FileTimeToSystemTime(&now, &time)) return false;
    StringClass base;
    // Path a.ini, kind bad and the time 2001-02-03 04:05:06 UTC give a.ini.bad-20010203-040506; if
    // that is taken, the next try adds -2.
    base.Format("%s.%s-%04u%02u%02u-%02u%02u%02u", path, kind, static_cast<unsigned>(time.wYear),
                static_cast<unsigned>(time.wMonth), static_cast<unsigned>(time.wDay),
                static_cast<unsigned>(time.wHour), static_cast<unsigned>(time.wMinute),
                static_cast<unsigned>(time.wSecond));
    StringClass name;
    for (int number = 1; number <= SIDE_FILE_MOST_NAMES; ++number) {
        if (number == 1) {
            name = base;
        } else {
            name.Format("%s-%d", base.Peek_Buffer(), number);
        }
        // Set_Name also closes file and drops its window. The last name tried stays in file after
        // a failure, and the callers below report it.
        file->Set_Name(name.Peek_Buffer());
        if (file->Open_New()) return true;
        // Saved at once, since GetFileAttributesA below may replace the last error.
        const DWORD error = GetLastError();
        // A folder by the name answers "access denied" on Windows.
        const bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                           (error == ERROR_ACCESS_DENIED &&
                            GetFileAttributesA(name.Peek_Buffer()) != INVALID_FILE_ATTRIBUTES);
        // Another number helps only when the name was taken; a different error goes back to the
        // caller at once.
        if (!taken) {
            SetLastError(error);
            return false;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return false;
}

bool Create_Side_File(DiskFileClass* file, const char* path, const char* kind) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return Create_Side_File(file, path, kind, now);
}

bool Copy_To_Side_File(const char* source, const char* path, const char* kind,
                       const FILETIME& now, StringClass* name, FileFailureClass* failure) {
    DiskFileClass from;
    from.Set_Name(source);
    // The source is opened before the side file is made, so a missing source leaves no empty file
    // behind.
    if (!from.Open(RIGHTS_READ)) {
        Fail(failure, FILE_STEP_OPEN, GetLastError(), source);
        return false;
    }
    DiskFileClass side;
    if (!Create_Side_File(&side, path, kind, now)) {
        const DWORD error = GetLastError();
        // The name tried last when one was made at all.
        Fail(failure, FILE_STEP_OPEN, error, side.Get_Name()[0] != '\0' ? side.Get_Name() : path);
        return false;
    }
    bool copied = Copy_Bytes(&from, &side, failure);
    if (copied && !FlushFileBuffers(side.Get_Handle())) {
        Fail(failure, FILE_STEP_FLUSH, GetLastError(), side.Get_Name());
        copied = false;
    }
    // Closed here rather than by Close(), whose failure would go unseen: a
    // late write error there is a copy that may not be whole.
    const bool closed = CloseHandle(side.Get_Handle()) != 0;
    const DWORD close_error = GetLastError();
    // The handle is already closed; without this the destructor would close it a second time. The
    // name survives for the report and the delete below.
    side.Release_Handle();
    if (copied && !closed) {
        Fail(failure, FILE_STEP_CLOSE, close_error, side.Get_Name());
        copied = false;
    }
    // The delete has to follow the close: the side file was opened sharing nothing, so Windows
    // would refuse to delete it earlier.
    if (!copied) {
        (void)DeleteFileA(side.Get_Name());
        return false;
    }
    if (name != nullptr) *name = side.Get_Name();
    return true;
}

bool Write_Side_File(const char* path, const char* kind, const FILETIME& now, const void* bytes,
                     int size, StringClass* name, FileFailureClass* failure) {
    DiskFileClass side;
    if (!Create_Side_File(&side, path, kind, now)) {
        const DWORD error = GetLastError();
        Fail(failure, FILE_STEP_OPEN, error, side.Get_Name()[0] != '\0' ? side.Get_Name() : path);
        return false;
    }
    bool written = true;
    // With size 0 or less, bytes is not looked at and the side file stays empty.
    if (size > 0 && side.Write(bytes, size) != size) {
        Fail(failure, FILE_STEP_WRITE, GetLastError(), side.Get_Name());
        written = false;
    }
    if (written && !FlushFileBuffers(side.Get_Handle())) {
        Fail(failure, FILE_STEP_FLUSH, GetLastError(), side.Get_Name());
        written = false;
    }
    // Closed here, as a copy's side file is, so a late write error is seen.
    const bool closed = CloseHandle(side.Get_Handle()) != 0;
    const DWORD close_error = GetLastError();
    side.Release_Handle();
    if (written && !closed) {
        Fail(failure, FILE_STEP_CLOSE, close_error, side.Get_Name());
        written = false;
    }
    if (!written) {
        (void)DeleteFileA(side.Get_Name());
        return false;
    }
    if (name != nullptr) *name = side.Get_Name();
    return true;
}
