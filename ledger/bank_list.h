// The bank the plug-in holds: the deposit limit, the settings file's
// registration with the host, and its store: the account list (the in-memory
// store) with its data file, or a store shared with other servers (a
// database), chosen when the bank is made and kept until it is deleted. The
// transactions and replies are BankTellerClass's, run over the store; nothing
// below the teller calls back up into it.
#pragma once

#include "host/memory.h"
#include "host/player.h"
#include "host/string_class.h"
#include "ledger/account_list.h"
#include "ledger/bank_account.h"
#include "ledger/bank_settings.h"
#include "ledger/ledger_disk.h"
#include "ledger/ledger_file.h"
#include "ledger/shared_store.h"

class StreamFileClass;

class BankListClass : public HostObjectClass {
public:
    // Registers the settings file and builds the data file's path from the
    // host's data directory. Without a shared store, loads the data file.
    // With one (owned from here), the data file is only looked at: when it
    // holds accounts, a console line says they are not in the shared bank.
    explicit BankListClass(SharedStoreClass* shared_store = nullptr);
    // Removes the settings file, saves, deletes every account and the shared
    // store (which closes it).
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

    // Whether commands may be served now (a shared store may try to
    // reconnect here, waiting at most its deadline).
    bool Is_Available();

    // The data file (LedgerFileClass): Load reads it when its stamp changed,
    // Save removes empty accounts and writes it safely. With a shared store
    // both do nothing: the data file is never written, replaced or deleted.
    void Load();
    void Save();
    void Purge_Empty();
    // The end of a game: Save, or the shared store's Delete_Emptied_Accounts.
    void Game_Over();

    // The account list's operations (AccountListClass); the plug-in itself
    // uses none of them: tests, tools and the benchmark do.
    BankAccountClass* Find_Account(const char* key);
    BankAccountClass* Add_Account_Line(const char* line);
    void Set_Balance(BankAccountClass* account, const char* text);
    int Get_Account_Count() const;
    BankAccountClass* Get_Account(int index) const;

    // The store the commands run over: the shared one when there is one,
    // otherwise the account list.
    BankStoreClass& Get_Store();
    // The shared store; null with the file store.
    SharedStoreClass* Get_Shared_Store() const { return Shared_Store; }

    // The account list and the data file, for later layers (a journal, a
    // lock) and for tests: the path, the stamp, the hooks, whether it is
    // available. Unused while there is a shared store.
    AccountListClass& Get_Accounts() { return Accounts; }
    LedgerFileClass& Get_File() { return File; }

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
    // Says on the console when the data file holds accounts the shared store
    // does not have.
    void Report_Unshared_File();

    RealDiskClass Disk;
    LedgerFileClass File;
    AccountListClass Accounts;
    SharedStoreClass* Shared_Store;  // owned; null: the file store
};
