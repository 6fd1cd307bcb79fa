// Names and paths as console lines may show them: a file name can hold any
// byte but the terminator, and a raw line feed or escape sequence in one
// would break or forge the operator's console.
#pragma once

#include "host/string_class.h"

// Appends text (length bytes, or up to its terminator when length is -1) to
// line with each control byte (0x00-0x1F, 0x7F) shown as \xNN, two
// upper-case hex digits: a tab is \x09, a line feed \x0A. Every other byte,
// those from 0x80 up among them, is copied as it is, backslashes too, so
// Windows paths ("C:\Games\new\data\", "\\server\share") read as they are;
// only a backslash followed by an x, which would read as an escape, is
// shown as \x5C. So every escaped text reads back to exactly one original:
// \x and two hex digits is that byte, any other backslash is itself.
void Append_Escaped(StringClass* line, const char* text, int length = -1);
