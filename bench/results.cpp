/*
 * Turns finished benchmark runs into a comparison table and a list of pass or fail verdicts.
 * Expect ties a benchmark name to an operation, store and size, so it has to come before the runs
 * of that name are reported. The reporter prints runs to the console and passes their seconds or
 * errors to the Results object it refers to, while memory and file sizes are entered directly.
 * Print then reads what has been collected through Get, where a missing value stays distinct from
 * a measured zero.
 */
#include "bench/results.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>

namespace bench {

const char* Name_Of(Operation operation) {
    switch (operation) {
        case Operation::TRANSACTION:
            return "transaction";
        case Operation::LOAD:
            return "load";
        case Operation::SAVE:
            return "save";
        case Operation::PURGE:
            return "purge";
        // This label is 14 characters long and exactly fills the first column of the table, so a
        // longer one would push its row out of line.
        case Operation::CYCLE:
            return "load + 2 saves";
        case Operation::MEMORY:
            return "memory";
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler that warns
    // about unhandled enumerators can point here when one is added.
    return "?";
}

const char* Name_Of(Store store) {
    switch (store) {
        case Store::LEDGER:
            return "ledger";
        case Store::SQLITE:
            return "sqlite";
        case Store::FLOOR:
            return "floor";
    }
    return "?";
}

void Results::Expect(const std::string& name, Operation operation, Store store, size_t size) {
    expected_[name] = Key(operation, store, size);
}

// A later run with the same name overwrites the earlier value, so with repetitions the last one
// reported stays.
void Results::Record_Run(const std::string& name, double seconds) {
    auto found = expected_.find(name);
    if (found != expected_.end()) values_[found->second] = seconds;
}

// Bytes share values_ with the timings. The operation in the key is what tells the unit, and Print
// picks the text format from it.
void Results::Record_Memory(Store store, size_t size, double bytes_per_account) {
    values_[Key(Operation::MEMORY, store, size)] = bytes_per_account;
}

void Results::Record_File_Size(size_t size, double bytes_per_account) {
    file_bytes_[size] = bytes_per_account;
}

void Results::Record_Failure(const std::string& what) { failures_.push_back(what); }

// Uses find, since operator[] would add a zero entry for a missing key and is not available on a
// const map.
std::optional<double> Results::Get(Operation operation, Store store, size_t size) const {
    auto found = values_.find(Key(operation, store, size));
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

namespace {

// Picks the unit from the size of the value: 0.0025 gives "2.50 ms" and 0.00000085 gives "850 ns".
// The unit is chosen before rounding, so 0.999999 prints as "1000.00 ms".
std::string Time_Text(std::optional<double> seconds) {
    if (!seconds) return "-";
    char text[32];
    const double s = *seconds;
    if (s >= 1) {
        std::snprintf(text, sizeof text, "%.2f s", s);
    } else if (s >= 1e-3) {
        std::snprintf(text, sizeof text, "%.2f ms", s * 1e3);
    } else if (s >= 1e-6) {
        std::snprintf(text, sizeof text, "%.2f us", s * 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.0f ns", s * 1e9);
    }
    return text;
}

std::string Bytes_Text(std::optional<double> bytes) {
    if (!bytes) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.0f B", *bytes);
    return text;
}

// A missing value or a bottom of zero or less gives "-", so no division by zero reaches the table.
std::string Ratio_Text(std::optional<double> top, std::optional<double> bottom) {
    if (!top || !bottom || *bottom <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", *top / *bottom);
    return text;
}

std::string Size_Text(size_t size) {
    std::string digits = std::to_string(size);
    // Commas go in from the right, so positions further left stay valid: 1234567 becomes 1234,567
    // and then 1,234,567. The index is signed because it drops to zero or below at the end, where
    // a size_t would wrap around.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<size_t>(at), ",");
    }
    return digits;
}

}  // namespace

int Results::Print(std::ostream& out) const {
    // Sizes come from values_ alone, sorted and without duplicates. A size known only from its
    // file adds no rows for the operations and does not affect the targets.
    std::set<size_t> sizes;
    for (const auto& [key, value] : values_) sizes.insert(std::get<2>(key));

    char line[256];
    out << "\nLedger against SQLite and the I/O floor (time per operation; memory: peak\n"
           "resident bytes per account after a load; ratio < 1: the ledger is cheaper)\n\n";
    std::snprintf(line, sizeof line, "%-14s %10s %12s %12s %12s %14s %13s\n", "operation",
                  "accounts", "ledger", "sqlite", "floor", "ledger/sqlite", "ledger/floor");
    out << line;
    const Operation operations[] = {Operation::TRANSACTION, Operation::LOAD,  Operation::SAVE,
                                    Operation::PURGE,       Operation::CYCLE, Operation::MEMORY};
    for (Operation operation : operations) {
        for (size_t size : sizes) {
            const auto ledger = Get(operation, Store::LEDGER, size);
            const auto sqlite = Get(operation, Store::SQLITE, size);
            const auto floor = Get(operation, Store::FLOOR, size);
            // Combinations that nobody measured get no row. One value is enough for a row, and the
            // others show as "-".
            if (!ledger && !sqlite && !floor) continue;
            const bool memory = operation == Operation::MEMORY;
            auto text = [&](std::optional<double> v) {
                return memory ? Bytes_Text(v) : Time_Text(v);
            };
            // The strings behind these c_str() calls are temporaries that live until the end of
            // the full call, so the pointers must not be kept beyond it.
            std::snprintf(line, sizeof line, "%-14s %10s %12s %12s %12s %14s %13s\n",
                          Name_Of(operation), Size_Text(size).c_str(), text(ledger).c_str(),
                          text(sqlite).c_str(), text(floor).c_str(),
                          Ratio_Text(ledger, sqlite).c_str(), Ratio_Text(ledger, floor).c_str());
            out << line;
        }
    }
    // File bytes per account stand in the ledger column, with the other columns left off.
    for (const auto& [size, bytes] : file_bytes_) {
        std::snprintf(line, sizeof line, "%-14s %10s %12s\n", "file", Size_Text(size).c_str(),
                      Bytes_Text(bytes).c_str());
        out << line;
    }

    out << "\nTargets\n";
    int missed = 0;
    // Prints one verdict and counts a miss. With 3 s over 2 s the ratio is 1.5, which passes a
    // bound of 1.5 when not strict and fails it when strict. A value that is absent counts as a
    // miss, so a benchmark that did not run cannot pass.
    auto judge = [&](const std::string& what, std::optional<double> top,
                     std::optional<double> bottom, double bound, bool strict) {
        if (!top || !bottom || *bottom <= 0) {
            out << "FAIL " << what << ": not measured\n";
            ++missed;
            return;
        }
        const double ratio = *top / *bottom;
        const bool pass = strict ? ratio < bound : ratio <= bound;
        char text[64];
        std::snprintf(text, sizeof text, ": %.3f (target %s %.2f)\n", ratio,
                      strict ? "<" : "<=", bound);
        out << (pass ? "PASS " : "FAIL ") << what << text;
        if (!pass) ++missed;
    };
    // The first and last size are read below, which is undefined on an empty set.
    if (sizes.empty()) {
        out << "FAIL nothing was measured\n";
        return 1;
    }
    const size_t small = *sizes.begin();
    const size_t large = *sizes.rbegin();
    const std::string at = " at " + Size_Text(large);
    // With a single size this would divide a value by itself and pass at 1.0 without showing
    // anything about growth.
    if (small != large) {
        judge("transaction" + at + " / at " + Size_Text(small),
              Get(Operation::TRANSACTION, Store::LEDGER, large),
              Get(Operation::TRANSACTION, Store::LEDGER, small), 1.5, false);
    }
    // A bound of 0.1 means the ledger may take at most a tenth of SQLite's time.
    judge("transaction" + at + " / sqlite", Get(Operation::TRANSACTION, Store::LEDGER, large),
          Get(Operation::TRANSACTION, Store::SQLITE, large), 0.1, false);
    judge("load" + at + " / floor", Get(Operation::LOAD, Store::LEDGER, large),
          Get(Operation::LOAD, Store::FLOOR, large), 2.0, false);
    judge("save" + at + " / floor", Get(Operation::SAVE, Store::LEDGER, large),
          Get(Operation::SAVE, Store::FLOOR, large), 2.0, false);
    judge("load + 2 saves" + at + " / floor", Get(Operation::CYCLE, Store::LEDGER, large),
          Get(Operation::CYCLE, Store::FLOOR, large), 2.0, false);
    // Both values are the ledger's own: purging must be strictly faster than a save at the same
    // size.
    judge("purge, half empty," + at + " / save", Get(Operation::PURGE, Store::LEDGER, large),
          Get(Operation::SAVE, Store::LEDGER, large), 1.0, true);
    // Both sides are bytes per account, so the ratio equals that of the totals. Without a file
    // size the target is judged as not measured.
    auto file = file_bytes_.find(large);
    judge("peak memory after load" + at + " / file size",
          Get(Operation::MEMORY, Store::LEDGER, large),
          file == file_bytes_.end() ? std::nullopt : std::optional<double>(file->second), 2.9,
          false);
    // These lines do not add to the returned count; a caller that needs them has Failures().
    for (const std::string& failure : failures_) out << "ERROR " << failure << "\n";
    return missed;
}

// Keeps a reference, so results must outlive the reporter.
RecordingReporter::RecordingReporter(Results& results)
    : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None), results_(results) {}

void RecordingReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // Aggregates over repetitions, such as mean or standard deviation, also arrive here and
        // would overwrite the measured time under the same name.
        if (run.run_type != Run::RT_Iteration) continue;
        // The function name leaves out suffixes such as "/real_time", so it can match the name
        // given to Expect.
        const std::string name = run.run_name.function_name;
        if (run.error_occurred) {
            results_.Record_Failure(name + ": " + run.error_message);
            continue;
        }
        // Guards the division below against a run without iterations.
        if (run.iterations <= 0) continue;
        auto median = run.counters.find("median_s");
        // The accumulated time covers the whole run: 2 s over 400 iterations is recorded as 0.005
        // s. A median_s counter is taken as it is, already in seconds.
        results_.Record_Run(name,
                            median != run.counters.end()
                                ? median->second.value
                                : run.real_accumulated_time / static_cast<double>(run.iterations));
    }
}

}  // namespace bench
