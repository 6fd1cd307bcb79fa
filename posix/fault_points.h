// Where the POSIX Windows file functions ask the fault switch whether this
// call is the one meant to fail.
#pragma once

#include "posix/fault_switch.h"

// Counts a call of that function. True when it is the armed one: *error is
// then the code it must fail with, and the switch is spent.
bool Posix_Fault_Fails(PosixFaultCall call, DWORD* error);

// Counts a WriteFile. True when it is the one armed to come up short: *bytes
// is then the most it may write, and the switch is spent.
bool Posix_Fault_Shortens_Write(DWORD* bytes);
