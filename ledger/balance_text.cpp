#include "ledger/balance_text.h"

#include <math.h>
#include <stdlib.h>

#include "ledger/whole_credits.h"

namespace {

// 2^63 as a float, exactly.
const float TWO_TO_63 = 9223372036854775808.0f;

// An exponent beyond this in size puts any number with a digit that is not
// 0 outside the balance range or below 1; counting stops there.
const int64_t EXPONENT_CAP = 1000000000;

// White space as strtof skips it: space, \t \n \v \f \r.
bool Is_Space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool Is_Decimal(char c) { return c >= '0' && c <= '9'; }

int Hex_Value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int Digit_Value(char c, int base) {
    if (base == 16) return Hex_Value(c);
    return Is_Decimal(c) ? c - '0' : -1;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of word at text, ignoring ASCII case; 0 when it is not there.
int Word_At(const char* text, const char* word) {
    int length = 0;
    for (; word[length] != '\0'; ++length) {
        if (Lower(text[length]) != word[length]) return 0;
    }
    return length;
}

// A magnitude of up to 96 bits, built digit by digit; Huge once it passed
// that (far beyond any balance).
class MagnitudeClass {
public:
    MagnitudeClass() : High(0), Low(0), Huge(false) {}

    void Push(int digit, int base) {
        if (Huge) return;
        const uint64_t b = static_cast<uint64_t>(base);
        const uint64_t low = (Low & 0xFFFFFFFFu) * b + static_cast<uint64_t>(digit);
        const uint64_t middle = (Low >> 32) * b + (low >> 32);
        Low = (middle << 32) | (low & 0xFFFFFFFFu);
        High = High * b + (middle >> 32);
        if (High >= (1ull << 32)) Huge = true;
    }
    // Multiplies by 2^bits.
    void Shift_Left(int64_t bits) {
        for (; bits > 0 && !Huge; --bits) Push(0, 2);
    }
    // Divides by 2^bits (below 64), truncating.
    void Shift_Right(int bits) {
        if (bits == 0 || Huge) return;
        Low = (Low >> bits) | (High << (64 - bits));
        High >>= bits;
    }
    bool Is_Zero() const { return !Huge && High == 0 && Low == 0; }
    // False when it lies beyond MOST_CREDITS.
    bool Get(uint64_t* value) const {
        if (Huge || High != 0 || Low > static_cast<uint64_t>(MOST_CREDITS)) return false;
        *value = Low;
        return true;
    }

private:
    uint64_t High;
    uint64_t Low;
    bool Huge;
};

enum NumberKind { NUMBER_NONE, NUMBER_FINITE, NUMBER_INFINITE, NUMBER_NAN };

// The number at the text's start, as strtof finds it: *end just past it
// (text when there is none); for a finite one its sign and its magnitude
// truncated toward zero.
NumberKind Scan_Number(const char* text, const char** end, bool* negative,
                       MagnitudeClass* magnitude) {
    *end = text;
    *negative = false;
    const char* at = text;
    while (Is_Space(*at)) ++at;
    if (*at == '-' || *at == '+') {
        *negative = *at == '-';
        ++at;
    }
    if (int length = Word_At(at, "infinity")) {
        *end = at + length;
        return NUMBER_INFINITE;
    }
    if (int length = Word_At(at, "inf")) {
        *end = at + length;
        return NUMBER_INFINITE;
    }
    if (int length = Word_At(at, "nan")) {
        at += length;
        // "nan(" letters, digits and underscores ")" as one piece.
        if (*at == '(') {
            const char* close = at + 1;
            while (Is_Decimal(*close) || (Lower(*close) >= 'a' && Lower(*close) <= 'z') ||
                   *close == '_') {
                ++close;
            }
            if (*close == ')') at = close + 1;
        }
        *end = at;
        return NUMBER_NAN;
    }
    int base = 10;
    if (at[0] == '0' && Lower(at[1]) == 'x' &&
        (Hex_Value(at[2]) >= 0 || (at[2] == '.' && Hex_Value(at[3]) >= 0))) {
        base = 16;
        at += 2;
    }
    // The digits, once for their places, then once for the value.
    const char* first = at;
    int64_t whole_digits = 0;
    int64_t fraction_digits = 0;
    while (Digit_Value(*at, base) >= 0) {
        ++at;
        ++whole_digits;
    }
    if (*at == '.') {
        const char* after_point = at + 1;
        while (Digit_Value(*after_point, base) >= 0) {
            ++after_point;
            ++fraction_digits;
        }
        if (whole_digits + fraction_digits > 0) at = after_point;
    }
    if (whole_digits + fraction_digits == 0) return NUMBER_NONE;
    const char* digits_end = at;
    // The exponent: of 10 for decimals ("e"), of 2 for hexadecimals ("p");
    // taken only when digits follow it.
    int64_t exponent = 0;
    const char mark = base == 16 ? 'p' : 'e';
    if (Lower(*at) == mark) {
        const char* e = at + 1;
        bool exponent_negative = false;
        if (*e == '-' || *e == '+') {
            exponent_negative = *e == '-';
            ++e;
        }
        if (Is_Decimal(*e)) {
            for (; Is_Decimal(*e); ++e) {
                if (exponent < EXPONENT_CAP) exponent = exponent * 10 + (*e - '0');
            }
            if (exponent_negative) exponent = -exponent;
            at = e;
        }
    }
    *end = at;

    // Digits that count toward the whole part: every digit shifted by the
    // exponent, the fraction's places taken off.
    const int64_t digit_bits = base == 16 ? 4 : 1;  // places per digit, in the exponent's unit
    const int64_t scale = exponent - fraction_digits * digit_bits;
    const int64_t total = whole_digits + fraction_digits;
    int64_t keep = total;       // digits read into the magnitude
    int right_shift = 0;        // bits dropped after them (hexadecimal)
    if (scale < 0) {
        const int64_t dropped = -scale;
        keep = total - dropped / digit_bits;
        right_shift = static_cast<int>(dropped % digit_bits);
    }
    int64_t taken = 0;
    for (const char* c = first; c != digits_end && taken < keep; ++c) {
        if (*c == '.') continue;
        magnitude->Push(Digit_Value(*c, base), base);
        ++taken;
    }
    if (scale > 0 && !magnitude->Is_Zero()) {
        if (base == 16) {
            magnitude->Shift_Left(scale);
        } else {
            // Each place multiplies by 10: a few take it beyond every balance.
            uint64_t size = 0;
            for (int64_t i = 0; i < scale && magnitude->Get(&size); ++i) magnitude->Push(0, 10);
        }
    }
    magnitude->Shift_Right(right_shift);
    return NUMBER_FINITE;
}

bool Read_Plain(const char* text, int64_t* value, bool* written) {
    const char* digit = (*text == '-' || *text == '+') ? text + 1 : text;
    const char* end = digit;
    while (Is_Decimal(*end)) ++end;
    // Read exactly, as a magnitude that must stay within 2^63 - 1.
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

}  // namespace

bool Read_Balance(const char* text, int64_t* value, bool* written) {
    if (text == nullptr) {
        *value = 0;
        if (written != nullptr) *written = false;
        return true;
    }
    if (Is_Plain_Balance(text)) return Read_Plain(text, value, written);
    const char* end = nullptr;
    bool negative = false;
    MagnitudeClass magnitude;
    switch (Scan_Number(text, &end, &negative, &magnitude)) {
        case NUMBER_INFINITE:
        case NUMBER_NAN:
            return false;
        case NUMBER_NONE:
            *value = 0;
            break;
        case NUMBER_FINITE: {
            uint64_t size = 0;
            if (!magnitude.Get(&size)) return false;
            *value = negative ? -static_cast<int64_t>(size) : static_cast<int64_t>(size);
            break;
        }
    }
    if (written != nullptr) *written = false;
    return true;
}

const char* Balance_Number_End(const char* text) {
    if (text == nullptr) return nullptr;
    const char* end = nullptr;
    bool negative = false;
    MagnitudeClass magnitude;
    Scan_Number(text, &end, &negative, &magnitude);
    return end;
}

bool Read_Balance_As_Float(const char* text, int64_t* value) {
    if (text != nullptr && Is_Plain_Balance(text)) return Read_Plain(text, value, nullptr);
    const float number = text == nullptr ? 0.0f : strtof(text, nullptr);
    if (number != number || number >= TWO_TO_63 || number <= -TWO_TO_63) return false;
    *value = static_cast<int64_t>(truncf(number));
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
    int64_t value = 0;
    if (Read_Balance(text, &value)) return value == 0;
    // Not a balance: NaN holds nothing; a value beyond the range or an
    // infinity is not empty.
    const char* end = nullptr;
    bool negative = false;
    MagnitudeClass magnitude;
    return Scan_Number(text, &end, &negative, &magnitude) == NUMBER_NAN;
}
