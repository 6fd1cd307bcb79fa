// The fault points of the shipped file layer: no call ever fails on purpose.
// A test build links the fault switch's objects ahead of this library, and
// the linker then never takes this file (see posix/CMakeLists.txt).
#include "posix/fault_points.h"

bool Posix_Fault_Fails(PosixFaultCall, DWORD*) { return false; }

bool Posix_Fault_Shortens_Write(DWORD*) { return false; }

bool Posix_Fault_Shortens_Read(DWORD*) { return false; }

bool Posix_Fault_Fails_Late_Move(DWORD*) { return false; }

bool Posix_Fault_Sync_Fails(bool) { return false; }

void Posix_Fault_After_Write() {}

void Posix_Fault_Before_Change(const char*, bool) {}

void Posix_Fault_Opened(HANDLE, const char*, int, bool) {}

void Posix_Fault_Flushed(HANDLE) {}

void Posix_Fault_Moved(const char*, const char*) {}

void Posix_Fault_Folder_Flushed(const char*) {}

void Posix_Fault_Closed(HANDLE) {}
