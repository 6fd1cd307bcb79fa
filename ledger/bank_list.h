// The bank: the accounts in memory, the deposit limit, the transactions that
// move credits between a player and the player's account, and the data file.
// The transaction rules are BankTellerClass's; this class is the store they
// run over (BankBalanceStoreClass) and forwards the transactions to them.
#pragma once

#include "host/memory.h"
#include "host/player.h"
#include "host/string_class.h"
#include "ledger/account_index.h"
#include "ledger/account_pool.h"
#include "ledger/balance_store.h"
#include "ledger/bank_account.h"
#include "ledger/bank_settings.h"

class StreamFileClass;

class BankListClass : public HostObjectClass, public BankBalanceStoreClass {
public:
    // Registers the settings file, builds Path and loads the data file.
    BankListClass();
    // Removes the settings file, saves, deletes every account.
    ~BankListClass() override;
    BankListClass(const BankListClass&) = delete;
    BankListClass& operator=(const BankListClass&) = delete;

    // The first account in list order whose key equals key ignoring ASCII
    // case; null when there is none.
    BankAccountClass* Find_Account(const char* key);
    // Builds an account from one data-file line (name, key and balance, split
    // with Next_Field; missing fields stay empty) and appends it; null when
    // memory for it cannot be had, and then the list is as it was.
    BankAccountClass* Add_Account_Line(const char* line);
    // Replaces the account's balance by a copy of text; null text changes nothing.
    void Set_Balance(BankAccountClass* account, const char* text);
    // The balance of the player's account as a number, 0 without one.
    float Get_Balance(cPlayer* player);

    // The transactions and replies, as BankTellerClass gives them (pages to
    // the player; credits and balances moved in whole credits).
    void Show_Usage(cPlayer* player);
    void Show_Info(cPlayer* player);
    void Deposit(cPlayer* player, float amount);
    void Withdraw(cPlayer* player, float amount);

    // Reads the data file when its stamp differs from Stamp: the file's
    // accounts then replace those in memory, and Stamp becomes its stamp. A
    // file that cannot be opened or read whole (a read that fails or ends
    // before the file's size) leaves accounts and Stamp as they are, so the
    // next Load tries again. While it reads, the file's accounts are held
    // beside those in memory.
    void Load();
    // Removes empty accounts, then writes the data file safely: all lines go
    // to "<Path>.tmp", which is flushed and then replaces the data file. On
    // any failure the temporary file is removed, the data file and Stamp stay
    // as they were, and memory stays authoritative for the next save. Once
    // the data file is replaced (even should the flush after that fail),
    // Stamp is its stamp.
    void Save();
    // Deletes every account whose balance truncates to 0, in one pass that
    // keeps the order of the others.
    void Purge_Empty();
    // Reads the next line of an open file into line, in chunks of 63 bytes,
    // leaving the file just past the line's line feed; the line is trimmed.
    // False when no byte was read.
    static bool Read_Line(StreamFileClass& file, StringClass& line);
    // Splits writable text at tabs: skips the tabs at position (each becomes
    // a terminator), returns the field there and leaves position after the
    // tab that ends it. Null when nothing but the end remains.
    static char* Next_Field(char*& position);

    // The accounts in list order; null for an index out of range. The list
    // owns them: callers never delete one, nor change its Key.
    int Get_Account_Count() const;
    BankAccountClass* Get_Account(int index) const;

    // BankBalanceStoreClass, over the account list.
    bool Find_Balance(const char* key, float* balance) override;
    bool Store_Balance(const char* key, float value, float* stored) override;
    bool Open_Account(const char* name, const char* key, float value, float* stored) override;

    StringClass Path;
    unsigned int Stamp;

private:
    // The accounts in list order; the list owns them, in slots of Pool. The
    // key index maps each key to its first account and is rebuilt whenever
    // positions move.
    BankAccountClass** Accounts;
    int Account_Count;
    int Account_Capacity;
    AccountIndexClass Index;
    AccountPoolClass Pool;

public:
    float Limit;
    // What the bank's own settings file says, as read at load (the limit
    // apart, which the host gives); defaults until the plug-in sets it.
    BankSettingsClass Settings;

private:
    // Builds an account from the given fields and appends it (indexing it
    // when index is set). Null, with the list unchanged, on lack of memory.
    BankAccountClass* Append_Account(const char* name, const char* key, const char* balance,
                                     bool index);
    // Makes room for count account pointers in all; false when no memory.
    bool Reserve(int count);
    // Makes room for one more account pointer; false when no memory.
    bool Reserve_One();
    // Deletes every account and empties the list, keeping its storage.
    void Delete_Accounts();
    // Writes every account line to the open file; false on a short write.
    bool Write_Lines(StreamFileClass& file);
};
