// Failures on demand in the POSIX Windows file functions, for tests of code
// that must survive a failing disk (a save that is cut short, a read that
// breaks off, a rename that does not happen). Every switch is process-wide
// and counts calls from any thread. Not available on Windows, where the real
// functions run.
//
// A sweep first counts the calls of a clean run (Posix_Fault_Reset, run,
// Posix_Fault_Calls), then arms the kth call for k = 1 .. that count.
//
// Only test programs and the test build of the plug-in module link the
// switch (target bank_fault_switch); the shipped module has no fault points
// that can fire. The calls below stay visible in a module built with hidden
// symbols, so a test reaches the module's own copy of the layer with dlsym.
// A new kind of fault is a new call here and a new point in fault_points.h,
// with its never-firing twin in no_faults.cpp.
#pragma once

#include "posix/windows_file.h"

#define POSIX_FAULT_API __attribute__((visibility("default")))

enum PosixFaultCall {
    FAULT_CREATE_FILE,
    FAULT_WRITE_FILE,
    FAULT_FLUSH_FILE_BUFFERS,
    FAULT_MOVE_FILE,
    FAULT_READ_FILE,
    FAULT_CLOSE_HANDLE,
    FAULT_SET_END_OF_FILE,
    FAULT_CALL_COUNT
};

// The nth call from now (1: the next) of that function fails with that error
// code; later calls work again. A failing call does nothing, except
// CloseHandle, which closes the handle all the same (the handle is invalid
// afterwards either way) and then reports the error, as a late write error
// would. Arming a function again replaces its earlier switch; nth below 1
// disarms it.
POSIX_FAULT_API void Posix_Fault_Arm(PosixFaultCall call, int nth, DWORD error);

// The nth WriteFile from now writes only the first `bytes` bytes (all of
// them when fewer were asked for) and reports that count as success. nth
// below 1 disarms it.
POSIX_FAULT_API void Posix_Fault_Short_Write(int nth, DWORD bytes);

// The nth ReadFile from now reads at most `bytes` bytes and reports success;
// with 0 it reads nothing, as at the end of the file. nth below 1 disarms it.
POSIX_FAULT_API void Posix_Fault_Short_Read(int nth, DWORD bytes);

// The nth MoveFileExA from now renames as asked and then fails with that
// error code, as it does when the flush of the folder after the rename
// fails. nth below 1 disarms it.
POSIX_FAULT_API void Posix_Fault_Late_Move(int nth, DWORD error);

// The nth call of that function from now ends the process with SIGKILL, as
// a crash would at that instant: before the call does anything, except for
// WriteFile, which first writes at most `bytes` of its bytes (all of them
// when fewer were asked for). nth below 1 disarms it. A process started with
// BANK_FAULT_KILL="CALL NTH BYTES" in its environment (CALL the number of a
// PosixFaultCall) has it armed from its first call, so a test can aim a kill
// at one call of a child server. Not reset by Posix_Fault_Reset.
POSIX_FAULT_API void Posix_Fault_Kill(PosixFaultCall call, int nth, DWORD bytes);

// The nth fsync from now of a file (folder false) or of a folder (true) runs
// and then reports EIO, as when the disk fails to write the cache back; the
// power-loss model then hears of no flush. nth below 1 disarms it.
POSIX_FAULT_API void Posix_Fault_Fail_Sync(bool folder, int nth);

// Power loss, as a disk cache would have it. While the mode is on, the layer
// remembers, for every file opened for writing, the bytes a power loss
// would leave: those of its last FlushFileBuffers (or, for a file that was
// there before, the bytes it had when first opened; a file created since and
// never flushed would be gone). A rename stays undone at a power loss until
// its folder is flushed (MoveFileExA with MOVEFILE_WRITE_THROUGH). A file's
// first flush makes its creation last, as NTFS's flush of it does; a delete
// lasts at once. Turning the mode on or off forgets what it remembered.
POSIX_FAULT_API void Posix_Fault_Power_Mode(bool on);
// From the nth counted call from now on (of any kind above), every call
// fails with ERROR_IO_DEVICE and changes nothing: the machine is off. nth
// below 1 switches the power back on. Posix_Fault_Reset switches it on too.
POSIX_FAULT_API void Posix_Fault_Power_Cut(int nth);
// Puts every remembered file and rename back as a power loss leaves them,
// then forgets them (the mode stays as it was). Call it with the files'
// handles closed.
POSIX_FAULT_API void Posix_Fault_Power_Loss();

// Calls of that function since the last Posix_Fault_Reset, failed or not.
POSIX_FAULT_API int Posix_Fault_Calls(PosixFaultCall call);

// Faults that took effect since the last Posix_Fault_Reset: armed calls that
// failed (late moves included), and short writes and reads that gave fewer
// bytes than asked for.
POSIX_FAULT_API int Posix_Fault_Injected();

// Disarms every fault and sets every count back to 0.
POSIX_FAULT_API void Posix_Fault_Reset();

// Handles of this copy of the layer open now, for tests that check that a
// fault leaves none behind.
POSIX_FAULT_API int Posix_Fault_Open_Handles();
