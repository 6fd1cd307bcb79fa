#include "ledger/balance_text.h"

#include <stdlib.h>

float Balance_Value(const char* text) {
    if (text == nullptr) return 0.0f;
    const float value = strtof(text, nullptr);
    // NaN compares unequal to itself.
    return value == value ? value : 0.0f;
}

bool Balance_Is_Zero(const char* text) {
    // Compared as floats rather than converted to an integer: the conversion
    // of a value outside the integer's range is undefined.
    const float value = Balance_Value(text);
    return value > -1.0f && value < 1.0f;
}
