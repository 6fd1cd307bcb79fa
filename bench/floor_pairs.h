// The ledger against the I/O floor in rounds that alternate the two, so that
// whatever else the machine does weighs on both alike: each round runs the
// ledger's operation and then the floor's, each in a fresh process, and
// gives one ratio. Printed per size: both medians, every round's ratio, their
// median and spread, and the verdict against each target.
//
//   load            the ledger's Load of the data file / the floor's read into lines
//   save            one Save of the loaded ledger / the floor's durable write
//   load + 2 saves  Load, Save, Save timed in the child / read, scan, two durable writes
//   start + stop    the whole bank-server process, started on the data
//                   directory and told to quit (load, journal, two saves,
//                   teardown) / the whole floor process doing read, scan and
//                   two durable writes
//   memory          peak resident bytes after the load / the data file's size
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace bench {

// Runs rounds rounds at each size in the workspace (Workspace::Get) and
// prints the table to out; returns the number of targets missed (or not
// measured). bank_server is the bank-server program ("" skips the process
// rows).
int Run_Floor_Pairs(const std::vector<size_t>& sizes, int rounds, const std::string& bank_server,
                    std::ostream& out);

// The child's side of one timed operation (--pair-child=KIND): prints
// "SECONDS" and ends the process without tearing anything down.
int Run_Pair_Child(const std::string& kind, const std::string& file, const std::string& empty);

}  // namespace bench
