// The bank the plug-in holds: the deposit limit, the settings file's
// registration with the host, the data directory's lock, and its store: the
// account list (the in-memory store) with its data file, or a store shared
// with other servers (a database), chosen when the bank is made and kept
// until it is deleted. The transactions and replies are BankTellerClass's,
// run over the store; nothing below the teller calls back up into it.
#pragma once

#include "host/memory.h"
#include "host/player.h"
#include "host/string_class.h"
#include "journal/journal_clock.h"
#include "journal/journal_disk_file.h"
#include "ledger/account_list.h"
#include "ledger/bank_account.h"
#include "ledger/bank_report.h"
#include "ledger/bank_settings.h"
#include "ledger/directory_guard.h"
#include "ledger/directory_identity.h"
#include "ledger/ledger_disk.h"
#include "ledger/ledger_file.h"
#include "ledger/ledger_journal.h"
#include "ledger/shared_store.h"

class StreamFileClass;

class BankListClass : public HostObjectClass {
public:
    // Registers the settings file, builds the data file's path from the
    // host's data directory, locks the directory for this bank (one bank per
    // data directory) and, when that worked, loads the data file and replays
    // the journal beside it ("mirt_bank.journal", flushed as
    // settings.Journal_Sync says; the defaults without settings). With a
    // shared store (owned from here) there is no journal, and the data file
    // is only looked at: when it holds accounts, a console line says they
    // are not in the shared bank. Every console line of the bank, its data
    // file, journal and lock goes to report (a shared store has its own).
    explicit BankListClass(const BankReportClass& report);
    BankListClass(const BankSettingsClass& settings, SharedStoreClass* shared_store,
                  const BankReportClass& report);
    // Removes the settings file, saves, closes the journal, deletes every
    // account and the shared store (which closes it).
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
    // Settles what the store could not tell about the player's earlier
    // transactions, before the player's command runs.
    void Settle_Pending(cPlayer* player);

    // The data file (LedgerFileClass): Load reads it when its stamp changed,
    // Save removes empty accounts and writes it safely. Both need the data
    // directory's lock: without it Save does nothing, and Load first tries
    // to take the lock again and reads nothing while it cannot. With a
    // shared store neither touches the data file: it is never written,
    // replaced or deleted.
    void Load();
    // While something the bank needs could not be read (the data directory's
    // lock is not held, the data file or the journal could not be read, or
    // the journal could not be kept aside), Save writes nothing and starts no
    // journal afresh, and a console line says nothing was written.
    void Save();
    // Whether commands may be served: the data directory is this bank's and
    // its store can serve (the data file can be used and the journal takes
    // records; a shared store is connected, which it may try here, waiting
    // at most its deadline). The
    // chat command pages that the bank is not available, and only that,
    // while this is false.
    bool Is_Available();
    void Purge_Empty();
    // At every host event: a grouped journal flush when one is due, and the
    // save that starts a broken journal afresh; a shared store's reconnect
    // or drain moved on (without waiting); only while the data directory is
    // this bank's.
    void Tick();
    // A player's command starts and ends (SharedStoreClass::Start_Command):
    // a shared store's calls between them share one deadline.
    void Start_Command();
    void End_Command();
    // The end of a game: Save, or the shared store's Delete_Emptied_Accounts.
    void Game_Over();

    // While not available: loads again (the lock, then the data file, which
    // is not available while it is there but could not be read; see
    // LedgerFileClass::Is_Available), unless the last try was less than
    // RETRY_INTERVAL_MS ago, so that players typing commands do not have the
    // bank read the file over and over.
    void Retry_Load();
    // The clock Retry_Load counts milliseconds by (GetTickCount unless a
    // test gives another); it may wrap. The last try counts as made now.
    void Set_Clock(unsigned int (*clock)()) {
        Clock = clock;
        Last_Try = Clock();
    }
    static const unsigned int RETRY_INTERVAL_MS = 5000;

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
    // The store the commands run over: the shared one when there is one and
    // the directory is this bank's, otherwise the account list.
    BankStoreClass& Get_Store();
    LedgerFileClass& Get_File() { return File; }
    // The journal; null with a shared store or without a data directory path.
    LedgerJournalClass* Get_Journal() { return Journal; }
    // The data directory's identity ("mirt_bank.id"), established once the
    // bank holds the directory's lock: read, or made when the directory has
    // none and nothing in it names an earlier one. Not set until then, nor
    // while it cannot be read or is malformed, nor when it is missing but
    // must not be made: the bank is not available meanwhile, and neither
    // loads nor saves.
    const DirectoryIdentityClass& Get_Identity() const { return Identity; }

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
    void Open(const char* directory);
    // Save; a failure the last save told of is told again only when
    // say_again (the bank's own save at unload follows the plug-in's).
    void Save_Ledger(bool say_again);
    // Why no save may write now (something could not be read), or null.
    const char* Unread_Why() const;
    // Establishes the identity when it is not yet (each load tries again);
    // true when it is. Each distinct failure is one console line; a shared
    // store is handed the identity before it serves.
    bool Establish_Identity();
    // Whether a missing identity may be made: nothing in the directory names
    // an earlier one. False, with *why for the console line, otherwise.
    bool Identity_May_Be_Made(StringClass* why);
    // Saves when the journal can only be started afresh by a save; tries
    // again to start one whose start failed. Only while the data directory
    // is this bank's: the journal belongs to the bank that holds it.
    void Save_If_Needed();
    // Tells the account list whether it may serve commands.
    void Update_Available();
    // The file store can serve: the data file is usable and every commit can
    // be journaled.
    bool File_Store_Ready() const;
    // Says on the console when the data file holds accounts the shared store
    // does not have.
    void Report_Unshared_File();

    BankReportClass Report;
    DirectoryGuardClass Guard;
    RealDiskClass Disk;
    LedgerFileClass File;
    AccountListClass Accounts;
    unsigned int (*Clock)();
    // When the last load that left the bank not available was tried.
    unsigned int Last_Try;
    SharedStoreClass* Shared_Store;      // owned; null: the file store
    JournalDiskFileClass* Journal_Disk;  // owned
    JournalSteadyClockClass Journal_Clock;
    // Owned; null with a shared store or without a path.
    LedgerJournalClass* Journal;
    // Why the last save wrote nothing (Unread_Why), or null.
    const char* Refused_Why;
    StringClass Identity_Path;  // empty: no data directory path, none needed
    StringClass Journal_Path;
    DirectoryIdentityClass Identity;
    bool Identity_Known;  // established (or not needed, without a path)
    // The last failure said, so that tries every few seconds say it once.
    StringClass Identity_Said;
};
