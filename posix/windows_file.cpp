/*
 * Carries out Windows file calls with POSIX descriptors. CreateFileA opens the descriptor, settles
 * sharing with other opens and enters it in the handle table together with the access that was
 * asked for; the calls that take a handle look that entry up before they touch the descriptor.
 * Deleting and renaming work on names instead, so they open a short-lived probe to learn whether
 * some open forbids the change. Failures are turned from errno into a Windows code and kept in one
 * last-error value per thread. A durable save writes, flushes, then renames with
 * MOVEFILE_WRITE_THROUGH so that the folder reaches the disk too.
 */
#include "posix/windows_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix/civil_time.h"
#include "posix/durable_calls.h"
#include "posix/error_map.h"
#include "posix/fault_points.h"
#include "posix/handle_table.h"
#include "posix/share_lock.h"

namespace {

// A long write (a save's, not a journal record's) hands each finished window
// of WRITEBACK_WINDOW bytes to the disk at once, so that the flush at its end
// waits for the last window rather than for the whole file, and the disk
// writes while the next lines are formatted. Durability is still the flush's
// alone: this only starts the disk's work early.
const off_t WRITEBACK_WINDOW = 4 << 20;
// Counts the bytes of a single WriteFile call, not a running total: a call below 64 KiB starts no
// writeback even when it crosses a window boundary.
const DWORD WRITEBACK_LEAST_WRITE = 64 << 10;

// Called after the write, so the file position is the end of what was just written. Example: 2 MiB
// written up to position 9 MiB gives window_end 8 MiB, and since the write began at 7 MiB it
// crossed that boundary, so the range from 4 to 8 MiB is started. A write from 9 to 10 MiB also
// gives 8 MiB, but began past it and starts nothing.
void Start_Writeback(int descriptor, DWORD written) {
#ifdef SYNC_FILE_RANGE_WRITE
    if (written < WRITEBACK_LEAST_WRITE) return;
    const off_t end = lseek(descriptor, 0, SEEK_CUR);
    if (end < 0) return;
    const off_t window_end = end / WRITEBACK_WINDOW * WRITEBACK_WINDOW;
    if (window_end == 0 || window_end <= end - static_cast<off_t>(written)) return;
    // Advice only: a refusal changes nothing the flush does.
    (void)sync_file_range(descriptor, window_end - WRITEBACK_WINDOW, WRITEBACK_WINDOW,
                          SYNC_FILE_RANGE_WRITE);
#else
    (void)descriptor;
    (void)written;
#endif
}

// One value per thread, so a failure in one thread cannot replace the code another thread is about
// to read.
thread_local DWORD last_error = NO_ERROR;

// Lets the BOOL functions record a code and return in one statement. Functions that return a
// handle, a size or a position set last_error themselves, because their failure value is not
// FALSE.
BOOL Fail(DWORD code) {
    last_error = code;
    return FALSE;
}

// The halves are joined unsigned, so a high half with its top bit set yields a negative count;
// FileTimeToDosDateTime relies on that sign to refuse such times.
int64_t Ticks_Of(const FILETIME& time) {
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime);
}

// Moments before 1601 have no file time and become 0. Otherwise the count is split into halves:
// 0x100000002 gives high 1 and low 2.
FILETIME File_Time_Of_Ticks(int64_t ticks) {
    if (ticks < 0) ticks = 0;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    return time;
}

// tv_nsec counts forward from tv_sec even for moments before 1970, so adding it is right on both
// sides of that date. Whatever is finer than 100 nanoseconds is dropped.
FILETIME File_Time_Of(const struct timespec& moment) {
    return File_Time_Of_Ticks((static_cast<int64_t>(moment.tv_sec) + EPOCH_GAP_SECONDS) *
                                  TICKS_PER_SECOND +
                              moment.tv_nsec / 100);
}

// Zero and all-ones mean "leave this time alone", as SetFileTime reads them.
struct timespec Timespec_Of(const FILETIME* time) {
    struct timespec moment = {};
    if (time == nullptr || (time->dwLowDateTime == 0 && time->dwHighDateTime == 0) ||
        (time->dwLowDateTime == 0xFFFFFFFFu && time->dwHighDateTime == 0xFFFFFFFFu)) {
        // futimens leaves a time marked UTIME_OMIT as it is and ignores its tv_sec.
        moment.tv_nsec = UTIME_OMIT;
        return moment;
    }
    const int64_t ticks = Ticks_Of(*time);
    moment.tv_sec = static_cast<time_t>(ticks / TICKS_PER_SECOND - EPOCH_GAP_SECONDS);
    // The remainder is in units of 100 nanoseconds: 1234567 of them become 123456700 nanoseconds.
    moment.tv_nsec = static_cast<long>((ticks % TICKS_PER_SECOND) * 100);
    return moment;
}

// Read-only is judged by the owner's write bit alone, not by whether this process may write. Mode
// 0644 gives 0x20, mode 0444 gives 0x21, and a directory gives 0x10 whatever its bits are.
DWORD Attributes_Of(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    // Windows marks every file it creates or writes for archiving.
    if ((info.st_mode & S_IWUSR) == 0) return FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY;
    return FILE_ATTRIBUTE_ARCHIVE;
}

// Names the A functions refuse outright (see MAX_PATH).
bool Too_Long(const char* name) { return strnlen(name, MAX_PATH + 1) > MAX_PATH; }

// Flushes the directory holding path, so a rename into it is on the disk.
bool Flush_Folder_Of(const char* path) {
    char folder[4096];
    if (!Folder_Of(path, folder, sizeof folder)) {
        // Callers turn errno into the last error after a failure, so this path has to set it
        // itself.
        errno = ENAMETOOLONG;
        return false;
    }
    return Durable_Flush_Folder(folder);
}

// The folder of a file just created, open for its first flush; -1 when it
// cannot be opened (then the name lasts as the file system has it).
int Open_Folder_Of(const char* path) {
    char folder[4096];
    if (!Folder_Of(path, folder, sizeof folder)) return -1;
    return open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Whether an open of path forbids deleting or renaming it. Files this process
// cannot open are taken as unopened.
class DeleteProbeClass {
public:
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a pipe. If the open
    // fails, the gate is given -1; flock refuses that at once with an error other than
    // EWOULDBLOCK, so no second is spent waiting.
    explicit DeleteProbeClass(const char* path)
        : Descriptor(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)), Gate(Descriptor) {}
    ~DeleteProbeClass() {
        if (Descriptor >= 0) close(Descriptor);
    }
    bool Forbids_Delete() const { return Descriptor >= 0 && Share_Lock_Forbids_Delete(Descriptor); }

private:
    // Must stay declared before Gate: members are initialised in the order of declaration, and
    // Gate is built from this value.
    int Descriptor;
    ShareGateClass Gate;  // held until the caller has deleted or renamed
};

}  // namespace

DWORD WINAPI GetLastError(void) { return last_error; }

void WINAPI SetLastError(DWORD code) { last_error = code; }

// Works in a fixed order: check the arguments, open or create, refuse directories, settle sharing,
// and only then truncate and enter the handle in the table. Each failure after the open has to
// close the descriptor, since no handle exists yet through which the caller could.
HANDLE WINAPI CreateFileA(LPCSTR name, DWORD desired_access, DWORD share_mode,
                          LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags, HANDLE) {
    DWORD fault;
    if (Posix_Fault_Fails(FAULT_CREATE_FILE, &fault)) {
        last_error = fault;
        return INVALID_HANDLE_VALUE;
    }
    if (name == nullptr || disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        last_error = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    }
    if (Too_Long(name)) {
        last_error = ERROR_FILENAME_EXCED_RANGE;
        return INVALID_HANDLE_VALUE;
    }
    if (*name == '\0') {
        last_error = ERROR_PATH_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    // Other access bits are dropped here. With neither of these two the file is opened read-only
    // underneath, and the handle can be used for queries such as size and attributes but not for
    // ReadFile or WriteFile.
    const DWORD access = desired_access & (GENERIC_READ | GENERIC_WRITE);
    const bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    Posix_Fault_Before_Change(name, (access & GENERIC_WRITE) != 0 || truncates);
    // Sharing marks need a readable descriptor and truncation a writable one,
    // so a write-only open reads underneath too where the permissions allow.
    int mode = O_RDONLY;
    if ((access & GENERIC_WRITE) != 0 || truncates) mode = O_RDWR;
    // Without O_CLOEXEC a program started by this process would inherit the open, and its sharing
    // locks would outlast CloseHandle here, because they last until the final copy of the
    // descriptor is closed.
    const int base = mode | O_CLOEXEC | O_NOCTTY;

    int descriptor = -1;
    bool created = false;
    // Another process can create the file between the two opens (ENOENT, then EEXIST) or delete it
    // again before the next round, so the pair is repeated. The limit of 8 ends the loop when the
    // answers keep disagreeing, as they do for a symbolic link that points to nothing: the plain
    // open finds no file, while the exclusive one finds the link.
    for (int attempt = 0; descriptor < 0 && attempt < 8; ++attempt) {
        if (disposition == CREATE_NEW) {
            descriptor = open(name, base | O_CREAT | O_EXCL, 0666);
            created = descriptor >= 0;
            break;
        }
        // Opening without O_CREAT first, and creating only with O_EXCL, tells exactly whether this
        // call made the file. That decides the truncation, the folder flush and the last error
        // further down.
        descriptor = open(name, base);
        if (descriptor >= 0 || errno != ENOENT) break;
        if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) break;
        // Missing: create it, unless someone else just did (then open theirs).
        descriptor = open(name, base | O_CREAT | O_EXCL, 0666);
        created = descriptor >= 0;
        if (descriptor < 0 && errno != EEXIST) break;
    }
    // Serves a file this user may write but not read, such as one with mode 0222, which O_RDWR
    // cannot open. It is tried only when the caller did not ask to read, since the descriptor
    // could not deliver that.
    if (descriptor < 0 && errno == EACCES && access == GENERIC_WRITE) {
        descriptor = open(name, O_WRONLY | O_CLOEXEC | O_NOCTTY);
        // No file to open write-only (its creation was what was refused):
        // the refusal is the answer, not the missing file.
        if (descriptor < 0) errno = EACCES;
    }
    if (descriptor < 0) {
        last_error = errno == EEXIST ? ERROR_FILE_EXISTS : Win32_Error_For_Path(errno, name);
        return INVALID_HANDLE_VALUE;
    }

    struct stat info;
    if (fstat(descriptor, &info) != 0) {
        // The code is taken from errno before close, which may overwrite errno.
        last_error = Win32_Error_From_Errno(errno);
        close(descriptor);
        return INVALID_HANDLE_VALUE;
    }
    // A read-only open of a directory succeeds on POSIX, so the refusal has to be made here.
    if (S_ISDIR(info.st_mode)) {
        last_error = ERROR_ACCESS_DENIED;
        close(descriptor);
        return INVALID_HANDLE_VALUE;
    }
    {
        // The gate spans both the test and the taking of the markers; otherwise two opens that
        // exclude each other could both find no marker and both succeed. It ends with this block,
        // while the markers stay with the descriptor.
        ShareGateClass gate(descriptor);
        const DWORD refusal = Share_Lock_Acquire(descriptor, access, share_mode);
        if (refusal != NO_ERROR) {
            close(descriptor);
            last_error = refusal;
            return INVALID_HANDLE_VALUE;
        }
    }
    // Only now that sharing allows it: the file another open holds stays whole.
    if (truncates && !created && info.st_size != 0 && ftruncate(descriptor, 0) != 0) {
        last_error = Win32_Error_From_Errno(errno);
        close(descriptor);
        return INVALID_HANDLE_VALUE;
    }
    if ((flags & FILE_FLAG_SEQUENTIAL_SCAN) != 0) {
        (void)posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    // A new file's name is not on the disk until its folder is: the first
    // flush flushes that too (see FlushFileBuffers).
    const int folder = created && (access & GENERIC_WRITE) != 0 ? Open_Folder_Of(name) : -1;
    // The table keeps the access the caller asked for, not the mode of the descriptor, which may
    // allow more. ReadFile and WriteFile check this recorded value, so a write-only handle cannot
    // read although it is O_RDWR underneath.
    HANDLE handle = Handle_Table_Add(descriptor, access, folder);
    if (handle == INVALID_HANDLE_VALUE) {
        if (folder >= 0) close(folder);
        close(descriptor);
        last_error = ERROR_TOO_MANY_OPEN_FILES;
        return INVALID_HANDLE_VALUE;
    }
    Posix_Fault_Opened(handle, name, descriptor, (access & GENERIC_WRITE) != 0 || truncates);
    // An open with OPEN_EXISTING or TRUNCATE_EXISTING also finds a file, but reports 0, since
    // finding it is the only way those can succeed.
    const bool found = !created && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS);
    last_error = found ? ERROR_ALREADY_EXISTS : NO_ERROR;
    return handle;
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read,
                     LPOVERLAPPED overlapped) {
    DWORD fault;
    // The injected failure is asked for first but returned only after the count is cleared, so the
    // caller sees 0 bytes and not an old value.
    const bool fails = Posix_Fault_Fails(FAULT_READ_FILE, &fault);
    if (read != nullptr) *read = 0;
    if (fails) return Fail(fault);
    if (read == nullptr || overlapped != nullptr) return Fail(ERROR_INVALID_PARAMETER);
    PosixOpenFile open_file;
    if (!Handle_Table_Find(file, &open_file)) return Fail(ERROR_INVALID_HANDLE);
    if ((open_file.Access & GENERIC_READ) == 0) return Fail(ERROR_ACCESS_DENIED);
    if (buffer == nullptr && size != 0) return Fail(ERROR_INVALID_PARAMETER);
    Posix_Fault_Shortens_Read(&size);
    char* bytes = static_cast<char*>(buffer);
    DWORD done = 0;
    // A single read may deliver less than asked, so the loop goes on until the request is filled,
    // the file ends or an error occurs. After an error the count still tells how many bytes
    // arrived, and the file position has moved by as many.
    while (done < size) {
        const ssize_t got = ::read(open_file.Descriptor, bytes + done, size - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            *read = done;
            return Fail(Win32_Error_From_Errno(errno));
        }
        if (got == 0) break;
        done += static_cast<DWORD>(got);
    }
    *read = done;
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written,
                      LPOVERLAPPED overlapped) {
    DWORD fault;
    const bool fails = Posix_Fault_Fails(FAULT_WRITE_FILE, &fault);
    if (written != nullptr) *written = 0;
    if (fails) return Fail(fault);
    if (written == nullptr || overlapped != nullptr) return Fail(ERROR_INVALID_PARAMETER);
    PosixOpenFile open_file;
    if (!Handle_Table_Find(file, &open_file)) return Fail(ERROR_INVALID_HANDLE);
    if ((open_file.Access & GENERIC_WRITE) == 0) return Fail(ERROR_ACCESS_DENIED);
    if (buffer == nullptr && size != 0) return Fail(ERROR_INVALID_PARAMETER);
    Posix_Fault_Shortens_Write(&size);
    const char* bytes = static_cast<const char*>(buffer);
    DWORD done = 0;
    // When the disk fills up, write first accepts the part that fits, and the next round gets the
    // error. That is how the count comes to hold the bytes that were written although the call
    // fails.
    while (done < size) {
        const ssize_t put = ::write(open_file.Descriptor, bytes + done, size - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            *written = done;
            return Fail(Win32_Error_From_Errno(errno));
        }
        done += static_cast<DWORD>(put);
    }
    Start_Writeback(open_file.Descriptor, done);
    Posix_Fault_After_Write();
    *written = done;
    return TRUE;
}

// Works out the target as a 64-bit position and checks it completely before the one lseek that
// moves anything, so a refused call leaves the position where it was.
DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distance_high, DWORD method) {
    PosixOpenFile open_file;
    if (!Handle_Table_Find(file, &open_file)) {
        last_error = ERROR_INVALID_HANDLE;
        return INVALID_SET_FILE_POINTER;
    }
    int64_t move = distance;
    if (distance_high != nullptr) {
        // With a high part given, distance is only the low half and has no sign of its own.
        // Distance -1 with high 0 means 4294967295 forward, while distance -1 with high -1 means
        // one byte back.
        move = static_cast<int64_t>(
            (static_cast<uint64_t>(static_cast<uint32_t>(*distance_high)) << 32) |
            static_cast<uint32_t>(distance));
    }
    int64_t from;
    if (method == FILE_BEGIN) {
        from = 0;
    } else if (method == FILE_CURRENT) {
        const off_t current = lseek(open_file.Descriptor, 0, SEEK_CUR);
        if (current < 0) {
            last_error = Win32_Error_From_Errno(errno);
            return INVALID_SET_FILE_POINTER;
        }
        from = current;
    } else if (method == FILE_END) {
        struct stat info;
        if (fstat(open_file.Descriptor, &info) != 0) {
            last_error = Win32_Error_From_Errno(errno);
            return INVALID_SET_FILE_POINTER;
        }
        from = info.st_size;
    } else {
        last_error = ERROR_INVALID_PARAMETER;
        return INVALID_SET_FILE_POINTER;
    }
    // Only a forward move can overflow, because from is not negative; a backward one at worst
    // gives a negative target, which is caught next.
    if ((move > 0 && from > INT64_MAX - move)) {
        last_error = ERROR_INVALID_PARAMETER;
        return INVALID_SET_FILE_POINTER;
    }
    const int64_t target = from + move;
    if (target < 0) {
        last_error = ERROR_NEGATIVE_SEEK;
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high part the caller could not be told the full position: 4294967296 would come
    // back as 0.
    if (distance_high == nullptr && target > static_cast<int64_t>(0xFFFFFFFFu)) {
        last_error = ERROR_INVALID_PARAMETER;
        return INVALID_SET_FILE_POINTER;
    }
    if (lseek(open_file.Descriptor, static_cast<off_t>(target), SEEK_SET) < 0) {
        last_error = Win32_Error_From_Errno(errno);
        return INVALID_SET_FILE_POINTER;
    }
    if (distance_high != nullptr) *distance_high = static_cast<LONG>(target >> 32);
    const DWORD low = static_cast<DWORD>(target & 0xFFFFFFFF);
    // Position 4294967295 has the same low half as the failure value. Callers tell the two apart
    // by the last error, so an old code must not be left standing.
    if (low == INVALID_SET_FILE_POINTER) last_error = NO_ERROR;
    return low;
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD size_high) {
    PosixOpenFile open_file;
    if (!Handle_Table_Find(file, &open_file)) {
        last_error = ERROR_INVALID_HANDLE;
        return INVALID_FILE_SIZE;
    }
    struct stat info;
    if (fstat(open_file.Descriptor, &info) != 0) {
        last_error = Win32_Error_From_Errno(errno);
        return INVALID_FILE_SIZE;
    }
    // A file of 5 GiB (5368709120 bytes) gives high 1 and low 1073741824. Without size_high the
    // caller gets the low half alone, with no error.
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    if (size_high != nullptr) *size_high = static_cast<DWORD>(size >> 32);
    const DWORD low = static_cast<DWORD>(size & 0xFFFFFFFFu);
    if (low == INVALID_FILE_SIZE) last_error = NO_ERROR;
    return low;
}

BOOL WINAPI CloseHandle(HANDLE object) {
    DWORD fault;
    // An injected failure is only reported at the end: the handle is removed and the descriptor
    // closed first, so the simulated error does not leak the open file.
    const bool fails = Posix_Fault_Fails(FAULT_CLOSE_HANDLE, &fault);
    int descriptor;
    // The entry leaves the table before the descriptor is closed. The system may hand the same
    // number to another open right after the close, and a handle still in the table would then
    // reach that file.
    if (!Handle_Table_Remove(object, &descriptor)) return Fail(ERROR_INVALID_HANDLE);
    Posix_Fault_Closed(object);
    // The descriptor is gone even when close reports a late write error.
    const bool closed = close(descriptor) == 0 || errno == EINTR;
    if (fails) return Fail(fault);
    if (!closed) return Fail(Win32_Error_From_Errno(errno));
    return TRUE;
}

namespace {

// Shared by both flush calls. The folder descriptor comes from the table and is -1 unless
// CreateFileA made the file for writing and could open its folder.
BOOL Flush_File(HANDLE file, bool with_folder) {
    DWORD fault;
    if (Posix_Fault_Fails(FAULT_FLUSH_FILE_BUFFERS, &fault)) return Fail(fault);
    PosixOpenFile open_file;
    if (!Handle_Table_Find(file, &open_file)) return Fail(ERROR_INVALID_HANDLE);
    if ((open_file.Access & GENERIC_WRITE) == 0) return Fail(ERROR_ACCESS_DENIED);
    const int folder = with_folder ? open_file.Folder_Descriptor : -1;
    if (!Durable_Flush_File(file, open_file.Descriptor, folder)) {
        return Fail(Win32_Error_From_Errno(errno));
    }
    // Reached only after the flush has succeeded, so a failed flush does not mark the new name as
    // lasting.
    if (with_folder) Handle_Table_Creation_Lasts(file, open_file.Folder_Descriptor);
    return TRUE;
}

}  // namespace

BOOL WINAPI FlushFileBuffers(HANDLE file) { return Flush_File(file, true); }

BOOL Posix_Flush_File_Data(HANDLE file) { return Flush_File(file, false); }

BOOL WINAPI DeleteFileA(LPCSTR name) {
    if (name == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (Too_Long(name)) return Fail(ERROR_FILENAME_EXCED_RANGE);
    if (*name == '\0') return Fail(ERROR_PATH_NOT_FOUND);
    struct stat info;
    // lstat looks at the name itself, as unlink does: a symbolic link is removed rather than the
    // file it leads to, and a link to a directory is not taken for a directory.
    if (lstat(name, &info) != 0) return Fail(Win32_Error_For_Path(errno, name));
    if (S_ISDIR(info.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    // Has to be a named variable that lives until the return: it holds the gate across the unlink,
    // so no other open through this layer can settle its sharing between the check and the
    // removal.
    DeleteProbeClass probe(name);
    if (probe.Forbids_Delete()) return Fail(ERROR_SHARING_VIOLATION);
    if (unlink(name) != 0) return Fail(Win32_Error_For_Path(errno, name));
    return TRUE;
}

BOOL WINAPI MoveFileExA(LPCSTR existing, LPCSTR new_name, DWORD flags) {
    DWORD fault;
    if (Posix_Fault_Fails(FAULT_MOVE_FILE, &fault)) return Fail(fault);
    if (existing == nullptr || new_name == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (Too_Long(existing) || Too_Long(new_name)) return Fail(ERROR_FILENAME_EXCED_RANGE);
    if (*existing == '\0' || *new_name == '\0') return Fail(ERROR_PATH_NOT_FOUND);
    struct stat info;
    // Checking the source here ties a missing file to the source's path. Left to rename, the error
    // would be worked out from new_name.
    if (lstat(existing, &info) != 0) return Fail(Win32_Error_For_Path(errno, existing));
    const bool replaces = (flags & MOVEFILE_REPLACE_EXISTING) != 0;

    DeleteProbeClass source(existing);
    if (source.Forbids_Delete()) return Fail(ERROR_SHARING_VIOLATION);
    Posix_Fault_Before_Change(existing, true);
    Posix_Fault_Before_Change(new_name, true);
    struct stat target_info;
    const bool target_exists = lstat(new_name, &target_info) == 0;
    if (target_exists && !replaces) return Fail(ERROR_ALREADY_EXISTS);
    if (target_exists && S_ISDIR(target_info.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (target_exists) {
        DeleteProbeClass target(new_name);
        if (target.Forbids_Delete()) return Fail(ERROR_ACCESS_DENIED);
        if (rename(existing, new_name) != 0) return Fail(Win32_Error_For_Path(errno, new_name));
    } else {
#if defined(RENAME_NOREPLACE)
        // The target was missing a moment ago but may have appeared since. RENAME_NOREPLACE makes
        // the kernel refuse with EEXIST in that case, so a caller who did not ask to replace gets
        // ERROR_ALREADY_EXISTS and the other file survives.
        const int result =
            renameat2(AT_FDCWD, existing, AT_FDCWD, new_name, replaces ? 0 : RENAME_NOREPLACE);
#else
        const int result = rename(existing, new_name);
#endif
        if (result != 0) {
            if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
            return Fail(Win32_Error_For_Path(errno, new_name));
        }
    }
    Posix_Fault_Moved(existing, new_name);
    if ((flags & MOVEFILE_WRITE_THROUGH) != 0) {
        // The folder that gained the name is flushed before the one that lost it.
        if (!Flush_Folder_Of(new_name)) return Fail(Win32_Error_From_Errno(errno));
        const char* old_slash = strrchr(existing, '/');
        const char* new_slash = strrchr(new_name, '/');
        const size_t old_folder = old_slash == nullptr ? 0 : old_slash - existing;
        const size_t new_folder = new_slash == nullptr ? 0 : new_slash - new_name;
        // The folder parts are compared as text. "/d/a.tmp" and "/d/a.txt" share the first 2
        // characters, so one flush serves both. Two spellings of one folder, such as "/d/x" and
        // "/d/./x", count as different and merely cost a second flush.
        const bool same_folder =
            old_folder == new_folder && strncmp(existing, new_name, old_folder) == 0;
        if (!same_folder && !Flush_Folder_Of(existing)) return Fail(Win32_Error_From_Errno(errno));
    }
    // By now the rename has happened, so this imitates a call that fails although the new name is
    // in place, as a failed folder flush does.
    if (Posix_Fault_Fails_Late_Move(&fault)) return Fail(fault);
    return TRUE;
}

DWORD WINAPI GetFileAttributesA(LPCSTR name) {
    if (name == nullptr) {
        last_error = ERROR_INVALID_PARAMETER;
        return INVALID_FILE_ATTRIBUTES;
    }
    if (Too_Long(name)) {
        last_error = ERROR_FILENAME_EXCED_RANGE;
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat info;
    // stat follows symbolic links, unlike the lstat used for deleting and renaming, so a link
    // reports the attributes of its target and a link to nothing counts as missing. An empty name
    // skips stat and is given ENOENT by hand, since errno would hold some earlier error.
    if (*name == '\0' || stat(name, &info) != 0) {
        last_error = Win32_Error_For_Path(*name == '\0' ? ENOENT : errno, name);
        return INVALID_FILE_ATTRIBUTES;
    }
    return Attributes_Of(info);
}

BOOL WINAPI GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
    if (info == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    PosixOpenFile open_file;
    if (!Handle_Table_Find(file, &open_file)) return Fail(ERROR_INVALID_HANDLE);
    struct stat status;
    // Asks the descriptor rather than a name, so the answer stays with the opened file even after
    // it is renamed.
    if (fstat(open_file.Descriptor, &status) != 0) return Fail(Win32_Error_From_Errno(errno));
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    const uint64_t index = static_cast<uint64_t>(status.st_ino);
    info->dwFileAttributes = Attributes_Of(status);
    // POSIX keeps no creation time; the status-change time stands in.
    info->ftCreationTime = File_Time_Of(status.st_ctim);
    info->ftLastAccessTime = File_Time_Of(status.st_atim);
    info->ftLastWriteTime = File_Time_Of(status.st_mtim);
    info->dwVolumeSerialNumber = static_cast<DWORD>(status.st_dev);
    info->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    info->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    info->nNumberOfLinks = static_cast<DWORD>(status.st_nlink);
    info->nFileIndexHigh = static_cast<DWORD>(index >> 32);
    info->nFileIndexLow = static_cast<DWORD>(index & 0xFFFFFFFFu);
    return TRUE;
}

BOOL WINAPI SetFileTime(HANDLE file, const FILETIME*, const FILETIME* last_access,
                        const FILETIME* last_write) {
    PosixOpenFile open_file;
    if (!Handle_Table_Find(file, &open_file)) return Fail(ERROR_INVALID_HANDLE);
    if ((open_file.Access & GENERIC_WRITE) == 0) return Fail(ERROR_ACCESS_DENIED);
    // futimens expects the access time first and the modification time second.
    const struct timespec times[2] = {Timespec_Of(last_access), Timespec_Of(last_write)};
    if (futimens(open_file.Descriptor, times) != 0) return Fail(Win32_Error_From_Errno(errno));
    return TRUE;
}

BOOL WINAPI FileTimeToDosDateTime(const FILETIME* file_time, LPWORD dos_date, LPWORD dos_time) {
    if (file_time == nullptr || dos_date == nullptr || dos_time == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const int64_t ticks = Ticks_Of(*file_time);
    if (ticks < 0) return Fail(ERROR_INVALID_PARAMETER);
    const int64_t seconds = ticks / TICKS_PER_SECOND - EPOCH_GAP_SECONDS;
    int64_t days = seconds / 86400;
    int64_t second_of_day = seconds % 86400;
    // Division rounds toward zero, so times before 1970 need a correction: -1 second gives day 0
    // and second -1, which becomes day -1 and second 86399, the last second of 1969-12-31.
    if (second_of_day < 0) {
        second_of_day += 86400;
        --days;
    }
    int64_t year;
    unsigned month, day;
    Civil_From_Days(days, &year, &month, &day);
    // The year has 7 bits, enough for 1980 to 2107. 2024-03-15 13:45:31 packs into date 44 * 512 +
    // 3 * 32 + 15 = 22639 and time 13 * 2048 + 45 * 32 + 15 = 28079, where seconds are stored
    // halved.
    if (year < 1980 || year > 2107) return Fail(ERROR_INVALID_PARAMETER);
    const unsigned hour = static_cast<unsigned>(second_of_day / 3600);
    const unsigned minute = static_cast<unsigned>(second_of_day / 60 % 60);
    const unsigned second = static_cast<unsigned>(second_of_day % 60);
    *dos_date = static_cast<WORD>((static_cast<unsigned>(year - 1980) << 9) | (month << 5) | day);
    *dos_time = static_cast<WORD>((hour << 11) | (minute << 5) | (second / 2));
    return TRUE;
}

BOOL WINAPI DosDateTimeToFileTime(WORD dos_date, WORD dos_time, LPFILETIME file_time) {
    if (file_time == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    // Undoes the packing of FileTimeToDosDateTime: date 22639 gives 2024, month 3, day 15, and
    // time 28079 gives 13:45:30, so an odd second comes back one lower.
    const int64_t year = 1980 + (dos_date >> 9);
    const unsigned month = (dos_date >> 5) & 0x0F;
    const unsigned day = dos_date & 0x1F;
    const unsigned hour = dos_time >> 11;
    const unsigned minute = (dos_time >> 5) & 0x3F;
    const unsigned second = (dos_time & 0x1F) * 2;
    // The bit fields can hold more than a calendar allows: month 0 to 15, hour up to 31, minute up
    // to 63, second up to 62. A date of 0 fails on its month. The month is tested first, so
    // Days_In_Month is asked only about months 1 to 12.
    if (month < 1 || month > 12 || day < 1 || day > Days_In_Month(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const int64_t seconds =
        Days_From_Civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    *file_time = File_Time_Of_Ticks((seconds + EPOCH_GAP_SECONDS) * TICKS_PER_SECOND);
    return TRUE;
}

BOOL WINAPI SetEndOfFile(HANDLE file) {
    DWORD fault;
    if (Posix_Fault_Fails(FAULT_SET_END_OF_FILE, &fault)) return Fail(fault);
    PosixOpenFile open_file;
    if (!Handle_Table_Find(file, &open_file)) return Fail(ERROR_INVALID_HANDLE);
    if ((open_file.Access & GENERIC_WRITE) == 0) return Fail(ERROR_ACCESS_DENIED);
    // The position lives in the descriptor, where SetFilePointer, ReadFile and WriteFile leave it;
    // ftruncate does not move it.
    const off_t position = lseek(open_file.Descriptor, 0, SEEK_CUR);
    if (position < 0) return Fail(Win32_Error_From_Errno(errno));
    int result;
    do {
        result = ftruncate(open_file.Descriptor, position);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return Fail(Win32_Error_From_Errno(errno));
    return TRUE;
}
