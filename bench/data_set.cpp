#include "bench/data_set.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <unordered_set>

namespace bench {

uint64_t Random::Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

namespace {

// Characters players use in names; the first one is always a letter.
const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
const char kNameCharacters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-[].";
const char kHex[] = "0123456789abcdef";

std::string Random_Name(Random& random) {
    const size_t length = 3 + random.Below(28);  // 3..30
    std::string name(length, ' ');
    name[0] = kLetters[random.Below(sizeof kLetters - 1)];
    for (size_t i = 1; i < length; ++i) {
        name[i] = kNameCharacters[random.Below(sizeof kNameCharacters - 1)];
    }
    return name;
}

std::string Random_Key(Random& random) {
    std::string key(32, '0');
    uint64_t bits[2] = {random.Next(), random.Next()};
    for (size_t i = 0; i < 32; ++i) {
        key[i] = kHex[(bits[i / 16] >> (4 * (i % 16))) & 0xF];
    }
    return key;
}

}  // namespace

std::vector<Account> Generate_Accounts(size_t count, uint64_t seed, int limit) {
    Random random(seed);
    std::vector<Account> accounts(count);
    std::unordered_set<std::string> keys;
    keys.reserve(count);
    for (Account& account : accounts) {
        account.name = Random_Name(random);
        // 128 random bits collide practically never; the check keeps the
        // "every key found once" assumption of the checks exact anyway.
        do {
            account.key = Random_Key(random);
        } while (!keys.insert(account.key).second);
        account.balance = 1 + static_cast<int>(random.Below(static_cast<uint64_t>(limit)));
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
