// The file beneath a journal, as the journal writer needs it: one open file,
// written at its position. JournalDiskFileClass is the one on disk; tests
// pass one in memory that fails on demand.
#pragma once

#include "host/memory.h"

class JournalDiskClass : public HostObjectClass {
public:
    virtual ~JournalDiskClass() {}

    // Opens the journal file for writing, creating it when missing; others
    // may read it meanwhile, nobody else may write it. The position is
    // unspecified until Truncate. True when open afterwards (an open disk
    // stays open).
    virtual bool Open() = 0;
    virtual bool Is_Open() const = 0;
    // Closes the file if open.
    virtual void Close() = 0;

    // Writes size bytes at the position with one call and returns the count
    // written (short on failure), advancing the position by it.
    virtual int Write(const void* buffer, int size) = 0;
    // Writes everything written so far through to the disk. False on failure.
    virtual bool Flush() = 0;
    // Makes the file end at size bytes (cutting off what lies behind, or
    // growing it with zero bytes) and moves the position there. False on
    // failure: then the size is unknown, the position too.
    virtual bool Truncate(int size) = 0;
    // Moves the position to offset from the start. False on failure.
    virtual bool Seek(int offset) = 0;

    // The system's error code of the last operation that failed (0: none),
    // for the caller's console line.
    virtual unsigned int Get_Last_Error() const = 0;
};
