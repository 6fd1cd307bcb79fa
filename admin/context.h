// What every bank-admin command runs with: the command line as parsed, the
// data directory and its settings, the output streams, the progress line and
// the change the run announces.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "admin/bank_lines.h"
#include "admin/change_log/change_intent.h"
#include "admin/output/progress_line.h"
#include "ledger/bank_settings.h"

namespace admin {

// The command line, parsed.
struct Invocation {
    std::string data = "data";  // as bank-server takes it
    bool tsv = false;
    bool help = false;
    std::string command;
    std::vector<std::string> operands;
    std::optional<std::string> why;
    std::optional<std::string> name;
    bool skip_bad = false;  // import: leave out the lines it cannot read
    bool again = false;     // import: import though it repeats an earlier import (with --why)
    // --again ID: the id of an interrupted change that took effect, to be
    // made once more.
    std::optional<std::string> again_id;
};

// What a command runs with.
struct Context {
    Invocation invocation;
    std::string directory;  // the data directory, ending in its separator
    // Its mirt_bank.ini; database: the bank is kept in the database it names.
    BankSettingsClass settings;
    bool database = false;
    std::ostream& out;
    std::ostream& err;
    // Wiped before any error line; the ledger's work is timed on it.
    mutable ProgressLine progress;
    // The change this run announced, if any; its outcome is logged when the
    // command returns.
    ChangeIntent intent;
    // What the ledger reported this run, whichever context it ran under.
    std::shared_ptr<BankLines> bank_lines = std::make_shared<BankLines>();

    Context(const Invocation& parsed, std::ostream& out_stream, std::ostream& err_stream);
    // "bank-admin: COMMAND: text" on standard error, text as it is given
    // (callers escape outside text in it), after wiping the progress line.
    void Fail(const std::string& text) const;
    // The data directory is there; else said, and false.
    bool Directory_Is_There() const;
};

}  // namespace admin
