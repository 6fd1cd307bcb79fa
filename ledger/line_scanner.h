// Reads an open file's lines in large blocks and hands each one out as
// LedgerFileClass::Read_Line would read it there: the text up to the line
// feed (or the end of the file), each 63-byte piece of it cut at its first
// NUL byte, trimmed with strtrim. Where Read_Line makes a read and a seek per
// line, this makes one read per block, and copies nothing.
#pragma once

#include "journal/journal_mark.h"

class StreamFileClass;

class LineScannerClass {
public:
    // Reads from file's current position on; file is borrowed.
    explicit LineScannerClass(StreamFileClass& file);
    ~LineScannerClass();
    LineScannerClass(const LineScannerClass&) = delete;
    LineScannerClass& operator=(const LineScannerClass&) = delete;

    // False when no block could be had; then Next_Line gives nothing.
    bool Is_Ready() const { return Buffer != nullptr; }

    // The next line, terminated and writable in place until the next call;
    // null at the end of the file, and at a failed read, which looks the same
    // to it. A line too long to hold for lack of memory is cut to the part
    // held.
    char* Next_Line();

    // The bytes the reads gave so far. Once Next_Line gave null, fewer than
    // the file's size means a read failed before the end.
    int Get_Bytes_Read() const { return Bytes_Read; }
    // The mark (size and checksum) of the bytes the reads gave so far.
    const JournalMarkClass& Get_Mark() const { return Mark; }

private:
    bool Fill();

    StreamFileClass& File;
    char* Buffer;  // Capacity bytes plus one for a terminator
    int Capacity;
    int Start;    // where the next line begins
    int End;      // bytes held
    int Scanned;  // bytes from Start known to hold no line feed
    int Bytes_Read;
    bool At_End;
    bool Skipping;  // the rest of a cut line is being left out
    JournalMarkClass Mark;
};
