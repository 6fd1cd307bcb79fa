// What the fuzzers that drive the real module share: one scratch data
// folder, the module loaded once for the whole run, a ledger reset to given
// files before each input, and the checks made after each command.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

class BankListClass;

namespace fuzzing {

// Reports a broken check with what was being run, then aborts, so that
// libFuzzer (or the replay) records the input as a crash.
[[noreturn]] void Fail(const std::string& what, const std::string& input);

// The scratch data folder (the host's data directory), made on first use and
// removed at exit.
const std::string& Data_Folder();

// Loads the module on first use (building its ledger over Data_Folder()) and
// keeps it loaded until exit; the ledger the module holds. Loading or
// unloading per input would give libFuzzer's counters for the module away.
BankListClass& Bank();

// Brings the loaded module to a known state before an input: no players, no
// records, the settings file holding settings (none when empty) read through
// event 0, and the data file holding data read through event 12. The data
// file gets a stamp of its own each time, so event 12 always reads it.
void Reset_Bank(const std::string& settings, const std::string& data);

// The players' credits plus the bank's balances, and whether that sum is
// exact: every balance whole, and every credit and balance magnitude together
// finite and below 2^24, where a float holds every whole credit. Balances
// read as the ledger reads them (a text that is no number reads as 0).
struct Total {
    double sum = 0;
    bool exact = false;
    // Largest player credits seen; their rounding (one float step) is the
    // only slack a command may leave.
    float largest_credits = 0;
};
Total Bank_Total();

// Checks that one command moved no credit: when the total before was exact,
// the totals before and after agree up to one float step of the credits.
void Check_Conserved(const Total& before, const Total& after, const std::string& command,
                     const std::string& input);

// Checks that every page from index first on is one of the bank's own
// messages, its numbers printed as "%.0f" prints them: text from a player or
// a file never reaches a page, nor is used as a format.
void Check_Pages(size_t first, const std::string& input);

}  // namespace fuzzing
