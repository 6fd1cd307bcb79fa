// Names and paths as console lines may show them: a file name can hold any
// byte but the terminator, and a raw line feed or escape sequence in one
// would break or forge the operator's console.
#pragma once

#include "host/string_class.h"

// Appends text (length bytes, or up to its terminator when length is -1) to
// line with each control byte shown as an escape: tab, line feed and
// carriage return as \t, \n and \r, the others (0x00-0x1F, 0x7F) as \xNN
// with two upper-case hex digits. Other bytes, those from 0x80 up among
// them, are copied as they are. A backslash is doubled only where what
// follows it would otherwise read as an escape: before another backslash,
// before t, n, r or x, and before a byte that is itself escaped. So Windows
// paths ("C:\Games\data\") read as they are, and every escaped text reads
// back to exactly one original.
void Append_Escaped(StringClass* line, const char* text, int length = -1);
