/*
 * Registers the timed load and bulk benchmarks and gathers their figures. A registered name is
 * first announced to the shared results, so the later run can be matched to its operation, store
 * and size. Iteration times go both to the benchmark library and into a list whose median is
 * reported once the loop is over. Loads run in child processes, which also yield the memory per
 * account.
 */
#include "bench/benchmarks.h"

#include <algorithm>

#include "bench/load_child.h"
#include "bench/workspace.h"

namespace bench {

// Draws each player independently, so two players may share an account. The accounts must not be
// empty, as every player indexes into them.
void TransactionRound::Deal(const std::vector<Account>& accounts) {
    accounts_.resize(PLAYERS);
    amounts_.resize(PLAYERS);
    for (size_t player = 0; player < PLAYERS; ++player) {
        const size_t index = static_cast<size_t>(random_.Below(accounts.size()));
        // A balance of 37 caps the amount at 37, one of 5000 caps it at 100.
        const int most = std::min(accounts[index].balance, 100);
        accounts_[player] = index;
        amounts_[player] = static_cast<float>(1 + random_.Below(static_cast<uint64_t>(most)));
    }
}

int64_t Bulk_Iterations(size_t size) {
    // 1,000 accounts give 500, cut to 100; 100,000 give 5; 1,000,000 give 0, raised to 3. The
    // inner max keeps a size of 0 from dividing by zero.
    return std::clamp<int64_t>(static_cast<int64_t>(500000 / std::max<size_t>(size, 1)), 3, 100);
}

void IterationTimes::Stop(benchmark::State& state) {
    Add(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
}

void IterationTimes::Add(benchmark::State& state, double seconds) {
    seconds_.push_back(seconds);
    state.SetIterationTime(seconds);
}

void IterationTimes::Report(benchmark::State& state) const {
    // Without this, an empty list would be read out of range below.
    if (seconds_.empty()) return;
    std::vector<double> sorted = seconds_;
    std::sort(sorted.begin(), sorted.end());
    const size_t middle = sorted.size() / 2;
    const double median =
        sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    state.counters["median_s"] = benchmark::Counter(median);
}

std::string Benchmark_Name(Results& results, Operation operation, Store store, size_t size) {
    const std::string name =
        std::string(Name_Of(operation)) + "/" + Name_Of(store) + "/" + std::to_string(size);
    results.Expect(name, operation, store, size);
    return name;
}

namespace {

void Child_Load(benchmark::State& state, Store store, size_t size, Results& results) {
    SizeData& data = Workspace::Get().For(size);
    std::string source, empty;
    try {
        // An exception here skips this benchmark alone instead of ending the whole run in main.
        source = store == Store::SQLITE ? data.Database() : Data_File(data.Data_Folder());
        empty = data.Empty_Folder();
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    IterationTimes times;
    std::vector<double> bytes;
    for (auto _ : state) {
        std::string error;
        const auto load = Load_In_Child(store, source, empty, &error);
        if (!load) {
            state.SkipWithError(error.c_str());
            return;
        }
        // A load that missed accounts would otherwise pass for a fast one.
        if (load->accounts != size) {
            state.SkipWithError("the load found a wrong number of accounts");
            return;
        }
        times.Add(state, load->seconds);
        // Growth over the child's baseline: 50,000 KB across 1,000,000 accounts is 51.2 bytes
        // each.
        bytes.push_back(static_cast<double>(load->peak_kb - load->baseline_kb) * 1024.0 /
                        static_cast<double>(size));
    }
    times.Report(state);
    std::sort(bytes.begin(), bytes.end());
    // The upper middle value, index 10 of 20. The list has entries here because a failed load
    // returns earlier.
    const double per_account = bytes[bytes.size() / 2];
    state.counters["peak_B_per_account"] = benchmark::Counter(per_account);
    results.Record_Memory(store, size, per_account);
    if (store == Store::LEDGER) {
        results.Record_File_Size(
            size, static_cast<double>(data.File_Bytes().size()) / static_cast<double>(size));
    }
}

}  // namespace

// Small sizes stop at 20 iterations, as each one starts a process. The lambda keeps a reference to
// results, which must outlive the run.
void Register_Child_Load_Benchmark(Store store, size_t size, Results& results) {
    benchmark::RegisterBenchmark(Benchmark_Name(results, Operation::LOAD, store, size).c_str(),
                                 [store, size, &results](benchmark::State& state) {
                                     Child_Load(state, store, size, results);
                                 })
        ->Iterations(std::min<int64_t>(Bulk_Iterations(size), 20))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
}

// Time is manual, so run must set it in every iteration.
void Register_Bulk_Benchmark(Operation operation, Store store, size_t size, Results& results,
                             void (*run)(benchmark::State&, size_t)) {
    benchmark::RegisterBenchmark(Benchmark_Name(results, operation, store, size).c_str(),
                                 [run, size](benchmark::State& state) { run(state, size); })
        ->Iterations(Bulk_Iterations(size))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
}

}  // namespace bench
