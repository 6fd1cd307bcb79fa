// The floor: the data file read into lines and written back, with no
// ledger in between.
#include <chrono>
#include <cstring>
#include <exception>
#include <string>

#include "bench/benchmarks.h"
#include "bench/io_floor.h"
#include "bench/workspace.h"

namespace bench {

namespace {

// Times one durable replace of the floor file per iteration. The bytes are fetched before the
// loop, so preparing them is not measured, and one read after the report compares the file with
// them, so a wrong write fails the run without adding to the times.
void Floor_Save(benchmark::State& state, size_t size) {
    try {
        SizeData& data = Workspace::Get().For(size);
        const std::string& bytes = data.File_Bytes();
        const std::string file = Data_File(data.Floor_Folder());
        IterationTimes times;
        for (auto _ : state) {
            times.Start();
            Floor_Write_Replace(file, bytes);
            times.Stop(state);
        }
        times.Report(state);
        if (Read_Whole_File(file) != bytes) state.SkipWithError("the floor wrote other bytes");
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

// The least a load and two saves must do: read every byte, find every line
// end and field end (no allocation per line), and write the bytes durably
// twice.
void Floor_Cycle(benchmark::State& state, size_t size) {
    try {
        SizeData& data = Workspace::Get().For(size);
        const std::string file = Data_File(data.Cycle_Folder());
        const std::string expected = data.File_Bytes();
        size_t lines = 0;
        size_t fields = 0;
        IterationTimes times;
        for (auto _ : state) {
            times.Start();
            const std::string bytes = Read_Whole_File(file);
            // Reset each round because the check after the loop expects the counts of one pass,
            // not a sum over the iterations.
            lines = 0;
            fields = 0;
            const char* at = bytes.data();
            const char* const end = at + bytes.size();
            while (at < end) {
                const char* feed = static_cast<const char*>(std::memchr(at, '\n', end - at));
                const char* stop = feed ? feed : end;
                // Counts tabs up to stop only. Stepping past a tab moves at most to stop, where
                // the length is 0 and memchr returns null, which ends the loop. A line
                // "name\tkey\t5\r\n" adds 2, hence the 2 * size expected below.
                for (const char* tab = at;
                     (tab = static_cast<const char*>(std::memchr(tab, '\t', stop - tab))); ++tab) {
                    ++fields;
                }
                ++lines;
                // A last line without a line feed is still counted; at then becomes end and the
                // scan stops.
                at = feed ? feed + 1 : end;
            }
            Floor_Write_Replace(file, bytes);
            Floor_Write_Replace(file, bytes);
            times.Stop(state);
        }
        times.Report(state);
        if (lines != size || fields != 2 * size) {
            state.SkipWithError("the floor found other lines or fields than the file holds");
        } else if (Read_Whole_File(file) != expected) {
            state.SkipWithError("the floor wrote other bytes");
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

}  // namespace

void Register_Floor_Benchmarks(size_t size, Results& results) {
    Register_Child_Load_Benchmark(Store::FLOOR, size, results);
    Register_Bulk_Benchmark(Operation::SAVE, Store::FLOOR, size, results, Floor_Save);
    Register_Bulk_Benchmark(Operation::CYCLE, Store::FLOOR, size, results, Floor_Cycle);
}

TimedLoad Floor_Timed_Load(const std::string& data_file) {
    // Static, so the lines outlive the call and freeing them is not part of this load's time. A
    // second call in the same process would free the earlier lines inside its timed span.
    static std::vector<std::string> held;
    const auto start = std::chrono::steady_clock::now();
    held = Floor_Read_Lines(data_file);
    TimedLoad load;
    load.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    load.accounts = held.size();
    return load;
}

}  // namespace bench
