// bank-admin: the operator's tool on a bank's data directory. Parses the
// command line, prints help, runs one command and gives its exit status
// (exit_status.h).
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "admin/bank_lines.h"
#include "admin/change_intent.h"
#include "admin/progress_line.h"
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

// Runs bank-admin with its arguments (without the program name).
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The commands, each in its own file.
int Show_Command(Context& context);
int Top_Command(Context& context);
int Stats_Command(Context& context);
int Change_Command(Context& context);  // set, give, take, move
int Check_Command(Context& context);
int Repair_Command(Context& context);
int History_Command(Context& context);
int Journal_Command(Context& context);  // either store: it reads a file by path
int New_Identity_Command(Context& context);  // either store: the directory's own file
int Unsettled_Command(Context& context);
int Settle_Command(Context& context);
int Handled_Command(Context& context);  // either store

// The same commands on the database store.
int Database_Check_Command(Context& context);
int Database_Change_Command(Context& context);
int Database_History_Command(Context& context);
int Import_Command(Context& context);
int Export_Command(Context& context);
int Init_Command(Context& context);
int Upgrade_Command(Context& context);

}  // namespace admin
