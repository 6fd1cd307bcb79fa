// Outside text (names, keys, paths, reasons) as bank-admin shows or logs it:
// control bytes escaped, so a name can neither break a line or a tab-separated
// field nor send escape sequences to the operator's terminal.
#pragma once

#include <stdint.h>

#include <string>

namespace admin {

// The bytes with every control byte (0x00-0x1F, 0x7F) shown as \xNN, as the
// bank's console lines show them; every escaped text reads back to one original.
std::string Escaped(const char* text, size_t length);
std::string Escaped(const std::string& text);

// Whole credits as decimal text.
std::string Credits_Text(int64_t value);

// Reads an operator's amount or balance: an optional sign (when
// allow_negative) and decimal digits, nothing else, within
// -(2^63 - 1)..2^63 - 1. False for anything else ("1,000", "12.5", "", " 5").
bool Parse_Credits(const std::string& text, bool allow_negative, int64_t* value);

}  // namespace admin
