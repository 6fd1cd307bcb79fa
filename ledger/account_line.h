// What one line of the data file holds, as a load judges it. A line that is
// not blank and does not give a whole account is not loaded (the ledger file
// keeps it aside instead), so that no save writes over what a load could not
// take in.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum AccountLineKind {
    ACCOUNT_LINE_BLANK,    // nothing but white space: skipped
    ACCOUNT_LINE_ACCOUNT,  // a name, a key and a balance that loads (or none)
    ACCOUNT_LINE_REJECTED  // anything else
};

// Judges a line trimmed of surrounding white space (strtrim), splitting it in
// place with Next_Field into *name, *key and *balance (null when missing; a
// fourth field is left alone). Rejected: fewer than two fields (such as
// fields separated by blanks instead of tabs), and a balance that does not
// load (Balance_Text_Loads). A line holding a NUL byte is the caller's to
// reject: a terminated text cannot show it.
AccountLineKind Split_Account_Line(char* line, char** name, char** key, char** balance);

// True when a balance text loads: it is one number as Read_Balance reads
// it (white space around it allowed; decimal digits with a fraction, an
// exponent, a sign, or a hexadecimal number), and its value is a balance
// (within -(2^63 - 1)..2^63 - 1, not infinite, not NaN). So "150.6", "-20",
// "1e18", "0x10" and " 7 " load; "1,000", "12abc", "abc", "inf", "nan" and
// "1e30" do not.
bool Balance_Text_Loads(const char* text);

// The fields of a line in the form the ledger writes, in place in the line.
struct PlainAccountLineClass {
    const char* Name;
    size_t Name_Length;
    const char* Key;
    size_t Key_Length;
    int64_t Balance;
};

// Reads length bytes of a line (its line feed left off) without copying it,
// when it is exactly as a save writes it: "name TAB key TAB balance", then a
// carriage return or nothing, the name starting with no white space, one tab
// between fields, no NUL byte, and a balance of at most 18 digits as
// Format_Credits writes it. True, with *fields, when so: the line then gives
// the account Split_Account_Line gives for its trimmed copy, with the balance
// kept as a number. False for every other line, which the caller judges
// through Split_Account_Line as before.
bool Split_Plain_Account_Line(const char* line, size_t length, PlainAccountLineClass* fields);
