// The text of one line being read: a terminated text in a buffer that starts
// inside the object and grows in host memory, kept from line to line so that
// reading a file of short lines allocates nothing per line.
#pragma once

class LineBufferClass {
public:
    LineBufferClass();
    ~LineBufferClass();
    LineBufferClass(const LineBufferClass&) = delete;
    LineBufferClass& operator=(const LineBufferClass&) = delete;

    // Empties the text, keeping the storage.
    void Clear();
    // Appends count bytes, stopping early at a terminator, as
    // StringClass::Append does. When the buffer cannot grow the bytes are
    // dropped and the text stays as it was.
    void Append(const char* bytes, int count);
    // The text, writable in place; never null.
    char* Text() { return Buffer; }

private:
    enum { INSIDE = 256 };
    char Inside[INSIDE];
    char* Buffer;
    int Length;
    int Capacity;
};
