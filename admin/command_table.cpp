// The commands' table: the help texts, the options, the stores and the
// entry points.
#include "admin/command_table.h"

#include <vector>

#include "admin/commands/commands.h"

namespace admin {

namespace {

// Entries are filled by position, in CommandEntry's field order: name, synopsis, help, least and
// most operands, takes_why, takes_name, stores, changes, run. The two counts stand side by side,
// as do the two option flags, so a swapped pair still compiles and shows up as wrong refusals from
// Use_Error. For set, "2, 2, true, true" means exactly two operands, a required reason and a
// permitted --name; take differs in its last flag, since it never opens an account. Each help text
// ends in "\n", which Command_Help relies on when it appends the option lines.
const std::vector<CommandEntry> COMMANDS = {
    {"show", "show KEY|NAME...",
     "Shows the accounts each KEY or NAME finds, as the bank would answer: a key\n"
     "(ignoring case) finds the account that answers for it; a name (ignoring\n"
     "case) finds every account of that name. Columns: name, key, balance, and a\n"
     "note (shadowed: a key an earlier account answers for; not a balance: a text\n"
     "commands on that account refuse). Exit 1 when some KEY or NAME finds nothing.\n",
     1, -1, false, false,
     Stores::BOTH, false, Show_Command},
    {"top", "top N",
     "Shows the N accounts with the largest balances, largest first (equal\n"
     "balances in file order). Columns: rank, name, key, balance.\n",
     1, 1, false, false,
     Stores::BOTH, false, Top_Command},
    {"stats", "stats",
     "Shows how many accounts the bank holds, the credits in them, the largest\n"
     "and smallest balance, and how the balances spread (a histogram by powers\n"
     "of ten).\n",
     0, 0, false, false,
     Stores::BOTH, false, Stats_Command},
    {"set", "set KEY BALANCE --why TEXT [--name NAME]",
     "Sets the balance of KEY's account (whole credits, 0 or more). An account\n"
     "that does not exist yet is opened when --name gives its name. Refused while\n"
     "a server holds the data directory; on the database store it runs beside the\n"
     "servers, in one transaction under their row lock.\n",
     2, 2, true, true,
     Stores::BOTH, true, Change_Command},
    {"give", "give KEY AMOUNT --why TEXT [--name NAME]",
     "Adds AMOUNT whole credits (1 or more) to KEY's account; a new account needs\n"
     "--name. Refused while a server holds the data directory; on the database\n"
     "store it runs beside the servers, in one transaction under their row lock.\n",
     2, 2, true, true,
     Stores::BOTH, true, Change_Command},
    {"take", "take KEY AMOUNT --why TEXT",
     "Takes AMOUNT whole credits (1 or more) from KEY's account; refused when the\n"
     "account holds less, and while a server holds the data directory; on the\n"
     "database store it runs beside the servers, in one transaction under their\n"
     "row lock.\n",
     2, 2, true, false,
     Stores::BOTH, true, Change_Command},
    {"move", "move OLD-KEY NEW-KEY --why TEXT [--name NAME]",
     "Moves the whole balance of OLD-KEY's account to NEW-KEY's (a player whose\n"
     "serial hash changed), added to any balance NEW-KEY holds; OLD-KEY's account\n"
     "is then empty and goes at the save. A new account for NEW-KEY takes\n"
     "OLD-KEY's name unless --name gives one. Refused while a server holds the\n"
     "data directory; on the database store it runs beside the servers, in one\n"
     "transaction locking both rows.\n",
     2, 2, true, true,
     Stores::BOTH, true, Change_Command},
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
     0, 0, false, false,
     Stores::BOTH, false, Check_Command},
    {"repair", "repair",
     "Writes the data file anew through the bank's own load and save: lines that\n"
     "cannot load go to mirt_bank.rejected, as the bank does, and a UTF-16 or\n"
     "CR-only file is converted. The original is kept first as\n"
     "mirt_bank.tsv.before-repair-YYYYMMDD-HHMMSS. Refused while a server holds\n"
     "the data directory.\n",
     0, 0, false, false,
     Stores::FILE_ONLY, true, Repair_Command},
    {"history", "history KEY",
     "Shows the moves of KEY's account, newest first: the journal since the last\n"
     "save, mirt_bank.history (the journal's records kept at each save), and the\n"
     "changes this tool made (mirt_bank.admin.log). Columns: time (when known),\n"
     "source, what, balance after. Exit 1 when nothing is found.\n"
     "On the database store: the account's audit rows, newest first: the time,\n"
     "the server (its data directory's identity, bank-admin for this tool's), the\n"
     "path the server was given (- when the row keeps none), the balance after,\n"
     "and the amount, transaction id and, for this tool's, the user and the reason.\n",
     1, 1, false, false,
     Stores::BOTH, false, History_Command},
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
     1, 1, false, false,
     Stores::BOTH, false, Journal_Command},
    {"handled", "handled FILE|ID --why TEXT",
     "Marks a side file that holds what the bank does not (mirt_bank.rejected,\n"
     "mirt_bank.tsv.edited-..., .replaced-..., mirt_bank.journal.unapplied-...,\n"
     "mirt_bank.journal.damaged-..., mirt_bank.journal.torn-...) as handled, once\n"
     "its accounts are taken in (bank-admin set) or decided against: FILE, a name\n"
     "in the data directory, is moved into the folder mirt_bank.handled/ there,\n"
     "so check no longer counts it. ID, the id of a change check reports as\n"
     "interrupted, gets the outcome \"handled\". Either is logged in\n"
     "mirt_bank.admin.log with the user and the reason.\n",
     1, 1, true, false,
     Stores::BOTH, false, Handled_Command},
    {"new-identity", "new-identity --why TEXT",
     "Gives the data directory an identity of its own (mirt_bank.id), in place of\n"
     "the one it shares with the directory it was copied from: run it in the copy\n"
     "after copying a directory to start a second server from it, before that\n"
     "server starts. Refused while a server holds the directory, while\n"
     "mirt_bank.unsettled holds open transactions (they are settled under the\n"
     "present identity), and while the journal holds changes the data file lacks\n"
     "(start a server there and quit it first). The journal is started afresh\n"
     "under the new identity; the change is logged in mirt_bank.admin.log.\n",
     0, 0, true, false,
     Stores::BOTH, false, New_Identity_Command},
    {"unsettled", "unsettled",
     "Database store only. Lists the transactions mirt_bank.unsettled leaves open\n"
     "(a server could not tell whether the database recorded them), each with\n"
     "what the database says of its id: committed, not committed, or settled\n"
     "already and by whom (identity and path). A settlement an earlier build's\n"
     "server made under a path shows as \"settled by PATH: if that was this\n"
     "directory, run `bank-admin settle ID`\". Exit 1 when one is open.\n",
     0, 0, false, false,
     Stores::DATABASE_ONLY, false, Unsettled_Command},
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
     1, 1, true, false,
     Stores::DATABASE_ONLY, true, Settle_Command},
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
     1, 1, false, false,
     Stores::DATABASE_ONLY, true, Import_Command},
    {"export", "export FILE",
     "Database store only. Writes the shared bank's accounts to FILE in the data\n"
     "file's format, in the order they were opened: the bytes bank-server would\n"
     "save for them, so that ONE server can go back to the file store (FILE\n"
     "becomes its mirt_bank.tsv). An export is for one server only: every server\n"
     "given a copy would hold every balance. FILE must not be there yet: an\n"
     "export never replaces a file.\n",
     1, 1, false, false,
     Stores::DATABASE_ONLY, false, Export_Command},
    {"init", "init",
     "Database store only. Creates the bank schema (this build's version) in the\n"
     "database, when it holds none, in one transaction under the schema lock;\n"
     "says so when it is there already. A server's load creates a missing schema\n"
     "too (waiting a few seconds at most); init makes it before any server starts,\n"
     "or after a load that could not reach the database. Refused for an older\n"
     "schema (see upgrade).\n",
     0, 0, false, false,
     Stores::DATABASE_ONLY, false, Init_Command},
    {"upgrade", "upgrade",
     "Database store only. Brings an older bank schema to this build's version in\n"
     "place, in one transaction under the schema lock, keeping every row (this\n"
     "needs the tables' owner). While it runs every server's commands wait on\n"
     "its locks past their deadline and are answered \"not available\": run it\n"
     "with the servers stopped (a server of an earlier build refuses the new\n"
     "schema), then start them on this build. Refused when there is no schema\n"
     "(see init).\n",
     0, 0, false, false,
     Stores::DATABASE_ONLY, false, Upgrade_Command},
};

}  // namespace

// Hands out the table itself, not a copy, so pointers and references to its entries hold for as
// long as the program runs; being const, it cannot be resized or reordered under them. The table
// is a namespace-scope vector filled at program start, and the order of such initialization
// between source files is not fixed by the language: code that runs from another file's static
// initializer must not call this, as it could meet a vector not yet built. The order of the
// entries is what Usage_Text prints, so moving one changes the help.
const std::vector<CommandEntry>& Commands() { return COMMANDS; }

// The name is more than a look-up key. Parse and Use_Error compare it with "import", and set,
// give, take and move share one entry point, Change_Command, whose rules tell them apart by the
// same text. Renaming an entry here therefore means changing those comparisons too: in Decide, a
// command that is neither "move", "take" nor "set" is worked out as a give, so a renamed take
// would add credits where it should remove them. The pointer returned refers into the table and
// must not be freed.
const CommandEntry* Find_Command(const std::string& name) {
    // The loop variable has to be a reference: the function returns its address, and with a copy
    // per round that address would be dangling as soon as the function returned. The search runs
    // from the front, so if two entries had the same name the first would answer and the second
    // could not be reached, though Usage_Text would still list both. A plain scan is enough for a
    // table this short, looked up by the name on the command line.
    for (const CommandEntry& command : COMMANDS) {
        // name is a std::string, so this compares the characters and not the pointers. The match
        // is exact: "take" passes show, top, stats, set and give and stops at the sixth entry,
        // while "Take", "tak" or "take " run through to the end. Unlike account keys, command
        // names are not matched ignoring case. The text compared is the entry's name alone, not
        // its synopsis, which also holds the operands.
        if (name == command.name) return &command;
    }
    // Reached for a misspelt command and also for an empty name, which is what Parse leaves when
    // the line held options alone. A caller must test for null before going on, because
    // Command_Help, Use_Error and Store_Refusal take the entry by reference and read it at once.
    return nullptr;
}

}  // namespace admin
