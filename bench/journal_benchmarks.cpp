// One journal append on the game thread under each sync policy: an everyday
// change record (some 80 bytes) appended to a real file in the workspace, with
// the mean and the 99th percentile of the stall the append makes. The
// journal's cost does not depend on the ledger's size, so these run once.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/workspace.h"
#include "journal/journal.h"
#include "journal/journal_disk_file.h"
#include "journal/journal_format.h"
#include "journal/journal_reader.h"
#include "ledger/bank_names.h"

namespace bench {
namespace {

void Journal_Append(benchmark::State& state, const JournalSyncClass& sync) {
    const std::string path = Workspace::Get().Folder() + "/" + BANK_JOURNAL_FILE;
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

// The disk's own part of an `always` append: a record's bytes written to the
// journal file and flushed, the flush alone timed, so that its spread stands
// beside the appends'.
void Journal_Flush_Alone(benchmark::State& state) {
    const std::string path = Workspace::Get().Folder() + "/mirt_bank.flush";
    JournalDiskFileClass disk(path.c_str());
    if (!disk.Open() || !disk.Truncate(0)) {
        state.SkipWithError("the file cannot be opened");
        return;
    }
    const char record[75] = "a change record's worth of bytes";
    std::vector<double> stalls;
    for (auto _ : state) {
        if (disk.Write(record, sizeof record) != static_cast<int>(sizeof record)) {
            state.SkipWithError("a write failed");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        const bool flushed = disk.Flush();
        stalls.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        if (!flushed) {
            state.SkipWithError("a flush failed");
            break;
        }
    }
    disk.Close();
    if (stalls.empty()) return;
    std::sort(stalls.begin(), stalls.end());
    double sum = 0;
    for (double stall : stalls) sum += stall;
    state.counters["mean_us"] = sum / static_cast<double>(stalls.size());
    state.counters["p99_us"] = stalls[stalls.size() * 99 / 100];
    state.counters["max_us"] = stalls.back();
}

// A journal of count change records on 32-character keys, as a server
// writes them between two saves.
std::vector<unsigned char> Journal_Of(size_t count) {
    std::vector<unsigned char> bytes(JOURNAL_HEADER_FRAME +
                                     count * Journal_Change_Frame_Size(32, 12));
    size_t used = Journal_Encode_Header(bytes.data(), 1, JournalMarkClass());
    char key[40];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(key, sizeof key, "%032zx", i * 2654435761u);
        used += Journal_Encode_Change(bytes.data() + used, i + 1, key, 32, "Player_12345", 12,
                                      static_cast<int64_t>(i % 3000));
    }
    bytes.resize(used);
    return bytes;
}

// Reads the journal and walks every change, as a replay does before it
// applies them (the applying is the store's).
void Journal_Read(benchmark::State& state, size_t count) {
    const std::vector<unsigned char> bytes = Journal_Of(count);
    for (auto _ : state) {
        JournalReaderClass reader(bytes.data(), bytes.size(), JournalMarkClass());
        JournalChangeClass change;
        int64_t sum = 0;
        size_t seen = 0;
        while (reader.Next_Change(&change)) {
            sum += change.Balance;
            ++seen;
        }
        benchmark::DoNotOptimize(sum);
        if (reader.Get_Outcome() != JOURNAL_REPLAY || seen != count) {
            state.SkipWithError("the journal did not read back whole");
            break;
        }
    }
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}

}  // namespace

void Register_Journal_Read_Benchmark(size_t size) {
    benchmark::RegisterBenchmark(("journal_read/" + std::to_string(size)).c_str(),
                                 [size](benchmark::State& state) { Journal_Read(state, size); })
        ->Unit(benchmark::kMillisecond);
}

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
    benchmark::RegisterBenchmark("journal_append/flush_alone", Journal_Flush_Alone)
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace bench
