// The bank the plug-in holds: the deposit limit, the settings file's
// registration with the host, the account list (the in-memory store) and its
// data file. The transactions and replies are BankTellerClass's, run over the
// account list; nothing below the teller calls back up into it.
#pragma once

#include "host/memory.h"
#include "host/player.h"
#include "host/string_class.h"
#include "journal/journal_clock.h"
#include "journal/journal_disk_file.h"
#include "ledger/account_list.h"
#include "ledger/bank_account.h"
#include "ledger/bank_settings.h"
#include "ledger/ledger_disk.h"
#include "ledger/ledger_file.h"
#include "ledger/ledger_journal.h"

class StreamFileClass;

class BankListClass : public HostObjectClass {
public:
    // Registers the settings file, builds the data file's and the journal's
    // paths from the host's data directory, loads the data file and replays
    // the journal ("mirt_bank.journal", flushed as settings.Journal_Sync
    // says; the defaults without settings).
    BankListClass();
    explicit BankListClass(const BankSettingsClass& settings);
    // Removes the settings file, saves, closes the journal, deletes every
    // account.
    ~BankListClass();
    BankListClass(const BankListClass&) = delete;
    BankListClass& operator=(const BankListClass&) = delete;

    // The transactions and replies (BankTellerClass over the account list,
    // with Limit).
    float Get_Balance(cPlayer* player);
    void Show_Usage(cPlayer* player);
    void Show_Info(cPlayer* player);
    void Deposit(cPlayer* player, float amount);
    void Withdraw(cPlayer* player, float amount);

    // The data file (LedgerFileClass): Load reads it when its stamp changed,
    // Save removes empty accounts and writes it safely.
    void Load();
    void Save();
    void Purge_Empty();
    // At every host event: a grouped journal flush when one is due, and the
    // save that starts a broken journal afresh.
    void Tick();

    // The account list's operations (AccountListClass); the plug-in itself
    // uses none of them: tests, tools and the benchmark do.
    BankAccountClass* Find_Account(const char* key);
    BankAccountClass* Add_Account_Line(const char* line);
    void Set_Balance(BankAccountClass* account, const char* text);
    int Get_Account_Count() const;
    BankAccountClass* Get_Account(int index) const;

    // The store and the data file, for later layers (a journal, a lock) and
    // for tests: the path, the stamp, the hooks, whether it is available.
    AccountListClass& Get_Accounts() { return Accounts; }
    LedgerFileClass& Get_File() { return File; }
    // The journal; null when the bank has no data directory path.
    LedgerJournalClass* Get_Journal() { return Journal; }

    // LedgerFileClass::Read_Line and Next_Field, under the names the data
    // file's readers know.
    static bool Read_Line(StreamFileClass& file, StringClass& line);
    static char* Next_Field(char*& position);

    // The deposit limit in credits as the settings give it; the rules apply
    // it truncated and clamped to 0..2^63 - 1.
    float Limit;
    // What the bank's own settings file says, as read at load (the limit
    // apart, which the host gives); defaults until the plug-in sets it.
    BankSettingsClass Settings;

private:
    void Open(const BankSettingsClass& settings);
    // Saves when the journal can only be started afresh by a save; tries
    // again to start one whose start failed.
    void Save_If_Needed();
    // Commands are served while the data file is usable and every commit
    // can be journaled.
    void Refresh_Available();

    RealDiskClass Disk;
    LedgerFileClass File;
    AccountListClass Accounts;
    JournalDiskFileClass* Journal_Disk;  // owned
    JournalSteadyClockClass Clock;
    LedgerJournalClass* Journal;  // owned; null without a path
};
