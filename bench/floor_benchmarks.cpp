// The floor: the data file read into lines and written back, with no
// ledger in between.
#include <chrono>
#include <exception>
#include <string>

#include "bench/benchmarks.h"
#include "bench/io_floor.h"
#include "bench/workspace.h"

namespace bench {

namespace {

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

}  // namespace

void Register_Floor_Benchmarks(size_t size, Results& results) {
    Register_Child_Load_Benchmark(Store::Floor, size, results);
    Register_Bulk_Benchmark(Operation::Save, Store::Floor, size, results, Floor_Save);
}

TimedLoad Floor_Timed_Load(const std::string& data_file) {
    static std::vector<std::string> held;
    const auto start = std::chrono::steady_clock::now();
    held = Floor_Read_Lines(data_file);
    TimedLoad load;
    load.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    load.accounts = held.size();
    return load;
}

}  // namespace bench
