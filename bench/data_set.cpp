#include "bench/data_set.h"

#include <algorithm>
#include <numeric>

namespace bench {

uint64_t Random::Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

namespace {

// Characters players use in names; the first one is always a letter.
const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
const char NAME_CHARACTERS[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-[].";
const char HEX[] = "0123456789abcdef";

std::string Random_Name(Random& random) {
    const size_t length = 3 + random.Below(28);  // 3..30
    std::string name(length, ' ');
    name[0] = LETTERS[random.Below(sizeof LETTERS - 1)];
    for (size_t i = 1; i < length; ++i) {
        name[i] = NAME_CHARACTERS[random.Below(sizeof NAME_CHARACTERS - 1)];
    }
    return name;
}

struct KeyBits {
    uint64_t high, low;
    bool operator<(const KeyBits& other) const {
        return high != other.high ? high < other.high : low < other.low;
    }
    bool operator==(const KeyBits& other) const { return high == other.high && low == other.low; }
};

std::string Key_Text(const KeyBits& bits) {
    std::string key(32, '0');
    for (size_t i = 0; i < 16; ++i) {
        key[i] = HEX[(bits.high >> (60 - 4 * i)) & 0xF];
        key[16 + i] = HEX[(bits.low >> (60 - 4 * i)) & 0xF];
    }
    return key;
}

}  // namespace

std::vector<Account> Generate_Accounts(size_t count, uint64_t seed, int limit) {
    Random random(seed);
    // 128 random bits collide practically never; drawing again on a repeat
    // keeps the checks' "every key is found once" exact anyway. The check
    // works on the bits, so it leaves no trail of freed strings in the heap
    // that the measured code would then allocate from.
    std::vector<KeyBits> bits(count);
    for (;;) {
        for (KeyBits& key : bits) key = KeyBits{random.Next(), random.Next()};
        std::vector<KeyBits> sorted = bits;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) break;
    }
    std::vector<Account> accounts(count);
    for (size_t i = 0; i < count; ++i) {
        accounts[i].name = Random_Name(random);
        accounts[i].key = Key_Text(bits[i]);
        accounts[i].balance = 1 + static_cast<int>(random.Below(static_cast<uint64_t>(limit)));
    }
    return accounts;
}

std::vector<Account> With_Half_Empty(const std::vector<Account>& accounts, uint64_t seed) {
    std::vector<Account> result = accounts;
    std::vector<size_t> order(result.size());
    std::iota(order.begin(), order.end(), size_t{0});
    Random random(seed);
    // Partial Fisher-Yates: the first half of order is a uniform sample.
    const size_t empty = result.size() / 2;
    for (size_t i = 0; i < empty; ++i) {
        std::swap(order[i], order[i + random.Below(order.size() - i)]);
        result[order[i]].balance = 0;
    }
    return result;
}

std::string Ledger_File_Bytes(const std::vector<Account>& accounts) {
    std::string bytes;
    bytes.reserve(accounts.size() * 64);
    for (const Account& account : accounts) {
        bytes += account.name;
        bytes += '\t';
        bytes += account.key;
        bytes += '\t';
        bytes += std::to_string(account.balance);
        bytes += "\r\n";
    }
    return bytes;
}

std::string Lowered(const std::string& key) {
    std::string lowered = key;
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

}  // namespace bench
