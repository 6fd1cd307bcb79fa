// How an account's balance text reads as a number. One place for every
// conversion, so that the transactions, the clean-up before a save and any
// other reader agree on texts that are not plain whole numbers.
#pragma once

// The balance text read with strtof. Text that is not a number reads as 0,
// and so does "nan" (a balance that is not a number holds nothing); huge
// values read as plus or minus infinity. Null reads as 0.
float Balance_Value(const char* text);

// True when the balance, truncated toward zero to a 32-bit integer, is 0:
// values strictly between -1 and 1 and texts that are not numbers. Values
// whose truncation does not fit 32 bits (infinity included) count as non-zero.
bool Balance_Is_Zero(const char* text);
