// Whether a data file is UTF-16 text, which the bank cannot read (a
// spreadsheet's "Unicode text" export, Notepad's "Unicode").
#pragma once

#include <string.h>

// bytes: the file's first bytes, at least its first line when it has one.
// True for a byte order mark (FF FE or FE FF) followed by UTF-16 text. The
// mark alone is no proof: "\xFE\xFF" are also two letters of the Western
// code page that may start the first account's name, and the bank must read
// back the file it wrote. UTF-16 text holds a NUL in its first line (a tab,
// a line end and every Western letter has one), which no line the bank
// writes ever does; a mark followed by a line feed alone counts as UTF-16.
inline bool Is_Utf16_Text(const char* bytes, int length) {
    if (length < 2) return false;
    const unsigned char first = static_cast<unsigned char>(bytes[0]);
    const unsigned char second = static_cast<unsigned char>(bytes[1]);
    if (!((first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF))) return false;
    const char* feed = static_cast<const char*>(memchr(bytes, '\n', static_cast<size_t>(length)));
    const int line = feed != nullptr ? static_cast<int>(feed - bytes) + 1 : length;
    if (line == 3 && bytes[2] == '\n') return true;
    return memchr(bytes, '\0', static_cast<size_t>(line)) != nullptr;
}
