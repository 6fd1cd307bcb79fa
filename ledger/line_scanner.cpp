#include "ledger/line_scanner.h"

#include <string.h>

#include "file/stream_file.h"
#include "host/console.h"
#include "host/memory.h"
#include "ledger/line_piece.h"

namespace {

const int BLOCK = 64 * 1024;

// Read_Line appends each piece of a line as text, so a NUL byte ends its
// piece: the bytes after it up to the piece's end are left out. Done in
// place; the text only shrinks. Returns the new length.
int Drop_After_Nul_In_Each_Piece(char* line, int length) {
    int kept = 0;
    for (int at = 0; at < length; at += LINE_PIECE) {
        const int piece = length - at < LINE_PIECE ? length - at : LINE_PIECE;
        const void* nul = memchr(line + at, '\0', piece);
        const int take =
            nul == nullptr ? piece : static_cast<int>(static_cast<const char*>(nul) - (line + at));
        memmove(line + kept, line + at, take);
        kept += take;
    }
    return kept;
}

}  // namespace

LineScannerClass::LineScannerClass(StreamFileClass& file)
    : File(file),
      Buffer(static_cast<char*>(Mem_Alloc(BLOCK + 1))),
      Capacity(BLOCK),
      Start(0),
      End(0),
      Scanned(0),
      Bytes_Read(0),
      At_End(false),
      Skipping(false) {
    Mark.Begin_File();
}

LineScannerClass::~LineScannerClass() { Mem_Free(Buffer); }

bool LineScannerClass::Fill() {
    if (Start > 0) {
        memmove(Buffer, Buffer + Start, End - Start);
        End -= Start;
        Start = 0;
    }
    if (End == Capacity) {
        // A line longer than the block: the block grows to hold it whole.
        if (Capacity > 0x3FFFFFFF) return false;
        char* grown = static_cast<char*>(Mem_Alloc(Capacity * 2 + 1));
        if (grown == nullptr) return false;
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
        // Before the bytes are cut into lines in place.
        Mark.Add(Buffer + End, kept);
        End += kept;
        Bytes_Read += kept;
    }
    return true;
}

char* LineScannerClass::Next_Line() {
    if (Buffer == nullptr) return nullptr;
    for (;;) {
        char* line = Buffer + Start;
        char* feed = static_cast<char*>(memchr(line + Scanned, '\n', End - Start - Scanned));
        if (Skipping) {
            // The rest of a line too long to hold: left out up to its end.
            Start = feed != nullptr ? static_cast<int>(feed - Buffer) + 1 : End;
            Scanned = 0;
            Skipping = feed == nullptr;
            if (Skipping && (At_End || !Fill())) return nullptr;
            continue;
        }
        int length;  // the line's bytes, its line feed included
        if (feed != nullptr) {
            length = static_cast<int>(feed - line) + 1;
        } else if (At_End) {
            if (Start == End) return nullptr;
            length = End - Start;
        } else {
            Scanned = End - Start;
            if (Fill()) continue;
            // No memory to hold the whole line: what is held stands for it.
            length = End - Start;
            Skipping = true;
        }
        Start += length;
        Scanned = 0;
        if (memchr(line, '\0', length) != nullptr) {
            line[Drop_After_Nul_In_Each_Piece(line, length)] = '\0';
        } else {
            // The line feed (or the spare byte after the held bytes) becomes
            // the terminator; strtrim would take the line feed off anyway.
            line[feed != nullptr ? length - 1 : length] = '\0';
        }
        strtrim(line);
        return line;
    }
}
