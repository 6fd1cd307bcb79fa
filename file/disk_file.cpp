/*
 * Works one disk file through a single Windows handle and, when a window is set, makes a stretch
 * of that file look like a whole one. Handle says whether the file is open, Window_Length whether
 * there is a window. Given a closed file, Read, Write and (with no window) Size open it, call
 * themselves once more and close it, so no position lasts between such calls. The system alone
 * keeps the position; Seek turns window offsets into file offsets and back. A report to On_Error
 * does not end a method.
 */
#include "file/disk_file.h"

#include <errno.h>

#if !defined(_WIN32)
#include "posix/replace_target.h"
#endif

namespace {

// A 32-bit signed result of a position or size call (the high part is never
// asked for): INVALID_SET_FILE_POINTER and INVALID_FILE_SIZE come out as -1.
int As_Int(DWORD value) { return static_cast<int>(value); }

// a + b in 32 bits, wrapping as the 32-bit host does rather than overflowing.
int Add_32(int a, int b) {
    return static_cast<int>(static_cast<unsigned int>(a) + static_cast<unsigned int>(b));
}

// The ends of what a DOS date and time hold: 1980-01-01 00:00:00 and
// 2107-12-31 23:59:58, packed as stamps are.
const unsigned int FIRST_DOS_STAMP = ((1u << 5 | 1u) << 16) | 0u;
// A DOS date is (year - 1980) << 9 | month << 5 | day and a DOS time hours << 11 | minutes << 5 |
// seconds / 2, so 127 is 2107 and 29 is 58 seconds. The two ends come to 0x00210000 and
// 0xFF9FBF7D.
const unsigned int LAST_DOS_STAMP = ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);

// 1980-01-01 00:00 and 2108-01-01 00:00 (UTC) as file times.
const unsigned long long FIRST_DOS_TICKS = 119600064000000000ull;
const unsigned long long END_OF_DOS_TICKS = 159992928000000000ull;

unsigned long long Ticks_Of(const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// A DOS time cannot hold a file time outside 1980-2107; such a time takes the
// nearer end, since 0 must keep meaning "no stamp". The range is checked
// here, not left to the conversion, which Wine lets wrap past 2107.
unsigned int Stamp_Of(const FILETIME& time) {
    const unsigned long long ticks = Ticks_Of(time);
    if (ticks < FIRST_DOS_TICKS) return FIRST_DOS_STAMP;
    if (ticks >= END_OF_DOS_TICKS) return LAST_DOS_STAMP;
    WORD date = 0;
    WORD dos_time = 0;
    if (!FileTimeToDosDateTime(&time, &date, &dos_time)) return FIRST_DOS_STAMP;
    // For example 2000-01-02 03:04:06 has date 20 << 9 | 1 << 5 | 2 = 0x2822 and time 3 << 11 | 4
    // << 5 | 3 = 0x1883, giving 0x28221883.
    return (static_cast<unsigned int>(date) << 16) | dos_time;
}

}  // namespace

DiskFileClass::DiskFileClass()
    : Rights(0), Window_Start(0), Window_Length(-1), Handle(INVALID_HANDLE_VALUE) {}

DiskFileClass::~DiskFileClass() {
    // Close comes first because a failed close still passes File_Name to On_Error.
    Close();
    File_Name.Free();
}

const char* DiskFileClass::Get_Name() const { return File_Name.Peek_Buffer(); }

void DiskFileClass::Set_Name(const char* name) {
    Close();
    File_Name.Free();
    // A null name leaves before Set_Window, so the window outlives the name; a real name starts
    // with the whole file in view.
    if (name == nullptr) return;
    Set_Window(0, -1);
    File_Name = name;
}

bool DiskFileClass::Create() {
    Close();
    if (!Open(RIGHTS_WRITE)) return false;
    if (Has_Window()) Seek(0, ORIGIN_START);
    Close();
    return true;
}

bool DiskFileClass::Delete() {
    Close();
    if (File_Name.Is_Empty()) On_Error(2, false, nullptr);
    if (!Is_Available(false)) return false;
    if (DeleteFileA(File_Name.Peek_Buffer())) return true;
    On_Error(static_cast<int>(GetLastError()), false, File_Name.Peek_Buffer());
    return false;
}

bool DiskFileClass::Is_Available(bool forced) {
    if (File_Name.Is_Empty()) return false;
    if (Is_Open()) return true;
    if (forced) {
        Open(RIGHTS_READ);
        Close();
        return true;
    }
    // Attributes are read without opening the file, so one that another program holds unshared
    // still counts as available.
    const DWORD attributes = GetFileAttributesA(File_Name.Peek_Buffer());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DiskFileClass::Is_Open() const { return Handle != INVALID_HANDLE_VALUE; }

int DiskFileClass::Open(int rights) {
    Close();
    if (File_Name.Is_Empty()) On_Error(2, false, nullptr);
    Rights = rights;
    const char* name = File_Name.Peek_Buffer();
    switch (rights) {
        case RIGHTS_READ_WRITE:
            // OPEN_ALWAYS keeps existing content, unlike CREATE_ALWAYS below. Both can set
            // ERROR_ALREADY_EXISTS on success, so the handle, not the last error, tells whether
            // the open worked.
            Handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
            break;
        case RIGHTS_READ:
            Handle = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
            break;
        case RIGHTS_WRITE:
            Handle = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
            break;
        default:
            errno = EINVAL;
            break;
    }
    // Only an open file is moved: on Windows the invalid handle value also
    // names the current process.
    if (Is_Open() && Window_Start != 0 && Has_Window()) Seek(0, ORIGIN_START);
    return Is_Open() ? 1 : 0;
}

int DiskFileClass::Open_Named(const char* name, int rights) {
    Set_Name(name);
    return Open(rights);
}

int DiskFileClass::Read(void* buffer, int size) {
    if (!Is_Open()) {
        if (!Open(RIGHTS_READ)) return 0;
        // The nested call finds the file open and does the real read. It starts at the front of
        // the file or window, so repeated reads of a closed file do not advance through it.
        const int count = Read(buffer, size);
        Close();
        return count;
    }
    if (Has_Window()) {
        // With Window_Length 100 and Tell() at 90, a request for 50 bytes is cut to 10.
        const int remaining = Window_Length - Tell();
        if (size > remaining) size = remaining;
    }
    // A window already behind the position, or a negative request, reads
    // nothing rather than handing the system a huge unsigned count.
    if (size <= 0) return 0;
    DWORD count = 0;
    if (!ReadFile(Handle, buffer, static_cast<DWORD>(size), &count, nullptr)) {
        On_Error(static_cast<int>(GetLastError()), true, File_Name.Peek_Buffer());
    }
    return static_cast<int>(count);
}

int DiskFileClass::Seek(int offset, int origin) {
    if (!Has_Window()) {
        if (!Is_Open()) On_Error(9, false, File_Name.Peek_Buffer());
        const DWORD position =
            SetFilePointer(Handle, static_cast<LONG>(offset), nullptr, static_cast<DWORD>(origin));
        if (position == INVALID_SET_FILE_POINTER) {
            On_Error(static_cast<int>(GetLastError()), false, File_Name.Peek_Buffer());
        }
        return As_Int(position);
    }
    // From here offset becomes a position counted from the window's start. An origin matching
    // neither test leaves it as it is, as ORIGIN_START does.
    if (origin == ORIGIN_CURRENT) {
        const int raw = As_Int(SetFilePointer(Handle, 0, nullptr, FILE_CURRENT));
        // The system's position counts from the start of the file: with Window_Start 100, raw 130
        // and offset 5, the result is 5 + (130 - 100) = 35.
        offset = Add_32(offset, Add_32(raw, -Window_Start));
    } else if (origin == ORIGIN_END) {
        offset = Add_32(offset, Window_Length);
    }
    // Upper bound first, so that a (broken) negative length still lands on 0.
    if (offset > Window_Length) offset = Window_Length;
    if (offset < 0) offset = 0;
    // With Window_Start 100 and Window_Length 50, a request for 80 was cut to 50, moves the file
    // to 150 and returns 50.
    const DWORD position = SetFilePointer(Handle, static_cast<LONG>(Add_32(Window_Start, offset)),
                                          nullptr, FILE_BEGIN);
    if (position == INVALID_SET_FILE_POINTER) {
        On_Error(static_cast<int>(GetLastError()), false, File_Name.Peek_Buffer());
        return -1;
    }
    return Add_32(As_Int(position), -Window_Start);
}

int DiskFileClass::Size() {
    if (Has_Window()) return Window_Length;
    if (!Is_Open()) {
        if (!Open(RIGHTS_READ)) return -1;
        const int size = Size();
        Close();
        return size;
    }
    const DWORD size = GetFileSize(Handle, nullptr);
    if (size == INVALID_FILE_SIZE) {
        On_Error(static_cast<int>(GetLastError()), false, File_Name.Peek_Buffer());
        return -1;
    }
    return As_Int(size);
}

int DiskFileClass::Write(const void* buffer, int size) {
    if (!Is_Open()) {
        // RIGHTS_WRITE empties the file, so each Write on a closed file replaces what the one
        // before left; open it first to write in pieces.
        if (!Open(RIGHTS_WRITE)) return 0;
        const int count = Write(buffer, size);
        Close();
        return count;
    }
    // A negative request writes nothing rather than a huge unsigned count.
    if (size < 0) size = 0;
    DWORD count = 0;
    if (!WriteFile(Handle, buffer, static_cast<DWORD>(size), &count, nullptr)) {
        On_Error(static_cast<int>(GetLastError()), false, File_Name.Peek_Buffer());
    }
    if (Has_Window()) {
        // Unlike Read, Write is not cut at the window's end; the window grows. With Window_Start
        // 100 and Window_Length 50, a write that stops at 170 makes the length 70.
        const int end = Add_32(Window_Start, Window_Length);
        const int raw = As_Int(SetFilePointer(Handle, 0, nullptr, FILE_CURRENT));
        if (raw > end) Window_Length = Add_32(raw, -Window_Start);
    }
    return static_cast<int>(count);
}

void DiskFileClass::Close() {
    if (!Is_Open()) return;
    if (!CloseHandle(Handle)) {
        On_Error(static_cast<int>(GetLastError()), false, File_Name.Peek_Buffer());
    }
    // Reset even when CloseHandle failed, so a later Close does not try the same handle again.
    Handle = INVALID_HANDLE_VALUE;
}

unsigned int DiskFileClass::Get_Stamp() {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(Handle, &information)) return 0;
    return Stamp_Of(information.ftLastWriteTime);
}

bool DiskFileClass::Set_Stamp(unsigned int stamp) {
    if (!Is_Open()) return false;
    BY_HANDLE_FILE_INFORMATION information;
    // Read for the creation time, which SetFileTime below gets back unchanged; the stamp goes to
    // last access and last write alike.
    if (!GetFileInformationByHandle(Handle, &information)) return false;
    FILETIME time;
    if (!DosDateTimeToFileTime(static_cast<WORD>(stamp >> 16), static_cast<WORD>(stamp & 0xFFFF),
                               &time)) {
        return false;
    }
    return SetFileTime(Handle, &information.ftCreationTime, &time, &time) != 0;
}

// Methods go on after this returns, and Create_Side_File reads GetLastError after Open_New has
// reported here, so an override should leave the last error as it found it.
void DiskFileClass::On_Error(int, bool, const char*) {}

HANDLE DiskFileClass::Get_Handle() const { return Handle; }

void DiskFileClass::Set_Window(int start, int length) {
    if (start == 0) {
        Window_Start = 0;
        Window_Length = -1;
        return;
    }
    const int size = Size();
    // Windows nest: after Set_Window(100, 50) on a 1000-byte file, Set_Window(10, 20) gives start
    // 110 and length 20.
    Window_Start = Add_32(Window_Start, start);
    Window_Length = size;
    if (length != -1) {
        if (length < Window_Length) Window_Length = length;
        // A length such as -5 becomes an empty window; only -1 stands for no window.
        if (Window_Length < 0) Window_Length = 0;
    }
}

bool DiskFileClass::Has_Window() const { return Window_Length != -1; }

void DiskFileClass::Adopt_Handle(HANDLE handle, int rights) {
    Close();
    File_Name.Free();
    // The object now owns the handle and Close will close it. The file's position stays where the
    // caller had it.
    Handle = handle;
    Rights = rights;
    Window_Start = 0;
    Window_Length = -1;
}

void DiskFileClass::Release_Handle() {
    Rights = 0;
    // Marked closed without a CloseHandle, so the destructor leaves the handle alone. File_Name is
    // kept, and the side file functions still ask for it after this call.
    Handle = INVALID_HANDLE_VALUE;
    Window_Start = 0;
    Window_Length = -1;
}

bool DiskFileClass::Flush() {
    if (!Is_Open()) return false;
    if (FlushFileBuffers(Handle)) return true;
    On_Error(static_cast<int>(GetLastError()), false, File_Name.Peek_Buffer());
    return false;
}

bool DiskFileClass::Flush_Before_Replace() {
#ifdef _WIN32
    return Flush();
#else
    if (!Is_Open()) return false;
    if (Posix_Flush_File_Data(Handle)) return true;
    On_Error(static_cast<int>(GetLastError()), false, File_Name.Peek_Buffer());
    return false;
#endif
}

bool DiskFileClass::Get_File_Version(FileVersionClass* version) {
    if (version == nullptr || !Is_Open()) return false;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(Handle, &information)) return false;
    // All 64 bits, where Size() gives 32, and from the same call as the time, so the two belong
    // together.
    version->Size = (static_cast<unsigned long long>(information.nFileSizeHigh) << 32) |
                    information.nFileSizeLow;
    version->Write_Time = information.ftLastWriteTime;
    return true;
}

int DiskFileClass::Open_New() {
    Close();
    if (File_Name.Is_Empty()) On_Error(2, false, nullptr);
    Rights = 2;
    // CREATE_NEW tests for the name and creates the file in one step, so two callers racing for a
    // name cannot both get it.
    Handle = CreateFileA(File_Name.Peek_Buffer(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!Is_Open()) On_Error(static_cast<int>(GetLastError()), false, File_Name.Peek_Buffer());
    return Is_Open() ? 1 : 0;
}

bool DiskFileClass::Replace_File(const char* replacement, const char* target) {
    if (replacement == nullptr || target == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
#if !defined(_WIN32)
    // Windows has no mode bits, so the POSIX MoveFileExA renames as Windows
    // does and replaces the very name it is given. Keeping the old file's
    // mode and its links belongs here, where a rename stands for saving that
    // file anew.
    char resolved[MAX_PATH + 1];
    if (!Posix_Prepare_Replace(replacement, target, resolved, sizeof resolved)) return false;
    target = resolved;
#endif
    // MOVEFILE_COPY_ALLOWED is left out, so a move to another volume fails instead of becoming a
    // copy that could stop halfway.
    return MoveFileExA(replacement, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
           0;
}

bool DiskFileClass::Truncate(int size) {
    if (!Is_Open() || Has_Window() || size < 0) return false;
    // SetEndOfFile cuts or grows the file at the current position, so the pointer has to move
    // first.
    if (SetFilePointer(Handle, static_cast<LONG>(size), nullptr, FILE_BEGIN) ==
            INVALID_SET_FILE_POINTER ||
        !SetEndOfFile(Handle)) {
        On_Error(static_cast<int>(GetLastError()), false, File_Name.Peek_Buffer());
        return false;
    }
    return true;
}
