#include "ledger/whole_credits.h"

#include <math.h>

namespace {

// 2^63 as a float, exactly: the first value past MOST_CREDITS.
const float TWO_TO_63 = 9223372036854775808.0f;

// Bits in a float's significand.
const int FLOAT_DIGITS = 24;

// An unsigned 128-bit magnitude, enough for any whole float (below 2^128)
// plus or minus any int64_t.
struct WideClass {
    uint64_t High;
    uint64_t Low;
};

WideClass Wide_Of(uint64_t value) { return WideClass{0, value}; }

bool Is_Less(const WideClass& a, const WideClass& b) {
    return a.High != b.High ? a.High < b.High : a.Low < b.Low;
}

WideClass Add(const WideClass& a, const WideClass& b) {
    WideClass sum{a.High + b.High, a.Low + b.Low};
    if (sum.Low < a.Low) ++sum.High;
    return sum;
}

// a - b for a >= b.
WideClass Subtract(const WideClass& a, const WideClass& b) {
    WideClass difference{a.High - b.High, a.Low - b.Low};
    if (a.Low < b.Low) --difference.High;
    return difference;
}

WideClass Shift_Left(uint64_t value, int shift) {
    if (shift == 0) return WideClass{0, value};
    if (shift >= 64) return WideClass{value << (shift - 64), 0};
    return WideClass{value >> (64 - shift), value << shift};
}

int Bit_Length(uint64_t value) {
    int length = 0;
    for (; value != 0; value >>= 1) ++length;
    return length;
}

int Bit_Length(const WideClass& value) {
    return value.High != 0 ? 64 + Bit_Length(value.High) : Bit_Length(value.Low);
}

// The low count bits of value (count below 128).
WideClass Low_Bits(const WideClass& value, int count) {
    if (count >= 64) {
        const uint64_t mask = count == 64 ? 0 : (~0ull >> (128 - count));
        return WideClass{value.High & mask, value.Low};
    }
    return WideClass{0, count == 0 ? 0 : value.Low & (~0ull >> (64 - count))};
}

// The whole, finite, non-negative float value as a 128-bit magnitude.
WideClass Wide_Of_Whole(float value) {
    int exponent = 0;
    const float fraction = frexpf(value, &exponent);  // value = fraction * 2^exponent
    const uint64_t significand = static_cast<uint64_t>(ldexpf(fraction, FLOAT_DIGITS));
    const int shift = exponent - FLOAT_DIGITS;
    if (shift < 0) return Wide_Of(significand >> -shift);  // exact: the value is whole
    return Shift_Left(significand, shift);
}

// Exact_Move for credits with a fraction: they are below 2^23 in size, and
// credits +- x keeps their fraction bits, so it is a float exactly while its
// size stays below 2^(24 - fraction bits).
int64_t Exact_Move_With_Fraction(float credits, int64_t most, bool to_player) {
    int fraction_bits = 0;
    for (double scaled = credits; scaled != floor(scaled); scaled *= 2.0) ++fraction_bits;
    const double bound = ldexp(1.0, FLOAT_DIGITS - fraction_bits);
    // Exact in a double: both sides are below 2^24 and hold at most 24
    // fraction bits that matter (past that the room is below 1 anyway).
    const double room = to_player ? bound - credits : bound + credits;
    if (room <= 0.0) return 0;
    const double largest = floor(room);
    if (largest >= static_cast<double>(most)) return most;
    return static_cast<int64_t>(largest);
}

}  // namespace

int64_t Whole_Credits(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= TWO_TO_63) return MOST_CREDITS;
    return static_cast<int64_t>(value);
}

int64_t Limit_Credits(float limit) { return Whole_Credits(limit); }

bool Is_At_Most(float amount, int64_t whole) {
    if (amount != amount) return false;
    if (amount >= TWO_TO_63) return false;
    if (amount < -TWO_TO_63) return true;
    const float truncated = truncf(amount);
    // truncated lies in -2^63..2^63 exclusive of 2^63, so it converts exactly.
    const int64_t part = static_cast<int64_t>(truncated);
    if (part != whole) return part < whole;
    // Same whole part: a positive fraction lies above it.
    return amount <= truncated;
}

namespace {

// credits (whole) plus a move of the given size and sign, exactly.
void Add_Move(float credits, uint64_t size, bool move_negative, bool* target_negative,
              WideClass* target) {
    const bool credits_negative = credits < 0.0f;
    const WideClass held = Wide_Of_Whole(credits_negative ? -credits : credits);
    const WideClass move = Wide_Of(size);
    if (credits_negative == move_negative) {
        *target = Add(held, move);
        *target_negative = credits_negative;
    } else if (Is_Less(held, move)) {
        *target = Subtract(move, held);
        *target_negative = move_negative;
    } else {
        *target = Subtract(held, move);
        *target_negative = credits_negative;
    }
}

}  // namespace

int64_t Exact_Move(float credits, int64_t most, bool to_player) {
    if (most <= 0 || !isfinite(credits)) return 0;
    if (truncf(credits) != credits) return Exact_Move_With_Fraction(credits, most, to_player);

    const bool move_negative = !to_player;
    bool target_negative = false;
    WideClass target;
    Add_Move(credits, static_cast<uint64_t>(most), move_negative, &target_negative, &target);
    const int length = Bit_Length(target);
    if (length <= FLOAT_DIGITS) return most;  // every whole number this small is a float
    // Floats of this size are multiples of 2^dropped; the target is moved to
    // the nearest one on the side of the credits, which is one itself.
    const int dropped = length - FLOAT_DIGITS;
    const WideClass remainder = Low_Bits(target, dropped);
    if (remainder.High == 0 && remainder.Low == 0) return most;
    // Toward the credits is toward zero when the target lies further from
    // zero on the move's side, that is when the move and the target agree.
    const bool toward_zero = move_negative == target_negative;
    const WideClass shortfall =
        toward_zero ? remainder : Subtract(Shift_Left(1, dropped), remainder);
    if (shortfall.High != 0 || shortfall.Low > static_cast<uint64_t>(most)) return 0;
    return most - static_cast<int64_t>(shortfall.Low);
}

float Moved_Credits(float credits, int64_t move) {
    if (move == 0 || !isfinite(credits)) return credits;
    if (truncf(credits) != credits) {
        // Then both are below 2^25 in size: exact in a double.
        return static_cast<float>(static_cast<double>(credits) + static_cast<double>(move));
    }
    const bool move_negative = move < 0;
    const uint64_t size =
        move_negative ? 0 - static_cast<uint64_t>(move) : static_cast<uint64_t>(move);
    bool target_negative = false;
    WideClass target;
    Add_Move(credits, size, move_negative, &target_negative, &target);
    // The top 24 bits, then scaled: exact when the sum is a float.
    const int length = Bit_Length(target);
    const int dropped = length > FLOAT_DIGITS ? length - FLOAT_DIGITS : 0;
    uint64_t top;
    if (dropped == 0) {
        top = target.Low;
    } else if (dropped >= 64) {
        top = target.High >> (dropped - 64);
    } else {
        top = (target.Low >> dropped) | (target.High << (64 - dropped));
    }
    const float size_of_sum = ldexpf(static_cast<float>(top), dropped);
    return target_negative ? -size_of_sum : size_of_sum;
}

int Format_Credits(int64_t value, char* text) {
    // Two digits a step from a table, straight into place from the end: most
    // balances take one or two steps.
    static const char PAIRS[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // Works on the magnitude as unsigned, so that INT64_MIN needs no care.
    uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    int digits = 1;
    for (uint64_t bound = 10; digits < 20 && magnitude >= bound; bound *= 10) ++digits;
    const int length = digits + (value < 0 ? 1 : 0);
    if (value < 0) text[0] = '-';
    text[length] = '\0';
    int at = length;
    while (magnitude >= 100) {
        const unsigned pair = static_cast<unsigned>(magnitude % 100) * 2;
        magnitude /= 100;
        text[--at] = PAIRS[pair + 1];
        text[--at] = PAIRS[pair];
    }
    if (magnitude >= 10) {
        const unsigned pair = static_cast<unsigned>(magnitude) * 2;
        text[--at] = PAIRS[pair + 1];
        text[--at] = PAIRS[pair];
    } else {
        text[--at] = static_cast<char>('0' + magnitude);
    }
    return length;
}
