/*
 * Turns an argument list into one command's run and its exit status. Parse fills an Invocation,
 * whose command word picks a row of COMMANDS; Run then holds the operands and options against that
 * row before it touches the data directory. The directory's settings are read next, since they
 * decide whether the row's file-store or database handler is called. Commands that Is_Change names
 * run with the stop signals held, and the outcome of a change they announced is logged before the
 * status is returned. Context carries the parsed line, settings, streams and announced change
 * through that path.
 */
#include "admin/admin_program.h"

#include <functional>
#include <initializer_list>

#include "admin/bank_view.h"
#include "admin/display_text.h"
#include "admin/exit_status.h"
#include "admin/stop_hold.h"
#include "ledger/bank_settings.h"
#include "server/stand_in_host.h"

namespace admin {

namespace {

// One row serves the lookup, the usage text, the command's help, the argument checks and the
// choice of handler, so a new command needs a row here. If it changes a bank it needs its name in
// Is_Change as well, because nothing in the row says so.
struct CommandInfo {
    const char* name;
    const char* synopsis;
    const char* help;
    // Both bounds are inclusive and count operands only: options, their values and the command
    // word itself are left out.
    int least_operands;
    int most_operands;              // -1: any number
    bool takes_why;                 // --why TEXT, required
    bool takes_name;                // --name NAME
    int (*run)(Context&);           // on the file store; null: refused there
    int (*run_database)(Context&);  // on the database store; null: refused there
};

// The rows are filled by position, so a field added to CommandInfo in the middle shifts the values
// of every row. For show, "1, -1, false, false" reads as one operand or more, no --why and no
// --name. Their order here is the order in which the usage text lists them. The import row has
// takes_why false although --why can be given with it; Run makes that exception itself.
const CommandInfo COMMANDS[] = {
    {"show", "show KEY|NAME...",
     "Shows the accounts each KEY or NAME finds, as the bank would answer: a key\n"
     "(ignoring case) finds the account that answers for it; a name (ignoring\n"
     "case) finds every account of that name. Columns: name, key, balance, and a\n"
     "note (shadowed: a key an earlier account answers for; not a balance: a text\n"
     "commands on that account refuse). Exit 1 when some KEY or NAME finds nothing.\n",
     1, -1, false, false, Show_Command, Show_Command},
    {"top", "top N",
     "Shows the N accounts with the largest balances, largest first (equal\n"
     "balances in file order). Columns: rank, name, key, balance.\n",
     1, 1, false, false, Top_Command, Top_Command},
    {"stats", "stats",
     "Shows how many accounts the bank holds, the credits in them, the largest\n"
     "and smallest balance, and how the balances spread (a histogram by powers\n"
     "of ten).\n",
     0, 0, false, false, Stats_Command, Stats_Command},
    {"set", "set KEY BALANCE --why TEXT [--name NAME]",
     "Sets the balance of KEY's account (whole credits, 0 or more). An account\n"
     "that does not exist yet is opened when --name gives its name. Refused while\n"
     "a server holds the data directory; on the database store it runs beside the\n"
     "servers, in one transaction under their row lock.\n",
     2, 2, true, true, Change_Command, Database_Change_Command},
    {"give", "give KEY AMOUNT --why TEXT [--name NAME]",
     "Adds AMOUNT whole credits (1 or more) to KEY's account; a new account needs\n"
     "--name. Refused while a server holds the data directory; on the database\n"
     "store it runs beside the servers, in one transaction under their row lock.\n",
     2, 2, true, true, Change_Command, Database_Change_Command},
    {"take", "take KEY AMOUNT --why TEXT",
     "Takes AMOUNT whole credits (1 or more) from KEY's account; refused when the\n"
     "account holds less, and while a server holds the data directory; on the\n"
     "database store it runs beside the servers, in one transaction under their\n"
     "row lock.\n",
     2, 2, true, false, Change_Command, Database_Change_Command},
    {"move", "move OLD-KEY NEW-KEY --why TEXT [--name NAME]",
     "Moves the whole balance of OLD-KEY's account to NEW-KEY's (a player whose\n"
     "serial hash changed), added to any balance NEW-KEY holds; OLD-KEY's account\n"
     "is then empty and goes at the save. A new account for NEW-KEY takes\n"
     "OLD-KEY's name unless --name gives one. Refused while a server holds the\n"
     "data directory; on the database store it runs beside the servers, in one\n"
     "transaction locking both rows.\n",
     2, 2, true, true, Change_Command, Database_Change_Command},
    {"check", "check",
     "Reads the data file and the journal, changes nothing, and reports every\n"
     "problem the bank would meet: lines that would not load and why, keys that\n"
     "differ only in case, negative or non-whole balances, the file's encoding and\n"
     "line ends, the journal's state, a server holding the directory; and lists\n"
     "the side files the bank keeps with their line or record counts. Exit 1 when\n"
     "it finds a problem.\n"
     "On the database store: the connection, the schema's version, accounts whose\n"
     "balance is not the sum of their audit rows, negative balances, transaction\n"
     "ids given twice, the transactions mirt_bank.unsettled leaves open, and the\n"
     "side files (the imported data files among them).\n",
     0, 0, false, false, Check_Command, Database_Check_Command},
    {"repair", "repair",
     "Writes the data file anew through the bank's own load and save: lines that\n"
     "cannot load go to mirt_bank.rejected, as the bank does, and a UTF-16 or\n"
     "CR-only file is converted. The original is kept first as\n"
     "mirt_bank.tsv.before-repair-YYYYMMDD-HHMMSS. Refused while a server holds\n"
     "the data directory.\n",
     0, 0, false, false, Repair_Command, nullptr},
    {"history", "history KEY",
     "Shows the moves of KEY's account, newest first: the journal since the last\n"
     "save, mirt_bank.history (the journal's records kept at each save), and the\n"
     "changes this tool made (mirt_bank.admin.log). Columns: time (when known),\n"
     "source, what, balance after. Exit 1 when nothing is found.\n"
     "On the database store: the account's audit rows, newest first: the time,\n"
     "the server (its data directory's identity, bank-admin for this tool's), the\n"
     "path the server was given (- when the row keeps none), the balance after,\n"
     "and the amount, transaction id and, for this tool's, the user and the reason.\n",
     1, 1, false, false, History_Command, Database_History_Command},
    {"journal", "journal FILE",
     "Lists the change records of the journal FILE (a path: one the bank kept\n"
     "aside as mirt_bank.journal.unapplied-..., .journal.damaged-... or\n"
     ".journal.foreign-... (written in another data directory: its changes are that\n"
     "directory's), or mirt_bank.journal itself), reading it only, with the checks\n"
     "the bank's load makes: first the data file the journal's header follows (and\n"
     "the data directory its header names), then for each\n"
     "change record, in order, its sequence number, key, name and the account's\n"
     "whole new balance (so a key's last record is what its account then held).\n"
     "With --tsv, the records alone. An unapplied journal's changes are not in the\n"
     "data file: the load that kept it aside applied none of them. A damaged\n"
     "journal is listed on both sides of the damage, each stretch of damage named\n"
     "with its bytes and the records lost there; its intact records after the\n"
     "latest header or save record of the data file the bank loaded are in the\n"
     "data file (the console line said how many were replayed, and the bank saved\n"
     "them). Put an account right with set KEY BALANCE --name\n"
     "NAME --why TEXT. Exit 1 when the journal is damaged or ends in a record cut\n"
     "short (the records before it are listed, then where and what is wrong), 4\n"
     "when FILE cannot be read or is not a journal.\n",
     1, 1, false, false, Journal_Command, Journal_Command},
    {"handled", "handled FILE|ID --why TEXT",
     "Marks a side file that holds what the bank does not (mirt_bank.rejected,\n"
     "mirt_bank.tsv.edited-..., .replaced-..., mirt_bank.journal.unapplied-...,\n"
     "mirt_bank.journal.damaged-..., mirt_bank.journal.torn-...) as handled, once\n"
     "its accounts are taken in (bank-admin set) or decided against: FILE, a name\n"
     "in the data directory, is moved into the folder mirt_bank.handled/ there,\n"
     "so check no longer counts it. ID, the id of a change check reports as\n"
     "interrupted, gets the outcome \"handled\". Either is logged in\n"
     "mirt_bank.admin.log with the user and the reason.\n",
     1, 1, true, false, Handled_Command, Handled_Command},
    {"new-identity", "new-identity --why TEXT",
     "Gives the data directory an identity of its own (mirt_bank.id), in place of\n"
     "the one it shares with the directory it was copied from: run it in the copy\n"
     "after copying a directory to start a second server from it, before that\n"
     "server starts. Refused while a server holds the directory, while\n"
     "mirt_bank.unsettled holds open transactions (they are settled under the\n"
     "present identity), and while the journal holds changes the data file lacks\n"
     "(start a server there and quit it first). The journal is started afresh\n"
     "under the new identity; the change is logged in mirt_bank.admin.log.\n",
     0, 0, true, false, New_Identity_Command, New_Identity_Command},
    {"unsettled", "unsettled",
     "Database store only. Lists the transactions mirt_bank.unsettled leaves open\n"
     "(a server could not tell whether the database recorded them), each with\n"
     "what the database says of its id: committed, not committed, or settled\n"
     "already and by whom (identity and path). A settlement an earlier build's\n"
     "server made under a path shows as \"settled by PATH: if that was this\n"
     "directory, run `bank-admin settle ID`\". Exit 1 when one is open.\n",
     0, 0, false, false, nullptr, Unsettled_Command},
    {"settle", "settle ID --why TEXT",
     "Database store only. Settles the open transaction ID of mirt_bank.unsettled\n"
     "for a player who never came back, through the database's settlements (so a\n"
     "server and this tool never both settle one id): a deposit that was not\n"
     "recorded, or a withdrawal that was recorded but never paid out, is credited\n"
     "to the account, with an audit row holding the user and the reason; then the\n"
     "settled line is appended to mirt_bank.unsettled. Refused for an id that is\n"
     "not open there, or that is settled already (the refusal says by whom),\n"
     "unless an earlier build's server settled it under a path: then this takes\n"
     "that settlement over, once, as this directory's.\n",
     1, 1, true, false, nullptr, Settle_Command},
    {"import", "import PATH [--skip-bad] [--again --why TEXT]",
     "Database store only. Moves a file-store server's accounts into the shared\n"
     "bank (the database the directory given with --data keeps its bank in).\n"
     "PATH is that server's data directory, or the mirt_bank.tsv in it; it is\n"
     "read as that server's bank would load it (the journal applied), under its\n"
     "lock, so it is refused while the server runs. Keys that differ only in\n"
     "case, and accounts the shared bank already holds for a key, are merged by\n"
     "adding their balances; each merge is listed. Every account goes in, with\n"
     "an audit row each, in one transaction, or none does. A file with lines the\n"
     "bank cannot read is refused (they are listed) unless --skip-bad leaves them\n"
     "out (they stay in the file). An import that repeats an earlier one is\n"
     "refused, naming it: the same file (by its SHA-256), the same data directory\n"
     "(by its identity, mirt_bank.id), the same accounts and balances whatever\n"
     "the file's bytes, or more than half of its keys brought in by an earlier\n"
     "import of a directory without an identity. Afterwards the data file is\n"
     "renamed mirt_bank.tsv.imported-YYYYMMDD-HHMMSS, so no server runs on it\n"
     "again.\n"
     "\n"
     "  --skip-bad   import the accounts of a file with lines the bank cannot\n"
     "               read, leaving those lines out (listed, kept in the file)\n"
     "  --again      import it all the same, though it repeats an earlier import;\n"
     "               needs --why TEXT, kept in every audit row of the import\n",
     1, 1, false, false, nullptr, Import_Command},
    {"export", "export FILE",
     "Database store only. Writes the shared bank's accounts to FILE in the data\n"
     "file's format, in the order they were opened: the bytes bank-server would\n"
     "save for them, so that ONE server can go back to the file store (FILE\n"
     "becomes its mirt_bank.tsv). An export is for one server only: every server\n"
     "given a copy would hold every balance. FILE must not be there yet: an\n"
     "export never replaces a file.\n",
     1, 1, false, false, nullptr, Export_Command},
    {"init", "init",
     "Database store only. Creates the bank schema (this build's version) in the\n"
     "database, when it holds none, in one transaction under the schema lock;\n"
     "says so when it is there already. A server's load creates a missing schema\n"
     "too (waiting a few seconds at most); init makes it before any server starts,\n"
     "or after a load that could not reach the database. Refused for an older\n"
     "schema (see upgrade).\n",
     0, 0, false, false, nullptr, Init_Command},
    {"upgrade", "upgrade",
     "Database store only. Brings an older bank schema to this build's version in\n"
     "place, in one transaction under the schema lock, keeping every row (this\n"
     "needs the tables' owner). While it runs every server's commands wait on\n"
     "its locks past their deadline and are answered \"not available\": run it\n"
     "with the servers stopped (a server of an earlier build refuses the new\n"
     "schema), then start them on this build. Refused when there is no schema\n"
     "(see init).\n",
     0, 0, false, false, nullptr, Upgrade_Command},
};

// The commands that change a bank: each announces its change in
// mirt_bank.admin.log first, and holds the stop signals while it runs.
bool Is_Change(const std::string& name) {
    // Names must match the table's exactly. The handled and new-identity commands need a --why too
    // but are not in this list, so Run calls them without the signal hold, logs no outcome for
    // them itself, and refuses them --again ID.
    for (const char* change : {"set", "give", "take", "move", "repair", "import", "settle"}) {
        if (name == change) return true;
    }
    return false;
}

// Compares the whole name with case, so "Show" or "sho" finds nothing and gives null, which the
// caller must test. The pointer is into the constant table, so it stays valid for the whole run.
const CommandInfo* Find_Command(const std::string& name) {
    for (const CommandInfo& command : COMMANDS) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

std::string Usage_Text() {
    std::string text =
        "usage: bank-admin [--data DIR] [--tsv] COMMAND ...\n"
        "\n"
        "Looks into, checks and corrects a bank's data directory without\n"
        "hand-editing its files. Commands:\n";
    // The synopses come from the table, so a new row appears here by itself; the option and exit
    // status paragraphs below are plain text and have to be kept in step by hand.
    for (const CommandInfo& command : COMMANDS) {
        text += "  ";
        text += command.synopsis;
        text += "\n";
    }
    text +=
        "\n"
        "Options:\n"
        "  --data DIR   the data directory, as bank-server takes it (default: data)\n"
        "  --tsv        tab-separated output for scripts, without a header line;\n"
        "               control bytes in names and keys are shown as \\xNN\n"
        "  --help       this text; bank-admin COMMAND --help tells about one command\n"
        "  --again ID   make a change once more although the same one, interrupted,\n"
        "               took effect (ID as check lists it)\n"
        "\n"
        "Changes (set, give, take, move, repair) go through the bank's own load and\n"
        "save, only while no server holds the directory, and each is appended to\n"
        "mirt_bank.admin.log with the time, the user and the reason (--why).\n"        "Each change (set, give, take, move, repair, import, settle) is announced in\n"
        "mirt_bank.admin.log, flushed, before it is made, and its outcome follows.\n"
        "SIGINT, SIGTERM or SIGHUP (Ctrl-C) before that ends the tool with nothing\n"
        "changed (exit 128 + the signal); during the change it is held until the\n"
        "change has committed and been read back, which is then said. A change cut\n"
        "off by a kill or a power loss is listed by check, with whether it took\n"
        "effect; the same change right after one that took effect is refused unless\n"
        "--again ID names it.\n"
        "\n"
        "When the directory's mirt_bank.ini selects the database store\n"
        "(MirtBankStore=postgresql), the commands work on the database that\n"
        "MirtBankDatabase names, with the same output: show, top and stats read the\n"
        "accounts in one streamed query; set, give, take and move each make one\n"
        "database transaction under the row lock the servers take, so they are safe\n"
        "while servers run (mirt_bank.lock is not taken), and record one audit row\n"
        "per account changed with the user and the reason; repair does not apply.\n"
        "The tool waits up to 10 seconds (or MirtBankDatabaseTimeout when longer)\n"
        "for the connection and for a row a server holds. The connection string is\n"
        "never printed.\n"
        "\n"
        "Exit status: 0 success, 1 check found problems (or nothing matched, or the\n"
        "journal listed is damaged or cut short), 2 bad use, 3 refused (a server holds\n"
        "the directory, or the change is not allowed), 4 the data directory or a file\n"
        "in it cannot be read or written (or is not a journal), or the database cannot\n"
        "be reached or used.\n";
    return text;
}

// Joins the row's synopsis and help, then describes the options its flags allow. The help text of
// a row has to end in a newline, since the option lines are appended straight after it.
std::string Command_Help(const CommandInfo& command) {
    std::string text = std::string("usage: bank-admin [--data DIR] [--tsv] ") + command.synopsis +
                       "\n\n" + command.help;
    if (command.takes_why) {
        text +=
            "\n  --why TEXT   the reason (required), kept in mirt_bank.admin.log, or in the\n"
            "               audit row on the database store\n";
    }
    if (command.takes_name) {
        // The blank line before the options is written once: by the --why text when the command
        // takes one, otherwise here. For set, which takes both, --name follows directly under
        // --why.
        text += std::string(command.takes_why ? "" : "\n") +
                "  --name NAME  the name of an account this opens\n";
    }
    return text;
}

// Makes a prefix that file names can be appended to: "data" becomes "data/", while "data/" and
// "data\" stay as they are. Empty stays empty, because adding a slash would turn the current
// directory into the root.
std::string With_Separator(const std::string& directory) {
    if (directory.empty()) return "";
    const char last = directory.back();
    if (last == '/' || last == '\\') return directory;
    return directory + "/";
}

// Parses the arguments; false with *error for bad use.
bool Parse(const std::vector<std::string>& args, Invocation* invocation, std::string* error) {
    // Set by a bare "--"; from then on arguments are taken as they stand, as the command or as
    // operands. That is how an account name starting with a dash can be given, as in show -- -Bob.
    bool options_done = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!options_done && arg == "--") {
            options_done = true;
            continue;
        }
        // A dash followed by a digit is not an option, so in "give KEY -5" the -5 becomes an
        // operand and reaches the command instead of being called an unknown option. A lone "-" is
        // an operand too, as it is only one character long.
        if (!options_done && arg.size() > 1 && arg[0] == '-' &&
            !(arg.size() > 1 && arg[1] >= '0' && arg[1] <= '9')) {
            // Parsing goes on after --help, so the command word may come before or after it, and a
            // bad option later in the line still fails the parse.
            if (arg == "--help" || arg == "-h") {
                invocation->help = true;
                continue;
            }
            if (arg == "--tsv") {
                invocation->tsv = true;
                continue;
            }
            if (arg == "--skip-bad") {
                invocation->skip_bad = true;
                continue;
            }
            // import's own --again takes no value; any other change's takes
            // the id of the interrupted change it makes once more.
            if (arg == "--again" && invocation->command == "import") {
                // This depends on the command word having been read already. In "import PATH
                // --again" it is a flag; with --again ahead of the word import, the next argument
                // is taken as an ID by the branch below, and Run refuses that for import.
                invocation->again = true;
                continue;
            }
            if (arg == "--data" || arg == "--why" || arg == "--name" || arg == "--again") {
                // The last argument has no successor, so this test must come before args[++i]
                // reads one.
                if (i + 1 >= args.size()) {
                    *error = "option " + arg + " needs a value";
                    return false;
                }
                // The next argument is the value whatever it looks like: "--why --tsv" makes
                // "--tsv" the reason. Advancing i keeps the loop from reading the value again as
                // an operand. When an option is repeated, the last value stands.
                const std::string& value = args[++i];
                if (arg == "--data") {
                    // An empty path would pass through With_Separator as empty, which stands for
                    // the current directory, so it is refused rather than quietly pointing the
                    // tool there. Empty values of --why and --name are left to Run, which knows
                    // the command by then.
                    if (value.empty()) {
                        *error = "option --data needs a directory";
                        return false;
                    }
                    invocation->data = value;
                } else if (arg == "--why") {
                    invocation->why = value;
                } else if (arg == "--again") {
                    invocation->again_id = value;
                } else {
                    invocation->name = value;
                }
                continue;
            }
            *error = "unknown option \"" + Escaped(arg) + "\"";
            return false;
        }
        // The first argument that is not an option is the command and the later ones are its
        // operands, so options may stand before, between or after them. An empty first argument
        // leaves command empty, and the next one is then taken for it.
        if (invocation->command.empty()) {
            invocation->command = arg;
        } else {
            invocation->operands.push_back(arg);
        }
    }
    return true;
}

}  // namespace

// The invocation is copied into the context, but the two streams are held by reference and must
// outlive it. The directory gets its separator here, while invocation.data keeps the path as it
// was typed, for messages.
Context::Context(const Invocation& parsed, std::ostream& out_stream, std::ostream& err_stream)
    : invocation(parsed),
      directory(With_Separator(parsed.data)),
      out(out_stream),
      err(err_stream) {}

void Context::Fail(const std::string& text) const {
    // Finished before anything is written to err, so that the message does not land on a
    // half-drawn progress line. This works in a const method because progress is mutable.
    progress.Finish();
    err << "bank-admin: " << invocation.command << ": " << text << "\n";
}

bool Context::Directory_Is_There() const {
    // An empty directory is the current one, but a path query needs a name for it, hence the ".".
    if (State_Of(directory.empty() ? "." : directory) == PATH_DIRECTORY) return true;
    Fail("cannot use data directory \"" + Escaped(invocation.data) +
         "\": it is not there, or not a directory");
    return false;
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Invocation invocation;
    std::string error;
    // A parse error wins over --help: "--help --bogus" reports the unknown option and gives the
    // bad use status.
    if (!Parse(args, &invocation, &error)) {
        err << "bank-admin: " << error << "\n"
            << "Try bank-admin --help.\n";
        return EXIT_BAD_USE;
    }
    if (invocation.command.empty()) {
        // Help that was asked for goes to out with success. The same text after a missing command
        // goes to err with a failure status, so a script reading the output does not take it for
        // data.
        if (invocation.help) {
            out << Usage_Text();
            return EXIT_DONE;
        }
        err << "bank-admin: no command given\n" << Usage_Text();
        return EXIT_BAD_USE;
    }
    const CommandInfo* command = Find_Command(invocation.command);
    if (command == nullptr) {
        err << "bank-admin: unknown command \"" << Escaped(invocation.command) << "\"\n"
            << "Try bank-admin --help.\n";
        return EXIT_BAD_USE;
    }
    // Comes before the argument checks, so "set --help" works without a key, a balance or a
    // reason. It also comes before the settings are read, so help does not depend on the data
    // directory.
    if (invocation.help) {
        out << Command_Help(*command);
        return EXIT_DONE;
    }
    const int count = static_cast<int>(invocation.operands.size());
    // A negative most_operands skips the upper bound. "set KEY" has one operand where two are the
    // least and is refused; show with five passes, as its -1 sets no limit.
    if (count < command->least_operands ||
        (command->most_operands >= 0 && count > command->most_operands)) {
        err << "bank-admin: " << command->name << ": wrong number of arguments\n"
            << "usage: bank-admin " << command->synopsis << "\n";
        return EXIT_BAD_USE;
    }
    const bool import = invocation.command == "import";
    // The again flag is set only when import was the command at that point, so this guards the
    // rule rather than parsing. An --again ID of another command is kept in again_id and checked
    // further down.
    if (invocation.again && !import) {
        err << "bank-admin: " << command->name << ": takes no --again\n";
        return EXIT_BAD_USE;
    }
    // Lets --why through in two cases: the row takes it, or it is an import with --again. A plain
    // "import PATH --why TEXT" is refused with its own wording, so the operator learns that
    // --again is what makes a reason apply.
    if (invocation.why && !command->takes_why && !(import && invocation.again)) {
        err << "bank-admin: " << command->name
            << (import ? ": takes --why only with --again\n" : ": takes no --why\n");
        return EXIT_BAD_USE;
    }
    // A reason given as an empty string counts as none, here and in the check for the commands
    // whose row requires one. Testing the optional first keeps -> from being used on an empty one.
    if (invocation.again && (!invocation.why || invocation.why->empty())) {
        err << "bank-admin: " << command->name
            << ": --again needs a reason: --why TEXT (it is kept in the import's audit rows)\n";
        return EXIT_BAD_USE;
    }
    if (invocation.name && !command->takes_name) {
        err << "bank-admin: " << command->name << ": takes no --name\n";
        return EXIT_BAD_USE;
    }
    if (command->takes_why && (!invocation.why || invocation.why->empty())) {
        err << "bank-admin: " << command->name
            << ": needs a reason: --why TEXT (it is kept with the change)\n";
        return EXIT_BAD_USE;
    }
    if (invocation.skip_bad && !import) {
        err << "bank-admin: " << command->name << ": takes no --skip-bad\n";
        return EXIT_BAD_USE;
    }
    // Only a command that takes --name gets this far with one, so the handlers see either no name
    // at all or one that is not empty.
    if (invocation.name && invocation.name->empty()) {
        err << "bank-admin: " << command->name << ": --name needs a name\n";
        return EXIT_BAD_USE;
    }
    // The ledger runs over the host's interface; the stand-in host gives it
    // the data directory. Its console lines come to the context.
    standin::Host& host = standin::Host::Get();
    host.Reset();
    // Set after Reset and before the context is built and a handler is called, so the ledger code
    // the handler runs finds this run's directory on the host.
    host.Set_Data_Directory(invocation.data);
    Context context(invocation, out, err);
    // The directory's settings say which store holds the bank: the data
    // file, or the database they name.
    context.settings.Read_File(context.directory.c_str(), context.bank_lines->Report());
    // Settled once, before any handler runs: the choice of handler, the refusal texts and the
    // logging of the outcome below all go by this flag.
    context.database = context.settings.Store == BANK_STORE_KIND_POSTGRESQL;
    const std::vector<std::string> setting_lines = context.bank_lines->Lines();
    // The lines were copied just above, so they can still be shown below, while the command starts
    // with an empty collection holding only what the ledger reports during its own work.
    context.bank_lines->Clear();
    // On the database store no bank loads to say it: a setting the bank
    // could not use is said here, as the bank says it.
    for (const std::string& line : context.database ? setting_lines : std::vector<std::string>()) {
        const std::string text = BankLines::Text_Of(line);
        if (!text.empty()) context.Fail("the bank says: " + text);
    }
    // A misnamed store names no bank the tool could work on: the data file
    // may not be the bank, and the database may not be meant.
    if (context.settings.Store == BANK_STORE_KIND_UNKNOWN) {
        for (const std::string& line : setting_lines) {
            const std::string text = BankLines::Text_Of(line);
            if (text.find(BANK_SETTINGS_STORE_KEY) != std::string::npos)
                context.Fail("refused: the bank says: " + text);
        }
        return EXIT_REFUSED;
    }
    int (*run)(Context&) = context.database ? command->run_database : command->run;
    // Is_Change holds import as well, but import's --again is a flag without an ID, so it is
    // excluded by name. An ID reaches this point with import when --again stood before the command
    // word.
    if (invocation.again_id && (!Is_Change(command->name) || invocation.command == "import")) {
        context.Fail("takes no --again ID");
        return EXIT_BAD_USE;
    }
    // A null handler marks a command the chosen store does not have: repair on the database store;
    // import, settle or init on the file store. The command line was well formed, so the status is
    // EXIT_REFUSED and not EXIT_BAD_USE.
    if (run == nullptr) {
        context.Fail(
            context.database
                ? std::string("refused: the bank of this data directory is kept in a database (") +
                      BANK_SETTINGS_STORE_KEY + " in mirt_bank.ini); " + command->name +
                      " works on the file store only"
                : std::string("refused: the bank of this data directory is kept in its data "
                              "file; ") +
                      command->name + " works on the database store only");
        return EXIT_REFUSED;
    }
    // The other commands end here, without the signal hold and without an outcome record from Run.
    if (!Is_Change(command->name)) return run(context);
    // A stop before the change's intent ends the tool at once (nothing has
    // changed); after it, the change runs to its end and its outcome is
    // logged before the stop is told.
    StopHold::Catch();
    int status = run(context);
    // No intent is declared when the handler returned before announcing a change, so there is
    // nothing to close. A handler may also have finished its intent itself; the second test keeps
    // a second outcome from being logged.
    if (context.intent.Declared() && !context.intent.Finished()) {
        std::string mark = "-";
        std::string error;
        // On the database store the mark stays "-" and the data file is not looked at. On the file
        // store the mark is taken after the handler has returned, so it is that of the file as the
        // command left it. If it cannot be taken, the && below skips Finish and error tells why.
        bool logged = context.database || Data_File_Mark(context.directory, &mark, &error);
        // The outcome is "done" for EXIT_DONE and otherwise carries the number: a handler that
        // returns 3 is logged as "failed 3".
        logged = logged && context.intent.Finish(
                               status == EXIT_DONE ? "done" : "failed " + std::to_string(status),
                               mark, &error);
        if (!logged) {
            context.Fail((status == EXIT_DONE ? "the change is made, but " : "") +
                         std::string("its outcome could not be logged: ") + error);
            // A change that was made but not logged must not look like plain success, so done
            // becomes EXIT_UNREACHABLE. A status that was already a failure is kept, as it says
            // more about what went wrong.
            if (status == EXIT_DONE) status = EXIT_UNREACHABLE;
        }
    }
    // Told only now, after the attempt to log the outcome, so the message speaks of a change that
    // has ended. The held signal does not alter the status returned.
    if (StopHold::Held() != 0) {
        context.Fail(status == EXIT_DONE ? "a stop signal was held until the change committed"
                                         : "a stop signal was held until the change ended");
    }
    // Comes after the outcome and the message about a held signal, so both are out before the hold
    // is declared over. Every path that called Catch and returned from the handler passes here.
    StopHold::Finished();
    return status;
}

}  // namespace admin
