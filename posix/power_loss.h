// The power cut of the fault switch's power-loss mode, for Posix_Fault_Fails:
// true (with *error) when the machine is off and no call may do anything.
// Called with the switch's count of all calls so far.
#pragma once

#include "posix/windows_file.h"

bool Posix_Power_Is_Cut(unsigned int all_calls, DWORD* error);
// Arms the cut at that call number (0: power on).
void Posix_Power_Cut_At(unsigned int call_number);
