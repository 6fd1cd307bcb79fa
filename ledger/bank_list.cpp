#include "ledger/bank_list.h"

#include "host/console.h"
#include "host/settings.h"
#include "ledger/bank_names.h"
#include "ledger/bank_teller.h"
#include "ledger/field_splitter.h"

BankListClass::BankListClass() : Limit(BANK_DEFAULT_LIMIT), File(&Disk) {
    QorSettingsManager::Add_Settings(BANK_SETTINGS_FILE);
    const char* directory = Get_File_Path();
    // Without a path Load and Save do nothing rather than use a bare name.
    if (File.Path.Format("%s%s", directory != nullptr ? directory : "", BANK_DATA_FILE) < 0) {
        File.Path.Free();
    }
    File.Stamp = 0;
    // A bank refused here neither loads nor saves; its Load tries again.
    if (Guard.Take(File.Path.Is_Empty() ? nullptr : (directory != nullptr ? directory : ""))) {
        File.Load(Accounts);
    }
    Update_Available();
}

BankListClass::~BankListClass() {
    QorSettingsManager::Remove_Settings(BANK_SETTINGS_FILE);
    Save();
}

float BankListClass::Get_Balance(cPlayer* player) {
    return BankTellerClass(Accounts, Limit).Get_Balance(player);
}

void BankListClass::Show_Usage(cPlayer* player) {
    BankTellerClass(Accounts, Limit).Show_Usage(player);
}

void BankListClass::Show_Info(cPlayer* player) {
    BankTellerClass(Accounts, Limit).Show_Info(player);
}

void BankListClass::Deposit(cPlayer* player, float amount) {
    BankTellerClass(Accounts, Limit).Deposit(player, amount);
}

void BankListClass::Withdraw(cPlayer* player, float amount) {
    BankTellerClass(Accounts, Limit).Withdraw(player, amount);
}

void BankListClass::Load() {
    // Each reload (event 12) tries the lock again, so a bank refused at
    // start comes up once the other bank has gone.
    if (Guard.Retake()) File.Load(Accounts);
    Update_Available();
}

void BankListClass::Save() {
    if (Guard.Is_Held()) File.Save(Accounts);
}

bool BankListClass::Is_Available() const { return Guard.Is_Held() && File.Is_Available(); }

void BankListClass::Update_Available() { Accounts.Set_Available(Is_Available()); }

void BankListClass::Purge_Empty() { Accounts.Purge_Empty(); }

BankAccountClass* BankListClass::Find_Account(const char* key) {
    return Accounts.Find_Account(key);
}

BankAccountClass* BankListClass::Add_Account_Line(const char* line) {
    return Accounts.Add_Account_Line(line);
}

void BankListClass::Set_Balance(BankAccountClass* account, const char* text) {
    Accounts.Set_Balance(account, text);
}

int BankListClass::Get_Account_Count() const { return Accounts.Get_Account_Count(); }

BankAccountClass* BankListClass::Get_Account(int index) const {
    return Accounts.Get_Account(index);
}

bool BankListClass::Read_Line(StreamFileClass& file, StringClass& line) {
    return LedgerFileClass::Read_Line(file, line);
}

char* BankListClass::Next_Field(char*& position) { return ::Next_Field(position); }
