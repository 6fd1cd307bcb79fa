// How an account's balance text reads as a number. One place for every
// conversion, so that the transactions, the clean-up before a save and any
// other reader agree on texts that are not plain whole numbers.
#pragma once

#include <stdint.h>

// Reads a balance text as whole credits, by one rule: the number at the
// text's start (white space before it skipped, as strtof takes it: a sign,
// decimal digits with a fraction and an exponent, or a hexadecimal number
// "0x..." with a fraction and a binary exponent "p...") is read as its exact
// value and truncated toward zero; text that is no number reads as 0, and so
// does null. A plain whole number (a sign and digits, nothing else) takes a
// fast path. False, *value untouched, when the text is not a balance: its
// value lies outside -(2^63 - 1)..2^63 - 1, or it is infinite or NaN.
// *written (when given) tells whether the text is exactly what
// Format_Credits writes for the value, so that nothing is lost by keeping the
// number alone.
bool Read_Balance(const char* text, int64_t* value, bool* written = nullptr);

// Where the number Read_Balance reads at the text's start ends: the text
// itself when it holds none (null: null). "inf", "infinity" and "nan" (with
// a sign, and "nan(...)") count as numbers here, as strtof takes them.
const char* Balance_Number_End(const char* text);

// True when the text is a sign (optional) and decimal digits, nothing else:
// what Read_Balance reads on its fast path.
inline bool Is_Plain_Balance(const char* text) {
    const char* digit = (*text == '-' || *text == '+') ? text + 1 : text;
    const char* end = digit;
    while (*end >= '0' && *end <= '9') ++end;
    return end != digit && *end == '\0';
}

// The balance as builds before the exact reading took it: plain whole
// numbers exactly, any other text through strtof (a 32-bit float) truncated
// toward zero. False when that reading gave no balance (beyond 2^63 in size,
// infinite, NaN). Kept so that a load can tell where the two differ.
bool Read_Balance_As_Float(const char* text, int64_t* value);

// The balance text read with strtof. Text that is not a number reads as 0,
// and so does "nan" (a balance that is not a number holds nothing); huge
// values read as plus or minus infinity. Null reads as 0.
float Balance_Value(const char* text);

// True when the balance, read as Read_Balance reads it, is 0: values
// strictly between -1 and 1, texts that are not numbers, and NaN. Values
// beyond the balance range (infinity included) count as non-zero.
bool Balance_Is_Zero(const char* text);
