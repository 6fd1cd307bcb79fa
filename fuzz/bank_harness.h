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

// Watches the credits in play (the players' credits plus the bank's
// balances) from its construction to Check. The balances are read from the
// data file the ledger writes at event 16, since the ledger lives in the
// module; each save also drops empty accounts, as any event 16 does.
class CreditAudit {
public:
    // Saves the ledger and takes the credits in play.
    explicit CreditAudit(const std::string& input);
    // The host itself gave or took credits (a join, a leave, a new value):
    // what the players held before and after.
    void Host_Moved(double before, double after);
    // A command ran, which may round the credits by one float step.
    void Command_Ran() { ++commands_; }
    // Saves the ledger and checks that the saved file loads back with the
    // same accounts, and that no command made or lost a credit. The latter
    // only where floats hold every value exactly: every balance whole, and
    // every credit and balance magnitude together finite and below 2^24.
    void Check(const std::string& commands);

private:
    const std::string& input_;
    double expected_ = 0;
    double bound_ = 0;
    bool exact_ = false;
    int commands_ = 0;
};

// The players' credits, summed; magnitudes when asked.
double Players_Credits(bool magnitudes = false);

// Checks that every page from index first on is one of the bank's own
// messages, its numbers printed as "%.0f" prints them: text from a player or
// a file never reaches a page, nor is used as a format.
void Check_Pages(size_t first, const std::string& input);

}  // namespace fuzzing
