// The table of open files behind the POSIX stand-in HANDLEs. A handle names a
// slot and the slot's generation, so a closed or made-up handle is refused
// rather than taken for whatever descriptor now sits there. Safe to use from
// several threads.
#pragma once

#include "posix/windows_file.h"

struct PosixOpenFile {
    int Descriptor;
    DWORD Access;  // GENERIC_READ and/or GENERIC_WRITE
    // The folder of a file this open created, until a flush has made its
    // name last; -1 otherwise. The table owns the descriptor.
    int Folder_Descriptor;
};

// Enters an open file and returns its new handle, or INVALID_HANDLE_VALUE
// when the table is full (both descriptors are then left to the caller).
HANDLE Handle_Table_Add(int descriptor, DWORD access, int folder_descriptor);

// The created file's name has lasted: closes and forgets the folder's
// descriptor of handle, when it is still folder_descriptor.
void Handle_Table_Creation_Lasts(HANDLE handle, int folder_descriptor);

// Copies the entry of handle into *file. False when handle names no open file.
bool Handle_Table_Find(HANDLE handle, PosixOpenFile* file);

// Removes handle and hands its descriptor back through *descriptor for the
// caller to close (the folder's, if any, is closed here). False (nothing
// changed) when handle names no open file.
bool Handle_Table_Remove(HANDLE handle, int* descriptor);

// How many handles are open now: entered and not yet removed.
int Handle_Table_Open_Count();
