// Whole credits as 64-bit integers, and where they meet the host's float
// credits: truncation, the limit's clamp, comparisons, the exact move and the
// decimal text every message and balance shows.
#pragma once

#include <stdint.h>

// The largest balance, limit or amount the bank holds: 2^63 - 1.
const int64_t MOST_CREDITS = INT64_MAX;

// Room for the decimal text of any int64_t and its terminator.
const int CREDITS_TEXT_SIZE = 24;

// value truncated toward zero, clamped to 0..MOST_CREDITS; NaN gives 0.
int64_t Whole_Credits(float value);

// The deposit limit the rules apply: the setting truncated toward zero and
// clamped to 0..MOST_CREDITS (NaN: 0).
int64_t Limit_Credits(float limit);

// True when the float amount is at most whole, compared exactly (no
// rounding of either side). NaN is never at most anything.
bool Is_At_Most(float amount, int64_t whole);

// The largest x in 0..most for which credits + x (to_player) or credits - x
// (from the player) is exactly a float, so that the player's new total holds
// exactly what moved. 0 when credits is not finite or most is not positive.
int64_t Exact_Move(float credits, int64_t most, bool to_player);

// credits + move, exactly when that is a float (as for every move that
// Exact_Move chose); credits itself when they are not finite.
float Moved_Credits(float credits, int64_t move);

// Writes value in decimal ("-" for negatives, no other sign, no leading
// zeros) into text, which holds CREDITS_TEXT_SIZE bytes; returns the length.
int Format_Credits(int64_t value, char* text);
