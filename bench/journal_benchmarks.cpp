// One journal append on the game thread under each sync policy: an everyday
// change record (some 80 bytes) appended to a real file in the workspace, with
// the mean and the 99th percentile of the stall the append makes. The
// journal's cost does not depend on the ledger's size, so these run once.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/workspace.h"
#include "journal/journal.h"
#include "journal/journal_disk_file.h"

namespace bench {
namespace {

void Journal_Append(benchmark::State& state, const JournalSyncClass& sync) {
    const std::string path = Workspace::Get().Folder() + "/mirt_bank.journal";
    JournalDiskFileClass disk(path.c_str());
    JournalSteadyClockClass clock;
    JournalClass journal(&disk, &clock, sync);
    if (!journal.Start(JournalMarkClass())) {
        state.SkipWithError("the journal cannot be started");
        return;
    }
    std::vector<double> stalls;
    int64_t balance = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const JournalAppendResult result =
            journal.Append_Change("0123456789abcdef0123456789abcdef", "A Player", ++balance);
        stalls.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        if (result != JOURNAL_DONE) {
            state.SkipWithError("an append failed");
            break;
        }
        // Started afresh now and then, as saves do, so the file stays small.
        if (balance % 1000000 == 0 && !journal.Start(JournalMarkClass())) {
            state.SkipWithError("the journal cannot be started again");
            break;
        }
    }
    journal.Close();
    if (stalls.empty()) return;
    std::sort(stalls.begin(), stalls.end());
    double sum = 0;
    for (double stall : stalls) sum += stall;
    state.counters["mean_us"] = sum / static_cast<double>(stalls.size());
    state.counters["p99_us"] = stalls[stalls.size() * 99 / 100];
    state.counters["max_us"] = stalls.back();
}

}  // namespace

void Register_Journal_Benchmarks() {
    struct Policy {
        const char* name;
        JournalSyncClass sync;
    };
    // Intervals short enough that a run of half a second holds flushes.
    static const Policy policies[] = {
        {"journal_append/never", JournalSyncClass(JOURNAL_SYNC_NEVER, 0)},
        {"journal_append/grouped_10ms", JournalSyncClass(JOURNAL_SYNC_GROUPED, 10)},
        {"journal_append/grouped_100ms", JournalSyncClass(JOURNAL_SYNC_GROUPED, 100)},
        {"journal_append/always", JournalSyncClass(JOURNAL_SYNC_ALWAYS, 0)},
    };
    for (const Policy& policy : policies) {
        const JournalSyncClass sync = policy.sync;
        benchmark::RegisterBenchmark(policy.name, [sync](benchmark::State& state) {
            Journal_Append(state, sync);
        })->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace bench
