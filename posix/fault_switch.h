// Failures on demand in the POSIX Windows file functions, for tests of code
// that must survive a failing disk (a save that is cut short, a rename that
// does not happen). Every switch is process-wide and counts calls from any
// thread. Not available on Windows, where the real functions run.
#pragma once

#include "posix/windows_file.h"

enum PosixFaultCall {
    FAULT_CREATE_FILE,
    FAULT_WRITE_FILE,
    FAULT_FLUSH_FILE_BUFFERS,
    FAULT_MOVE_FILE,
    FAULT_CALL_COUNT
};

// The nth call from now (1: the next) of that function fails with that error
// code and does nothing; later calls work again. Arming a function again
// replaces its earlier switch; nth below 1 disarms it.
void Posix_Fault_Arm(PosixFaultCall call, int nth, DWORD error);

// The nth WriteFile from now writes only the first `bytes` bytes (all of
// them when fewer were asked for) and reports that count as success. nth
// below 1 disarms it.
void Posix_Fault_Short_Write(int nth, DWORD bytes);

// Disarms every fault.
void Posix_Fault_Reset();
