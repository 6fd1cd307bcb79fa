// The lines of the data file that a load could not take in, kept byte for
// byte. They go to the rejected-lines file beside the data file
// ("mirt_bank.rejected") only once the load is known to be whole, and are
// flushed there before the load's accounts replace those in memory, so the
// save that follows (which writes no such line) never costs one of them.
#pragma once

#include "file/file_error_text.h"
#include "host/memory.h"
#include "ledger/byte_buffer.h"
#include "ledger/ledger_disk.h"

class RejectedLinesClass : public HostObjectClass {
public:
    RejectedLinesClass();

    // Keeps the line's bytes as they are, its line end included; a last line
    // without a line feed gets "\r\n", so that the next line appended to the
    // file starts a line of its own. number is its line number in the data
    // file. False, nothing kept, when no memory can be had.
    bool Add(const char* bytes, int length, int number);

    int Get_Count() const { return Count; }
    int Get_First_Line() const { return First_Line; }

    // Appends every kept line to the file at path (created when missing),
    // through disk, and flushes it to the disk. False on any failure, with
    // *failure naming the file, the step and the code; the lines may then
    // be in the file in part.
    bool Append_To(LedgerDiskClass& disk, const char* path, FileFailureClass* failure) const;

private:
    // Opens, appends, flushes; the caller closes.
    bool Write_All(LedgerDiskClass& disk, StreamFileClass& file, const char* path,
                   FileFailureClass* failure) const;

    ByteBufferClass Bytes;
    int Count;
    int First_Line;
};
