// What a run measured, per operation, store and ledger size, and the table of
// ratios and targets printed at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace bench {

enum class Operation { TRANSACTION, LOAD, SAVE, PURGE, CYCLE, MEMORY };
enum class Store { LEDGER, SQLITE, FLOOR };

const char* Name_Of(Operation operation);
const char* Name_Of(Store store);

class Results {
public:
    // Remembers that the benchmark called name measures operation on store
    // at size; its runs then land in the table.
    void Expect(const std::string& name, Operation operation, Store store, size_t size);
    // Seconds per iteration of the benchmark called name (the median when it
    // reports one); ignored when the name was not expected.
    void Record_Run(const std::string& name, double seconds);
    // Peak resident bytes per account after a load; file bytes per account.
    void Record_Memory(Store store, size_t size, double bytes_per_account);
    void Record_File_Size(size_t size, double bytes_per_account);
    // A benchmark or measurement that could not run or gave a wrong result.
    void Record_Failure(const std::string& what);

    std::optional<double> Get(Operation operation, Store store, size_t size) const;
    const std::vector<std::string>& Failures() const { return failures_; }

    // The ratio table, then PASS/FAIL per target; returns the number of
    // targets missed (targets that could not be judged count as missed).
    int Print(std::ostream& out) const;

private:
    using Key = std::tuple<Operation, Store, size_t>;
    std::map<std::string, Key> expected_;
    std::map<Key, double> values_;
    std::map<size_t, double> file_bytes_;
    std::vector<std::string> failures_;
};

// Shows runs as the console reporter does and records them into results.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so logs and files stay plain.
    explicit RecordingReporter(Results& results);
    void ReportRuns(const std::vector<Run>& runs) override;

private:
    Results& results_;
};

}  // namespace bench
