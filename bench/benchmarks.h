// The benchmarks of each store, registered per ledger size, and what the
// runs share: the transaction mix, the iteration counts of bulk work, the
// per-iteration times and the load run in a child process.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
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
// One journal append under each sync policy, mean and p99 stall; once a run.
void Register_Journal_Benchmarks();
// A transaction through the journaled bank under each sync policy and
// without the journal, mean and p99 stall; a replay of size records.
void Register_Journaled_Ledger_Benchmarks(size_t size);
// Reading a journal of size change records and walking every change.
void Register_Journal_Read_Benchmark(size_t size);

// Drops what the benchmarks keep between runs; call before exit.
void Release_Ledger_State();
void Release_Sqlite_State();

// One store's load, timed alone, its result kept in memory until the
// process ends (these run in the load child).
struct TimedLoad {
    double seconds = 0;
    size_t accounts = 0;
};
// A ledger started over the empty data file in empty_folder, then loading
// data_file cold.
TimedLoad Ledger_Timed_Load(const std::string& data_file, const std::string& empty_folder);
TimedLoad Sqlite_Timed_Load(const std::string& database);
TimedLoad Floor_Timed_Load(const std::string& data_file);

// The load benchmark of a store: every iteration loads in a fresh child
// process; the child's time is the iteration's, and its peak memory goes
// into results.
void Register_Child_Load_Benchmark(Store store, size_t size, Results& results);

// A bulk operation's benchmark (save, purge): Bulk_Iterations(size)
// iterations, each timed by the benchmark itself, shown in milliseconds.
void Register_Bulk_Benchmark(Operation operation, Store store, size_t size, Results& results,
                             void (*run)(benchmark::State&, size_t));

// The transaction mix: a pool of players, each dealt a random existing
// account and an amount at most its balance for one round. A round
// withdraws the amount and deposits it again, which leaves every balance
// and the players' credits as they were, so rounds can repeat forever.
// New accounts are dealt each round, so at a large size the lookups keep
// landing on cold accounts.
class TransactionRound {
public:
    static const size_t PLAYERS = 1024;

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

// Times each iteration by hand (for UseManualTime benchmarks) and reports
// the median as the counter "median_s", which the table prefers to the
// mean: on a shared machine one disturbed iteration then moves nothing.
class IterationTimes {
public:
    void Start() { start_ = std::chrono::steady_clock::now(); }
    void Stop(benchmark::State& state);
    void Add(benchmark::State& state, double seconds);
    void Report(benchmark::State& state) const;

private:
    std::chrono::steady_clock::time_point start_;
    std::vector<double> seconds_;
};

// "OPERATION/STORE/SIZE", and remembers it in results.
std::string Benchmark_Name(Results& results, Operation operation, Store store, size_t size);

}  // namespace bench
