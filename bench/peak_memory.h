// Peak resident memory of a load, measured in a child process of its own so
// that nothing else the benchmark did counts towards it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "bench/results.h"

namespace bench {

struct PeakMemory {
    long baseline_kb = 0;  // resident size just before the load
    long peak_kb = 0;      // peak resident size after it (VmHWM)
    size_t accounts = 0;   // what the load found
};

// Runs this program again as "--memory-child=STORE --memory-source=SOURCE"
// and reads back what the child measured; an error text when the child
// failed. source is a folder holding the data file, or a database for
// SQLite.
std::optional<PeakMemory> Measure_In_Child(Store store, const std::string& source,
                                           std::string* error);

// The child's side: loads source with the store, prints
// "BASELINE_KB PEAK_KB ACCOUNTS" and ends the process without tearing the
// load down. Returns only on a bad store name.
int Run_Memory_Child(const std::string& store, const std::string& source);

}  // namespace bench
