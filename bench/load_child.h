// A load timed in a fresh process of its own, as at a server's start: the
// heap holds nothing yet, and nothing else the benchmark did counts towards
// the peak memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "bench/results.h"

namespace bench {

struct ChildLoad {
    double seconds = 0;    // the load alone
    long baseline_kb = 0;  // resident size just before the load
    long peak_kb = 0;      // peak resident size after it (VmHWM)
    size_t accounts = 0;   // what the load found
    double cpu_seconds = 0;  // the child's processor time, user and system
};

// Runs this program again as "--load-child=STORE --load-source=SOURCE
// --load-empty=EMPTY" and reads back what the child measured; null, with an
// error text, when the child failed. source is the data file, or the
// database for SQLite; empty is a folder holding an empty data file, where
// the ledger starts before it loads source.
std::optional<ChildLoad> Load_In_Child(Store store, const std::string& source,
                                       const std::string& empty, std::string* error);

// The child's side: loads source with the store, prints
// "SECONDS BASELINE_KB PEAK_KB ACCOUNTS" and ends the process without tearing
// the load down. Returns only on a bad store name.
int Run_Load_Child(const std::string& store, const std::string& source, const std::string& empty);

}  // namespace bench
