// Names and values the ledger shares with the plug-in around it, and every
// name of a file in the bank's data directory, declared here once for the
// ledger, the file layer's lock, the plug-in, the tool and the tests. No
// includes, constants only: any layer may include it for a name.
#pragma once

// The settings file the host reads for the bank, and the data file of the
// accounts in the host's data directory.
const char BANK_SETTINGS_FILE[] = "mirt_bank.ini";
// The section of the settings file that holds the bank's keys.
const char BANK_SETTINGS_SECTION[] = "MirtBankSystem";
const char BANK_DATA_FILE[] = "mirt_bank.tsv";
// The journal of the changes since the data file was last written, beside it.
const char BANK_JOURNAL_FILE[] = "mirt_bank.journal";
// The data directory's identity (ledger/directory_identity.h), beside it.
const char BANK_IDENTITY_FILE[] = "mirt_bank.id";
// Beside the data file: the lines of it that a load could not take in.
const char BANK_REJECTED_FILE[] = "mirt_bank.rejected";
// The journal's change records kept at each save (journal/journal_history.h).
const char BANK_HISTORY_FILE[] = "mirt_bank.history";
// The database store's transactions of unknown outcome
// (postgresql/unsettled_file.h).
const char BANK_UNSETTLED_FILE[] = "mirt_bank.unsettled";
// One bank per data directory (file/bank_lock.h).
const char BANK_LOCK_FILE[] = "mirt_bank.lock";
// bank-admin's log of the changes it made, and the folder the side files it
// marked handled are moved into.
const char BANK_ADMIN_LOG_FILE[] = "mirt_bank.admin.log";
const char BANK_HANDLED_FOLDER[] = "mirt_bank.handled";

// A file written whole before it replaces its namesake: "<file><suffix>".
// The data file's (a save, bank-admin repair) and the identity's.
const char BANK_TEMPORARY_SUFFIX[] = ".tmp";
const char BANK_IDENTITY_TEMPORARY_SUFFIX[] = ".new";

// The kinds of side file ("<file>.<kind>-YYYYMMDD-HHMMSS", file/side_file.h).
// Of the data file: an outside edit a save replaced, the accounts an outside
// edit replaced at a load, a file bank-admin imported, and the file as it was
// before bank-admin repair.
const char BANK_KEPT_EDITED[] = "edited";
const char BANK_KEPT_REPLACED[] = "replaced";
const char BANK_KEPT_IMPORTED[] = "imported";
const char BANK_KEPT_BEFORE_REPAIR[] = "before-repair";
// Of the journal: the kinds it is kept aside as, and the bytes a torn tail
// cuts off, kept before the cut.
const char JOURNAL_KEPT_DAMAGED[] = "damaged";
const char JOURNAL_KEPT_UNAPPLIED[] = "unapplied";
const char JOURNAL_KEPT_FOREIGN[] = "foreign";
const char JOURNAL_KEPT_TORN[] = "torn";

// The files beside the data file that bank-admin lists as side files, one
// entry per name or kind: Base itself (Kind null), "<Base><Kind>" (Form
// BANK_NAME_SUFFIXED) or Base's side files of Kind (BANK_NAME_SIDE_FILE).
// Set_Aside: it holds what the bank does not have (check fails on it);
// otherwise it is a record of what was done. Journal: it holds journal
// records, else text lines. Holds: what it holds, for people, after a count.
enum BankNameForm { BANK_NAME_WHOLE, BANK_NAME_SUFFIXED, BANK_NAME_SIDE_FILE };
struct BankSideFileClass {
    const char* Base;
    const char* Kind;
    BankNameForm Form;
    bool Set_Aside;
    bool Journal;
    const char* Holds;
};
const BankSideFileClass BANK_SIDE_FILES[] = {
    {BANK_REJECTED_FILE, nullptr, BANK_NAME_WHOLE, true, false,
     " of the data file that a load could not take in"},
    {BANK_DATA_FILE, BANK_KEPT_EDITED, BANK_NAME_SIDE_FILE, true, false,
     " of an outside edit that a save replaced"},
    {BANK_DATA_FILE, BANK_KEPT_REPLACED, BANK_NAME_SIDE_FILE, true, false,
     " of accounts an outside edit replaced"},
    {BANK_JOURNAL_FILE, JOURNAL_KEPT_UNAPPLIED, BANK_NAME_SIDE_FILE, true, true,
     " of a journal the bank did not apply"},
    {BANK_JOURNAL_FILE, JOURNAL_KEPT_DAMAGED, BANK_NAME_SIDE_FILE, true, true,
     " readable before the damage"},
    {BANK_JOURNAL_FILE, JOURNAL_KEPT_TORN, BANK_NAME_SIDE_FILE, true, true,
     " cut off a journal's end"},
    {BANK_JOURNAL_FILE, JOURNAL_KEPT_FOREIGN, BANK_NAME_SIDE_FILE, true, true,
     " of a journal written in another data directory"},
    {BANK_ADMIN_LOG_FILE, nullptr, BANK_NAME_WHOLE, false, false, nullptr},
    {BANK_HISTORY_FILE, nullptr, BANK_NAME_WHOLE, false, false, nullptr},
    {BANK_DATA_FILE, BANK_TEMPORARY_SUFFIX, BANK_NAME_SUFFIXED, false, false, nullptr},
    {BANK_UNSETTLED_FILE, nullptr, BANK_NAME_WHOLE, false, false, nullptr},
    {BANK_DATA_FILE, BANK_KEPT_IMPORTED, BANK_NAME_SIDE_FILE, false, false, nullptr},
    {BANK_DATA_FILE, BANK_KEPT_BEFORE_REPAIR, BANK_NAME_SIDE_FILE, false, false, nullptr},
};

// The deposit limit until the settings say otherwise.
const float BANK_DEFAULT_LIMIT = 3000.0f;
