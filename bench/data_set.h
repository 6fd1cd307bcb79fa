// Generated ledgers: realistic accounts, deterministic for a given seed, and
// the data-file bytes the ledger writes for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct Account {
    std::string name;  // 3..30 printable characters, no tab, no surrounding blank
    std::string key;   // 32 lower-case hexadecimal digits, unique
    int balance = 0;   // whole credits
};

// A small, fast generator (splitmix64): the same seed gives the same run on
// every machine, which keeps the data sets comparable between runs.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next();
    // Uniform in [0, bound); bound > 0.
    uint64_t Below(uint64_t bound) { return Next() % bound; }

private:
    uint64_t state_;
};

// count accounts with balances 1..limit, in list order.
std::vector<Account> Generate_Accounts(size_t count, uint64_t seed, int limit = 3000);

// A copy of accounts where exactly half of them (count / 2, picked at random)
// hold 0.
std::vector<Account> With_Half_Empty(const std::vector<Account>& accounts, uint64_t seed);

// The data file for accounts: "name\tkey\tbalance\r\n" per account, in order.
std::string Ledger_File_Bytes(const std::vector<Account>& accounts);

// The key in lower case (ASCII only), as the SQLite table stores it.
std::string Lowered(const std::string& key);

}  // namespace bench
