// The benchmarks of each store, registered per ledger size, and what the
// runs share: the transaction mix and the iteration counts of bulk work.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/data_set.h"
#include "bench/results.h"

namespace bench {

// Registers "OPERATION/STORE/SIZE" for every operation the store has.
void Register_Ledger_Benchmarks(size_t size, Results& results);
void Register_Sqlite_Benchmarks(size_t size, Results& results);
void Register_Floor_Benchmarks(size_t size, Results& results);

// Drops what the ledger benchmarks keep between runs; call before exit.
void Release_Ledger_State();
void Release_Sqlite_State();

// Loads what the store's load reads and keeps it in memory (for the peak
// memory child); returns the number of accounts loaded.
size_t Ledger_Load_And_Hold(const std::string& folder);
size_t Sqlite_Load_And_Hold(const std::string& database);
size_t Floor_Load_And_Hold(const std::string& folder);

// The transaction mix: a pool of players, each dealt a random existing
// account and an amount at most its balance for one round. A round
// withdraws the amount and deposits it again, which leaves every balance
// and the players' credits as they were, so rounds can repeat forever.
// New accounts are dealt each round, so at a large size the lookups keep
// landing on cold accounts.
class TransactionRound {
public:
    static const size_t kPlayers = 1024;

    explicit TransactionRound(uint64_t seed) : random_(seed) {}
    void Deal(const std::vector<Account>& accounts);
    size_t Account_Of(size_t player) const { return accounts_[player]; }
    float Amount_Of(size_t player) const { return amounts_[player]; }

private:
    Random random_;
    std::vector<size_t> accounts_;
    std::vector<float> amounts_;
};

// Iterations of a bulk operation (load, save, purge): enough to average at
// small sizes, three at the largest, so a run stays within minutes.
int64_t Bulk_Iterations(size_t size);

// "OPERATION/STORE/SIZE", and remembers it in results.
std::string Benchmark_Name(Results& results, Operation operation, Store store, size_t size);

}  // namespace bench
