#include "ledger/balance_text.h"

#include <math.h>
#include <stdlib.h>

#include "ledger/whole_credits.h"

namespace {

// 2^63 as a float, exactly.
const float TWO_TO_63 = 9223372036854775808.0f;

}  // namespace

bool Read_Balance(const char* text, int64_t* value, bool* written) {
    if (text == nullptr) {
        *value = 0;
        if (written != nullptr) *written = false;
        return true;
    }
    const char* digit = (*text == '-' || *text == '+') ? text + 1 : text;
    const char* end = digit;
    while (*end >= '0' && *end <= '9') ++end;
    if (end != digit && *end == '\0') {
        // Plain: read exactly, as a magnitude that must stay within 2^63 - 1.
        uint64_t magnitude = 0;
        for (const char* c = digit; c != end; ++c) {
            const uint64_t next = static_cast<uint64_t>(*c - '0');
            if (magnitude > (static_cast<uint64_t>(MOST_CREDITS) - next) / 10) return false;
            magnitude = magnitude * 10 + next;
        }
        const bool negative = *text == '-';
        *value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
        if (written != nullptr) {
            // As Format_Credits writes it: no plus, no leading zero, no "-0".
            *written = *text != '+' && (*digit != '0' || end - digit == 1) &&
                       !(negative && magnitude == 0);
        }
        return true;
    }
    const float number = strtof(text, nullptr);
    if (number != number || number >= TWO_TO_63 || number <= -TWO_TO_63) return false;
    *value = static_cast<int64_t>(truncf(number));
    if (written != nullptr) *written = false;
    return true;
}

float Balance_Value(const char* text) {
    if (text == nullptr) return 0.0f;
    const float value = strtof(text, nullptr);
    // NaN compares unequal to itself.
    return value == value ? value : 0.0f;
}

bool Balance_Is_Zero(const char* text) {
    // Plain whole numbers, as the ledger writes them, are judged by their
    // digits: such a text truncates to 0 exactly when every digit is 0.
    if (text != nullptr) {
        const char* digit = *text == '-' ? text + 1 : text;
        bool all_zero = true;
        const char* c = digit;
        for (; *c >= '0' && *c <= '9'; ++c) {
            if (*c != '0') all_zero = false;
        }
        if (*c == '\0' && c != digit) return all_zero;
    }
    // Compared as floats rather than converted to an integer: the conversion
    // of a value outside the integer's range is undefined.
    const float value = Balance_Value(text);
    return value > -1.0f && value < 1.0f;
}
