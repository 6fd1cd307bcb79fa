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

void Floor_Load(benchmark::State& state, size_t size) {
    try {
        const std::string file = Data_File(Workspace::Get().For(size).Data_Folder());
        size_t lines = 0;
        for (auto _ : state) {
            // Timed up to the lines in memory; freeing them is not a load's.
            const auto start = std::chrono::steady_clock::now();
            auto read = Floor_Read_Lines(file);
            state.SetIterationTime(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            lines = read.size();
            benchmark::DoNotOptimize(read.data());
        }
        if (lines != size) state.SkipWithError("the floor read a wrong number of lines");
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

void Floor_Save(benchmark::State& state, size_t size) {
    try {
        SizeData& data = Workspace::Get().For(size);
        const std::string& bytes = data.File_Bytes();
        const std::string file = Data_File(data.Floor_Folder());
        for (auto _ : state) {
            Floor_Write_Replace(file, bytes);
        }
        if (Read_Whole_File(file) != bytes) state.SkipWithError("the floor wrote other bytes");
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

}  // namespace

void Register_Floor_Benchmarks(size_t size, Results& results) {
    benchmark::RegisterBenchmark(
        Benchmark_Name(results, Operation::Load, Store::Floor, size).c_str(),
        [size](benchmark::State& state) { Floor_Load(state, size); })
        ->Iterations(Bulk_Iterations(size))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark(
        Benchmark_Name(results, Operation::Save, Store::Floor, size).c_str(),
        [size](benchmark::State& state) { Floor_Save(state, size); })
        ->Iterations(Bulk_Iterations(size))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

size_t Floor_Load_And_Hold(const std::string& folder) {
    static std::vector<std::string> held;
    held = Floor_Read_Lines(Data_File(folder));
    return held.size();
}

}  // namespace bench
