// What one line of the data file holds, as a load judges it. A line that is
// not blank and does not give a whole account is not loaded (the ledger file
// keeps it aside instead), so that no save writes over what a load could not
// take in.
#pragma once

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
