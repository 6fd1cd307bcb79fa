// The Windows file functions the file object calls, for POSIX systems: the
// same names, types, constants and signatures, with the behaviour Windows
// documents for them, so the same code builds against <windows.h>.
//
// Handles are small numbers from a table of open files, so a stale or
// made-up handle fails with ERROR_INVALID_HANDLE instead of reaching some
// other descriptor. Sharing modes hold between every open of a file, in this
// process and in others using this layer (open-file-description locks).
// Positions and sizes beyond 32 bits need the high-part arguments, as there.
// Only failing calls set the last error, except where Windows documents a
// code for success (CreateFileA, SetFilePointer, GetFileSize).
#pragma once

#include <stdint.h>

#define WINAPI

typedef void* HANDLE;
typedef unsigned int DWORD;  // 32 bits, as on Windows (long is 64 bits here)
typedef int BOOL;
typedef int LONG;
typedef unsigned short WORD;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef WORD* LPWORD;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Asynchronous I/O is not offered; the pointer must be null.
typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;
// Security descriptors are not offered; the pointer is ignored.
typedef struct _SECURITY_ATTRIBUTES SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// 100-nanosecond intervals since 1601-01-01 00:00 UTC.
typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *LPFILETIME;

typedef struct _BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;

// The longest name the A functions take is MAX_PATH characters (Windows
// converts it into a buffer of that many wide characters and a terminator);
// a longer one fails with ERROR_FILENAME_EXCED_RANGE before anything else is
// looked at, as it does there.
#define MAX_PATH 260

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

// Desired access.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u

// Share modes.
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

// Creation dispositions.
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

// Attributes and flags.
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u

// Move methods.
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

// MoveFileExA flags.
#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

// Last-error codes this layer reports.
#define NO_ERROR 0u
#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_NOT_SAME_DEVICE 17u
#define ERROR_WRITE_PROTECT 19u
#define ERROR_GEN_FAILURE 31u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_HANDLE_EOF 38u
#define ERROR_NOT_SUPPORTED 50u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_DISK_FULL 112u
#define ERROR_INVALID_NAME 123u
#define ERROR_NEGATIVE_SEEK 131u
#define ERROR_DIR_NOT_EMPTY 145u
#define ERROR_BUSY 170u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_FILE_TOO_LARGE 223u
#define ERROR_IO_DEVICE 1117u
#define ERROR_CANT_RESOLVE_FILENAME 1921u

// The calling thread's last error code, as set by the last failing call.
DWORD WINAPI GetLastError(void);
// Sets the calling thread's last error code.
void WINAPI SetLastError(DWORD code);

// Opens or creates the file name with the access (GENERIC_READ and/or
// GENERIC_WRITE, or 0 for attributes only), share mode and disposition, and
// returns its handle. A file opened by anyone without sharing what this open
// asks for, or opened with access this share mode does not admit, fails with
// ERROR_SHARING_VIOLATION and is left untouched (CREATE_ALWAYS does not
// truncate it). Directories fail with ERROR_ACCESS_DENIED. On success the
// last error is ERROR_ALREADY_EXISTS when OPEN_ALWAYS or CREATE_ALWAYS found
// the file, otherwise 0. On failure returns INVALID_HANDLE_VALUE.
HANDLE WINAPI CreateFileA(LPCSTR name, DWORD desired_access, DWORD share_mode,
                          LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                          HANDLE template_file);

// Reads up to size bytes at the file position into buffer and advances the
// position; *read is the count, 0 at end of file (still TRUE). Fails with
// ERROR_ACCESS_DENIED on a handle without GENERIC_READ.
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped);

// Writes size bytes from buffer at the file position and advances it; *written
// is the count. A full disk fails with ERROR_DISK_FULL after writing what fit.
// Fails with ERROR_ACCESS_DENIED on a handle without GENERIC_WRITE.
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written,
                      LPOVERLAPPED overlapped);

// Moves the file position by distance from the start, the current position
// or the end (FILE_BEGIN, FILE_CURRENT, FILE_END) and returns the new
// position's low 32 bits (the high ones in *distance_high when given). With
// distance_high null, distance is a signed 32-bit value and a result beyond
// 32 bits fails with ERROR_INVALID_PARAMETER. A negative result fails with
// ERROR_NEGATIVE_SEEK. On failure returns INVALID_SET_FILE_POINTER and the
// position stays; a successful result equal to it sets the last error to 0.
DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distance_high, DWORD method);

// Returns the low 32 bits of the file's size (the high ones in *size_high
// when given), or INVALID_FILE_SIZE on failure; a successful result equal to
// it sets the last error to 0.
DWORD WINAPI GetFileSize(HANDLE file, LPDWORD size_high);

// Closes the handle; the handle is invalid afterwards either way.
BOOL WINAPI CloseHandle(HANDLE object);

// Writes the file's data and metadata through to the disk. Fails with
// ERROR_ACCESS_DENIED on a handle without GENERIC_WRITE.
BOOL WINAPI FlushFileBuffers(HANDLE file);

// Not a Windows function: FlushFileBuffers without the folder flush that a
// new file's first flush also makes, for a file that MoveFileExA with
// MOVEFILE_WRITE_THROUGH puts in place next, whose folder flush makes the new
// name last. A later FlushFileBuffers of the handle still flushes the folder.
BOOL Posix_Flush_File_Data(HANDLE file);

// Removes the file name. Fails with ERROR_SHARING_VIOLATION while the file is
// open without FILE_SHARE_DELETE, ERROR_ACCESS_DENIED on a directory.
BOOL WINAPI DeleteFileA(LPCSTR name);

// Renames existing to new_name. With MOVEFILE_REPLACE_EXISTING an existing
// file new_name is replaced in one step, otherwise the call fails with
// ERROR_ALREADY_EXISTS. With MOVEFILE_WRITE_THROUGH the call returns only
// once the rename is on the disk (the directories are flushed); if that flush
// fails the rename has happened and the call still fails. A file open without
// FILE_SHARE_DELETE fails the call before anything changes (source:
// ERROR_SHARING_VIOLATION, target: ERROR_ACCESS_DENIED).
BOOL WINAPI MoveFileExA(LPCSTR existing, LPCSTR new_name, DWORD flags);

// Returns the attributes of the file or directory name (FILE_ATTRIBUTE_ARCHIVE
// for a plain file, with FILE_ATTRIBUTE_READONLY when it is not writable), or
// INVALID_FILE_ATTRIBUTES on failure.
DWORD WINAPI GetFileAttributesA(LPCSTR name);

// Fills *info for the open file. FALSE on failure, *info unspecified.
BOOL WINAPI GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info);

// Sets the times that are given and not zero (POSIX keeps no creation time,
// so that one is ignored). Fails with ERROR_ACCESS_DENIED on a handle
// without GENERIC_WRITE.
BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* last_access,
                        const FILETIME* last_write);

// Converts a file time to an MS-DOS date and time with no time zone change,
// seconds rounded down to even. Times before 1980-01-01 or after 2107-12-31
// fail with ERROR_INVALID_PARAMETER and leave the outputs alone.
BOOL WINAPI FileTimeToDosDateTime(const FILETIME* file_time, LPWORD dos_date, LPWORD dos_time);

// Converts an MS-DOS date and time to a file time with no time zone change.
// A date or time naming no real moment (month 13, 30 February, hour 24,
// second 60) fails with ERROR_INVALID_PARAMETER and leaves *file_time alone.
BOOL WINAPI DosDateTimeToFileTime(WORD dos_date, WORD dos_time, LPFILETIME file_time);

// Makes the file end at its position: bytes behind it are cut off, or the
// file grows with zero bytes to reach it. The position stays. Fails with
// ERROR_ACCESS_DENIED on a handle without GENERIC_WRITE.
BOOL WINAPI SetEndOfFile(HANDLE file);
