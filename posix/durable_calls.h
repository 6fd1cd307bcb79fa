// The one place where the POSIX file layer makes bytes and names last on the
// disk, and the only place that tells the power-loss model they do: the model
// hears of a flush only after the system call that makes it has succeeded, so
// it cannot believe in a flush that did not happen. Every fsync of the layer
// is here; tests/system/durability_trace_test.cpp checks at the system calls that
// the shipped server makes them, and in what order.
#pragma once

#include "posix/windows_file.h"

// Flushes the open file's bytes. When folder is an open descriptor of the
// folder the file was created in, flushes that folder too, so the file's name
// lasts as its bytes do (what NTFS's flush of a new file gives). Then tells
// the model the file lasts as it is. False, with errno set, when either flush
// fails; the model then hears nothing.
bool Durable_Flush_File(HANDLE handle, int descriptor, int folder);

// Flushes the folder at that path, so that renames into it last; then tells
// the model. False, with errno set, when it cannot be opened or flushed. A
// file system that cannot flush a folder counts as flushed: its renames are
// as durable as they get there.
bool Durable_Flush_Folder(const char* folder);
