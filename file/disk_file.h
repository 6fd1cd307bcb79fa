// A file on disk over the Windows file functions, optionally restricted to a
// window (start offset and length) of the file. Every failure goes to
// On_Error, which does nothing: callers judge success by results alone.
//
// Rights for Open (stream_file.h): RIGHTS_READ_WRITE (0) reads and writes,
// shares nothing, creates the file when missing; RIGHTS_READ (1) reads,
// shares reading, needs the file; RIGHTS_WRITE (2) writes, shares nothing,
// creates or empties the file. Other rights make no call and set errno to
// EINVAL. Offsets, positions, sizes and counts are 32-bit signed. Under a
// window, positions count from the window's start and stay within its length.
#pragma once

#include "file/file_version.h"
#include "file/stream_file.h"
#include "host/string_class.h"

class DiskFileClass : public StreamFileClass {
public:
    // No name, no window, closed, Rights 0.
    DiskFileClass();
    ~DiskFileClass() override;  // 0: Close(), then the name is released

    // The file name, empty when none is set; never null.
    const char* Get_Name() const override;  // 1
    // Closes the file and takes name (null: no name, window kept), dropping
    // the window.
    void Set_Name(const char* name) override;  // 2
    // Creates the file, or empties an existing one, and closes it again.
    // False when it cannot be opened for writing.
    bool Create() override;  // 3
    // Closes and removes the file. False when it is missing, a directory, in
    // use by another open, or the system refuses.
    bool Delete() override;  // 4
    // True when a file by the name exists (or this object has it open). With
    // forced, true whenever there is a name, after trying to open it once.
    bool Is_Available(bool forced = false) override;  // 5
    bool Is_Open() const override;                    // 6
    // Closes, then opens the file with rights (see above), at the window's
    // start when there is one. Non-zero when the file is open afterwards.
    int Open(int rights = RIGHTS_READ) override;  // 7
    // Set_Name(name), then Open(rights).
    int Open_Named(const char* name, int rights = RIGHTS_READ) override;  // 8
    // Reads up to size bytes at the position (no further than the window's
    // end) and returns the count; 0 at the end and on failure. A closed file
    // is opened with RIGHTS_READ for the call and closed again.
    int Read(void* buffer, int size) override;  // 9
    // Moves the position by offset from the start (ORIGIN_START), the current
    // position (ORIGIN_CURRENT) or the end (ORIGIN_END) and returns it, or -1 with the position
    // kept. Under a window the result is clamped into it and other origins count as 0.
    int Seek(int offset, int origin = ORIGIN_CURRENT) override;  // 10
    // The window's length, or the file's size (a closed file is opened for
    // it); -1 on failure.
    int Size() override;  // 12
    // Writes size bytes at the position and returns the count written, which
    // is short on failure; under a window, a write past its end extends it. A
    // closed file is opened with RIGHTS_WRITE, which empties it, for the call.
    int Write(const void* buffer, int size) override;  // 13
    // Closes the file if open; the handle is invalid afterwards either way.
    void Close() override;  // 14
    // The open file's last-write time (UTC) as (DOS date << 16) | DOS time;
    // 0 when closed or on failure, and only then: a time before 1980 gives
    // 1980-01-01 00:00:00 and one after 2107 gives 2107-12-31 23:59:58, the
    // ends of what a DOS time holds, so no file on disk shares the value a
    // caller keeps for "no stamp".
    unsigned int Get_Stamp() override;  // 15
    // Sets the open file's last-write and last-access times from a stamp as
    // Get_Stamp gives it. False when closed, opened without write access, or
    // the stamp names no valid time.
    bool Set_Stamp(unsigned int stamp) override;  // 16
    // Does nothing.
    void On_Error(int code, bool can_retry, const char* name) override;  // 17
    HANDLE Get_Handle() const override;                                  // 18
    // start 0 removes the window. Otherwise the window starts start bytes
    // further on and its length is the Size() before the change, cut to
    // length unless that is -1 (negative lengths give 0). Does not move the
    // file position.
    void Set_Window(int start, int length = -1) override;  // 19
    bool Has_Window() const override;                      // 20
    // Closes, drops the name and the window and takes over an open handle
    // opened with rights.
    virtual void Adopt_Handle(HANDLE handle, int rights);  // 21
    // Forgets the handle without closing it (the caller now owns it), and the
    // window.
    virtual void Release_Handle();  // 22
    // Writes everything the system holds for the open file through to the
    // disk. False when the file is closed or the system reports a failure.
    virtual bool Flush();  // 23
    // Flush, for a file that Replace_File puts in place next: the replace
    // makes its name last, so on POSIX a new file's folder is not flushed
    // here as well (Windows' flush is one call either way).
    bool Flush_Before_Replace();
    // Makes the open file end at size bytes: what lies behind is cut off, a
    // shorter file grows with zero bytes. The position is size afterwards.
    // False when closed, under a window, for a negative size, or when the
    // system refuses.
    virtual bool Truncate(int size);  // 24

    // The open file's size and full last-write time, read in one call, into
    // *version. False, *version untouched, when closed or on failure.
    bool Get_File_Version(FileVersionClass* version);
    // Closes, then creates the named file and opens it for writing, sharing
    // nothing, as rights 2 do, but only when no file by the name exists: a
    // taken name fails (ERROR_FILE_EXISTS) and that file is not touched.
    // Non-zero when the file is open afterwards; Rights is then 2.
    int Open_New();

    // Replaces the file target by the closed file replacement in one step
    // that survives a crash: afterwards target holds either its old bytes or
    // all of replacement's, and replacement's name is gone. False when the
    // replacement is missing or either file is in use; then both stay as
    // they were. (Should only the final flush to disk fail, the replacement
    // has taken place and the result is still false.) The last error tells
    // why. On POSIX the replacement first takes the old file's permission
    // bits, and a target reached through symbolic links is replaced where
    // the links lead, the links kept; a link into another file system fails
    // (ERROR_NOT_SAME_DEVICE), so write the replacement beside the link's
    // file there. On Windows the name given is replaced, as MoveFileEx does.
    static bool Replace_File(const char* replacement, const char* target);

    int Rights;
    int Window_Start;
    int Window_Length;
    HANDLE Handle;
    StringClass File_Name;
};
