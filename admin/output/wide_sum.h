// An exact sum of any number of 64-bit balances: a million balances near
// 2^63 overflow 64 bits, so the total is kept in 128 bits (two words, as the
// 32-bit build has no 128-bit integer).
#pragma once

#include <stdint.h>

#include <string>

namespace admin {

class WideSum {
public:
    void Add(int64_t value);
    bool Equals(int64_t value) const {
        return low_ == static_cast<uint64_t>(value) && high_ == (value < 0 ? ~uint64_t(0) : 0);
    }
    // The sum in decimal, with a leading "-" when negative.
    std::string Text() const;

private:
    // Two's complement over 128 bits: high word and low word.
    uint64_t high_ = 0;
    uint64_t low_ = 0;
};

// a + b into *sum when the result is a balance (within
// -(2^63 - 1)..2^63 - 1, as the data file's balances are); false otherwise.
bool Add_Balances(int64_t a, int64_t b, int64_t* sum);

}  // namespace admin
