// The settings the bank reads from its own "mirt_bank.ini" at load, section
// "MirtBankSystem": the ones that are text, or that are needed before the
// host has read the file. The deposit limit is not among them: it comes from
// the host (QorSettingsClass::Get_Float) at events 0 and 12.
//
//   MirtBankStore            "file" or "postgresql" (any case); default file.
//                            Any other value is BANK_STORE_KIND_UNKNOWN: no
//                            bank at all, since a file bank beside a shared
//                            one would split it
//   MirtBankDatabase         the database's connection text, as written;
//                            default none. Never printed: it may hold a
//                            password.
//   MirtBankAdminDatabase    bank-admin's own connection text for the same
//                            database, as written; default none, when the
//                            tool uses MirtBankDatabase. For a bank behind a
//                            connection pooler: the tool's bulk copies,
//                            shared snapshots and several connections go to
//                            the database directly. Never printed either.
//   MirtBankDatabaseTimeout  milliseconds, a whole number above 0; default 100
//   MirtBankJournalSync      "never", "always" (any case) or a whole number of
//                            milliseconds above 0; default BANK_JOURNAL_SYNC_DEFAULT
//   MirtBankHistory          "on" or "off" (any case): whether each save keeps
//                            the journal's records in "mirt_bank.history"; on
//
// An empty value counts as absent, as it does for the host's numbers.
#pragma once

#include "host/string_class.h"
#include "ledger/bank_report.h"

class BankSettingsFileClass;

// Where the balances are kept.
enum BankStoreKind {
    BANK_STORE_KIND_FILE = 0,  // the account list in memory, saved to the data file
    BANK_STORE_KIND_POSTGRESQL,
    // A value naming no store this build knows: the bank is not available,
    // as it cannot tell which store the operator meant.
    BANK_STORE_KIND_UNKNOWN
};

// How often the journal forces its records to disk: never (the system
// decides), at every record, or at most that many milliseconds apart.
const int BANK_JOURNAL_SYNC_NEVER = -1;
const int BANK_JOURNAL_SYNC_ALWAYS = 0;
// Every record flushed: a power loss loses no acknowledged transaction, for
// some 0.2 ms per command on the game thread (docs/performance.md), which a
// bank's few commands a second do not feel.
const int BANK_JOURNAL_SYNC_DEFAULT = BANK_JOURNAL_SYNC_ALWAYS;

const int BANK_DATABASE_TIMEOUT_DEFAULT = 100;  // milliseconds

const char BANK_SETTINGS_STORE_KEY[] = "MirtBankStore";
const char BANK_SETTINGS_DATABASE_KEY[] = "MirtBankDatabase";
const char BANK_SETTINGS_ADMIN_DATABASE_KEY[] = "MirtBankAdminDatabase";
const char BANK_SETTINGS_DATABASE_TIMEOUT_KEY[] = "MirtBankDatabaseTimeout";
const char BANK_SETTINGS_JOURNAL_SYNC_KEY[] = "MirtBankJournalSync";
const char BANK_SETTINGS_HISTORY_KEY[] = "MirtBankHistory";

class BankSettingsClass {
public:
    // Every setting at its default.
    BankSettingsClass();

    // Reads "mirt_bank.ini" in directory (which ends in a path separator, as
    // the host's data directory does). A missing file leaves the defaults
    // without a word; a file that cannot be read, or that is saved as UTF-16,
    // is one line to report saying so, and the defaults stay.
    void Read_File(const char* directory, const BankReportClass& report);
    // Takes the settings from a file already read: each one present replaces
    // its default, and each one whose value cannot be used is one line to
    // report naming the key and the value (never the database's), and keeps
    // its default; except the store's, which then is BANK_STORE_KIND_UNKNOWN.
    void Take_Settings(const BankSettingsFileClass& file, const BankReportClass& report);

    BankStoreKind Store;
    StringClass Database;
    StringClass Admin_Database;  // bank-admin's own; empty: Database
    int Database_Timeout;  // milliseconds, above 0
    int Journal_Sync;      // BANK_JOURNAL_SYNC_NEVER, _ALWAYS, or milliseconds above 0
    bool History;          // each save keeps the journal's records in mirt_bank.history
};
