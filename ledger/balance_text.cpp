#include "ledger/balance_text.h"

#include <stdlib.h>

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
