/*
 * Adds signed 64-bit values into two unsigned words with a carry between them, and writes the
 * total in decimal by repeated division. Add_Balances stands apart as a range-checked 64-bit
 * addition.
 */
#include "admin/output/wide_sum.h"

#include <algorithm>

namespace admin {

void WideSum::Add(int64_t value) {
    const uint64_t add_low = static_cast<uint64_t>(value);
    const uint64_t add_high = value < 0 ? ~uint64_t(0) : 0;
    const uint64_t low = low_ + add_low;
    // The low word wrapped if it came out smaller. From a sum of -1 (both words all ones), adding
    // 1 gives low 0 and a carry that turns high to 0.
    high_ += add_high + (low < low_ ? 1 : 0);
    low_ = low;
}

std::string WideSum::Text() const {
    uint64_t high = high_;
    uint64_t low = low_;
    const bool negative = (high >> 63) != 0;
    if (negative) {  // the magnitude: negate over 128 bits
        low = ~low + 1;
        high = ~high + (low == 0 ? 1 : 0);
    }
    // Divides the 128-bit magnitude by 10 repeatedly, in 32-bit pieces.
    uint32_t parts[4] = {static_cast<uint32_t>(high >> 32), static_cast<uint32_t>(high),
                         static_cast<uint32_t>(low >> 32), static_cast<uint32_t>(low)};
    std::string digits;
    for (;;) {
        uint64_t remainder = 0;
        bool zero = true;
        for (uint32_t& part : parts) {
            // The remainder is at most 9, so the quotient fits 32 bits.
            const uint64_t current = (remainder << 32) | part;
            part = static_cast<uint32_t>(current / 10);
            remainder = current % 10;
            if (part != 0) zero = false;
        }
        digits.push_back(static_cast<char>('0' + remainder));
        if (zero) break;
    }
    if (negative) digits.push_back('-');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

bool Add_Balances(int64_t a, int64_t b, int64_t* sum) {
    // Tested before adding, since signed overflow is undefined; *sum stays untouched on refusal.
    if ((b > 0 && a > INT64_MAX - b) || (b < 0 && a < -INT64_MAX - b)) return false;
    *sum = a + b;
    return true;
}

}  // namespace admin
