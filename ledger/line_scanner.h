// Reads an open file's lines in large blocks and hands each one out as its
// bytes stand in the file: the text up to and including its line feed (or up
// to the end of the file, for a last line without one), NUL bytes and all.
// One read per block, and nothing copied: the caller looks at a line in
// place and copies what it keeps.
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

    // The next line's bytes, valid until the next call, with *length their
    // count (its line feed included); null at the end of the file, at a
    // failed read (which looks the same to it) and when a line is too long
    // to hold for lack of memory (Is_Short_Of_Memory then).
    const char* Next_Line(int* length);

    // The bytes the reads gave so far. Once Next_Line gave null, fewer than
    // the file's size means a read failed before the end.
    int Get_Bytes_Read() const { return Bytes_Read; }
    // A line could not be held whole: the scan stopped before it.
    bool Is_Short_Of_Memory() const { return Short_Of_Memory; }
    // The mark (size and checksum) of the bytes the reads gave so far.
    const JournalMarkClass& Get_Mark() const { return Mark; }

private:
    bool Fill();

    StreamFileClass& File;
    char* Buffer;
    int Capacity;
    int Start;    // where the next line begins
    int End;      // bytes held
    int Scanned;  // bytes from Start known to hold no line feed
    int Bytes_Read;
    bool At_End;
    bool Short_Of_Memory;
    JournalMarkClass Mark;
};
