// bank-bench: the ledger at 1,000, 100,000 and 1,000,000 accounts against
// SQLite and the I/O floor, then a table of ratios and the targets.
//
//   bank-bench [--sizes=N,N,...] [--dir=FOLDER] [--enforce-targets]
//              [benchmark flags]
//   bank-bench --floor-pairs [--sizes=N,N,...] [--rounds=N] [--dir=FOLDER]
//              [--enforce-targets]
//
// --floor-pairs runs only the rounds that alternate the ledger and the I/O
// floor (bench/floor_pairs.h), at 1,000,000 and 5,000,000 accounts unless
// --sizes says otherwise, 3 rounds unless --rounds does.
//
// The scratch files go to a fresh folder under FOLDER (default: bench-tmp
// beside the bin folder of this program) and are removed at the end. The exit
// status is 1 when a benchmark failed or gave a wrong result, and, with
// --enforce-targets, when a target was missed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/floor_pairs.h"
#include "bench/load_child.h"
#include "bench/results.h"
#include "bench/workspace.h"

namespace {

namespace fs = std::filesystem;

struct Options {
    std::vector<size_t> sizes = {1000, 100000, 1000000};
    bool sizes_given = false;
    std::string root;
    bool enforce_targets = false;
    bool floor_pairs = false;
    int rounds = 3;
    std::string pair_child;
    std::string load_child;
    std::string load_source;
    std::string load_empty;
};

bool Take(const char* argument, const char* flag, std::string* value) {
    const size_t length = std::strlen(flag);
    if (std::strncmp(argument, flag, length) != 0) return false;
    *value = argument + length;
    return true;
}

bool Parse_Sizes(const std::string& text, std::vector<size_t>* sizes) {
    sizes->clear();
    size_t at = 0;
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos ||
            item.size() > 9) {
            return false;
        }
        const size_t size = std::stoul(item);
        if (size < 2) return false;  // half of it must be empty for the purge
        sizes->push_back(size);
        at = comma + 1;
    }
    return !sizes->empty();
}

// Takes this program's own flags out of argv and leaves the rest to the
// benchmark library; false (with a message) on a bad value.
bool Parse_Options(int* argc, char** argv, Options* options) {
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        std::string value;
        if (Take(argv[i], "--sizes=", &value)) {
            if (!Parse_Sizes(value, &options->sizes)) {
                std::fprintf(stderr,
                             "bank-bench: --sizes wants whole numbers of at least 2, "
                             "separated by commas\n");
                return false;
            }
            options->sizes_given = true;
        } else if (std::strcmp(argv[i], "--floor-pairs") == 0) {
            options->floor_pairs = true;
        } else if (Take(argv[i], "--rounds=", &value)) {
            if (value.empty() || value.size() > 3 ||
                value.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(value) < 1) {
                std::fprintf(stderr, "bank-bench: --rounds wants a whole number of at least 1\n");
                return false;
            }
            options->rounds = std::stoi(value);
        } else if (Take(argv[i], "--pair-child=", &value)) {
            options->pair_child = value;
        } else if (Take(argv[i], "--dir=", &value)) {
            options->root = value;
        } else if (std::strcmp(argv[i], "--enforce-targets") == 0) {
            options->enforce_targets = true;
        } else if (Take(argv[i], "--load-child=", &value)) {
            options->load_child = value;
        } else if (Take(argv[i], "--load-source=", &value)) {
            options->load_source = value;
        } else if (Take(argv[i], "--load-empty=", &value)) {
            options->load_empty = value;
        } else {
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
    argv[kept] = nullptr;
    return true;
}

std::string Default_Root() {
    std::error_code error;
    const fs::path self = fs::canonical("/proc/self/exe", error);
    if (error) return (fs::temp_directory_path() / "bank-bench").string();
    return (self.parent_path().parent_path() / "bench-tmp").string();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse_Options(&argc, argv, &options)) return 2;
    if (!options.load_child.empty()) {
        return bench::Run_Load_Child(options.load_child, options.load_source, options.load_empty);
    }
    if (!options.pair_child.empty()) {
        return bench::Run_Pair_Child(options.pair_child, options.load_source, options.load_empty);
    }
    if (options.floor_pairs) {
        if (!options.sizes_given) options.sizes = {1000000, 5000000};
        try {
            bench::Workspace workspace(options.root.empty() ? Default_Root() : options.root);
            bench::Workspace::Install(&workspace);
            std::error_code error;
            const fs::path server =
                fs::canonical("/proc/self/exe", error).parent_path() / "bank-server";
            const int missed = bench::Run_Floor_Pairs(
                options.sizes, options.rounds, fs::exists(server) ? server.string() : "",
                std::cout);
            bench::Workspace::Install(nullptr);
            return options.enforce_targets && missed > 0 ? 1 : 0;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "bank-bench: %s\n", error.what());
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

    bench::Results results;
    int missed = 0;
    try {
        bench::Workspace workspace(options.root.empty() ? Default_Root() : options.root);
        bench::Workspace::Install(&workspace);
        bench::Register_Journal_Benchmarks();
        for (size_t size : options.sizes) {
            bench::Register_Ledger_Benchmarks(size, results);
            bench::Register_Sqlite_Benchmarks(size, results);
            bench::Register_Floor_Benchmarks(size, results);
            bench::Register_Journal_Read_Benchmark(size);
            bench::Register_Journaled_Ledger_Benchmarks(size);
        }
        bench::RecordingReporter reporter(results);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        bench::Release_Ledger_State();
        bench::Release_Sqlite_State();
        missed = results.Print(std::cout);
        bench::Workspace::Install(nullptr);
    } catch (const std::exception& error) {
        bench::Release_Ledger_State();
        bench::Release_Sqlite_State();
        std::fprintf(stderr, "bank-bench: %s\n", error.what());
        return 1;
    }
    benchmark::Shutdown();
    if (!results.Failures().empty()) return 1;
    return options.enforce_targets && missed > 0 ? 1 : 0;
}
