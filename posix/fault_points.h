// Where the POSIX Windows file functions ask the fault switch whether this
// call is the one meant to fail.
#pragma once

#include "posix/fault_switch.h"

// Counts a call of that function. True when it is the armed one: *error is
// then the code it must fail with, and the switch is spent.
bool Posix_Fault_Fails(PosixFaultCall call, DWORD* error);

// For the WriteFile (or ReadFile) just counted by Posix_Fault_Fails, asking
// for size bytes: true when it is the one armed to come up short, and *size
// is then cut to the most it may move. The switch is spent either way.
bool Posix_Fault_Shortens_Write(DWORD* size);
bool Posix_Fault_Shortens_Read(DWORD* size);

// For the MoveFileExA just counted by Posix_Fault_Fails, once it has renamed:
// true when it is the one armed to fail late, with *error the code.
bool Posix_Fault_Fails_Late_Move(DWORD* error);

// For an fsync (of a folder when folder) that has just succeeded, in
// posix/durable_calls.cpp: true when it is the one armed to fail.
bool Posix_Fault_Sync_Fails(bool folder);

// At the end of a WriteFile that wrote: ends the process when it was the one
// armed to be killed.
void Posix_Fault_After_Write();

// What the power-loss mode watches: a file about to change (opened for
// writing, before a truncating open empties it; renamed, either name), a handle open on a file, a
// flushed handle, a rename done, a folder flushed, a closed handle.
void Posix_Fault_Before_Change(const char* name, bool writes);
void Posix_Fault_Opened(HANDLE handle, const char* name, int descriptor, bool writes);
void Posix_Fault_Flushed(HANDLE handle);
void Posix_Fault_Moved(const char* existing, const char* new_name);
void Posix_Fault_Folder_Flushed(const char* folder);
void Posix_Fault_Closed(HANDLE handle);
