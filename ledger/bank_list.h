// The bank: the accounts in memory, the deposit limit, the transactions that
// move credits between a player and the player's account, and the data file.
#pragma once

#include "host/memory.h"
#include "host/player.h"
#include "host/string_class.h"
#include "ledger/bank_account.h"

class StreamFileClass;

class BankListClass : public HostObjectClass {
public:
    // Registers the settings file, builds Path and loads the data file.
    BankListClass();
    // Removes the settings file, saves, deletes every account.
    ~BankListClass();
    BankListClass(const BankListClass&) = delete;
    BankListClass& operator=(const BankListClass&) = delete;

    // The first account in list order whose key equals key ignoring ASCII
    // case; null when there is none.
    BankAccountClass* Find_Account(const char* key);
    // Builds an account from one data-file line and appends it; null when
    // memory for it cannot be had.
    BankAccountClass* Add_Account_Line(const char* line);
    // Replaces the account's balance by a copy of text; null text changes nothing.
    void Set_Balance(BankAccountClass* account, const char* text);
    // The balance of the player's account as a number, 0 without one.
    float Get_Balance(cPlayer* player);

    void Show_Usage(cPlayer* player);
    void Show_Info(cPlayer* player);
    void Deposit(cPlayer* player, float amount);
    void Withdraw(cPlayer* player, float amount);

    // Reads the data file when its stamp differs from Stamp.
    void Load();
    // Removes empty accounts, then writes the data file.
    void Save();
    // Deletes every account whose balance truncates to 0.
    void Purge_Empty();
    // Reads the next line of an open file into line; false when no byte was read.
    static bool Read_Line(StreamFileClass& file, StringClass& line);

    int Get_Account_Count() const;
    BankAccountClass* Get_Account(int index) const;

    StringClass Path;
    unsigned int Stamp;
    // (the account list and its index live here; see bank_list.cpp)
    float Limit;
};
