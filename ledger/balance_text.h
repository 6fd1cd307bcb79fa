// How an account's balance text reads as a number. One place for every
// conversion, so that the transactions, the clean-up before a save and any
// other reader agree on texts that are not plain whole numbers.
#pragma once

#include <stdint.h>

// Reads a balance text as whole credits, by one rule: a plain whole number
// (an optional sign and digits, nothing else) is read exactly; any other
// text goes through strtof and is truncated toward zero (text that is not a
// number reads as 0). Null reads as 0. False, *value untouched, when the
// text is not a balance: outside -(2^63 - 1)..2^63 - 1, infinite or NaN.
// *written (when given) tells whether the text is exactly what
// Format_Credits writes for the value, so that nothing is lost by keeping the
// number alone.
bool Read_Balance(const char* text, int64_t* value, bool* written = nullptr);

// The balance text read with strtof. Text that is not a number reads as 0,
// and so does "nan" (a balance that is not a number holds nothing); huge
// values read as plus or minus infinity. Null reads as 0.
float Balance_Value(const char* text);

// True when the balance, truncated toward zero to a 32-bit integer, is 0:
// values strictly between -1 and 1 and texts that are not numbers. Values
// whose truncation does not fit 32 bits (infinity included) count as non-zero.
bool Balance_Is_Zero(const char* text);
