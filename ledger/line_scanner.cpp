/*
 * Splits a file into lines inside one block of memory. Next_Line searches the bytes held for a
 * line feed and calls Fill for more until it finds one or the reads end. Fill moves the unread
 * tail to the front, doubles the block when that tail fills it, then reads into the room left.
 */
#include "ledger/line_scanner.h"

#include <string.h>

#include "file/stream_file.h"
#include "host/memory.h"

namespace {

const int BLOCK = 64 * 1024;

}  // namespace

LineScannerClass::LineScannerClass(StreamFileClass& file)
    : File(file),
      Buffer(static_cast<char*>(Mem_Alloc(BLOCK))),
      Capacity(BLOCK),
      Start(0),
      End(0),
      Scanned(0),
      Bytes_Read(0),
      At_End(false),
      Short_Of_Memory(false) {
    Mark.Begin_File();
}

LineScannerClass::~LineScannerClass() { Mem_Free(Buffer); }

bool LineScannerClass::Fill() {
    // Scanned counts from Start, so it still holds after the move.
    if (Start > 0) {
        memmove(Buffer, Buffer + Start, End - Start);
        End -= Start;
        Start = 0;
    }
    if (End == Capacity) {
        // A line longer than the block: the block grows to hold it whole.
        char* grown = Capacity > 0x3FFFFFFF ? nullptr : static_cast<char*>(Mem_Alloc(Capacity * 2));
        if (grown == nullptr) {
            Short_Of_Memory = true;
            return false;
        }
        memcpy(grown, Buffer, End);
        Mem_Free(Buffer);
        Buffer = grown;
        Capacity *= 2;
    }
    const int got = File.Read(Buffer + End, Capacity - End);
    if (got <= 0) {
        At_End = true;
    } else {
        const int kept = got > Capacity - End ? Capacity - End : got;
        // Bytes are marked as they are read, so the mark can run ahead of the lines handed out.
        Mark.Add(Buffer + End, kept);
        End += kept;
        Bytes_Read += kept;
    }
    return true;
}

const char* LineScannerClass::Next_Line(int* length) {
    if (Buffer == nullptr || Short_Of_Memory) return nullptr;
    for (;;) {
        const char* line = Buffer + Start;
        const char* feed =
            static_cast<const char*>(memchr(line + Scanned, '\n', End - Start - Scanned));
        if (feed != nullptr) {
            *length = static_cast<int>(feed - line) + 1;
        } else if (At_End) {
            if (Start == End) return nullptr;
            *length = End - Start;
        } else {
            // The next search skips these bytes: after 65536 without a line feed, it begins at the
            // first byte newly read.
            Scanned = End - Start;
            if (Fill()) continue;
            return nullptr;
        }
        Start += *length;
        Scanned = 0;
        return Buffer + Start - *length;
    }
}
