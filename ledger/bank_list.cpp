#include "ledger/bank_list.h"

#include "file/win32.h"
#include "host/console.h"
#include "host/settings.h"
#include "ledger/bank_names.h"
#include "ledger/bank_teller.h"
#include "ledger/field_splitter.h"

namespace {

unsigned int System_Ticks() { return static_cast<unsigned int>(GetTickCount()); }

}  // namespace

BankListClass::BankListClass(SharedStoreClass* shared_store)
    : Limit(BANK_DEFAULT_LIMIT),
      File(&Disk),
      Clock(System_Ticks),
      Last_Try(0),
      Shared_Store(shared_store) {
    QorSettingsManager::Add_Settings(BANK_SETTINGS_FILE);
    const char* directory = Get_File_Path();
    // Without a path Load and Save do nothing rather than use a bare name.
    if (File.Path.Format("%s%s", directory != nullptr ? directory : "", BANK_DATA_FILE) < 0) {
        File.Path.Free();
    }
    File.Stamp = 0;
    // A bank refused here neither loads nor saves; its Load tries again.
    if (Guard.Take(File.Path.Is_Empty() ? nullptr : (directory != nullptr ? directory : ""))) {
        if (Shared_Store != nullptr) {
            Report_Unshared_File();
        } else {
            File.Load(Accounts);
        }
    }
    Update_Available();
    // Only a data file is loaded again later; a shared store reconnects itself.
    if (Shared_Store == nullptr && !Is_Available()) Last_Try = Clock();
}

BankListClass::~BankListClass() {
    QorSettingsManager::Remove_Settings(BANK_SETTINGS_FILE);
    Save();
    delete Shared_Store;
    Shared_Store = nullptr;
}

void BankListClass::Report_Unshared_File() {
    // Only counted: nothing here serves them, and nothing beside the file
    // is written for them.
    const int count = File.Count_Accounts();
    if (count > 0) {
        Console_Output(
            "Mirt Bank: %s holds %d accounts that are not in the shared bank; the database "
            "store leaves the file as it is.\n",
            BANK_DATA_FILE, count);
    }
}

BankStoreClass& BankListClass::Get_Store() {
    // Without the directory, the account list, not available, refuses.
    if (Shared_Store != nullptr && Guard.Is_Held()) return *Shared_Store;
    return Accounts;
}

float BankListClass::Get_Balance(cPlayer* player) {
    return BankTellerClass(Get_Store(), Limit).Get_Balance(player);
}

void BankListClass::Show_Usage(cPlayer* player) {
    BankTellerClass(Get_Store(), Limit).Show_Usage(player);
}

void BankListClass::Show_Info(cPlayer* player) {
    BankTellerClass(Get_Store(), Limit).Show_Info(player);
}

void BankListClass::Deposit(cPlayer* player, float amount) {
    BankTellerClass(Get_Store(), Limit).Deposit(player, amount);
}

void BankListClass::Withdraw(cPlayer* player, float amount) {
    BankTellerClass(Get_Store(), Limit).Withdraw(player, amount);
}

void BankListClass::Settle_Pending(cPlayer* player) {
    BankTellerClass(Get_Store(), Limit).Settle_Pending(player);
}

void BankListClass::Load() {
    // Each reload (event 12) tries the lock again, so a bank refused at
    // start comes up once the other bank has gone.
    // A shared store has nothing to reload.
    if (Guard.Retake() && Shared_Store == nullptr) File.Load(Accounts);
    Update_Available();
    // Only a data file is loaded again later; a shared store reconnects itself.
    if (Shared_Store == nullptr && !Is_Available()) Last_Try = Clock();
}

void BankListClass::Retry_Load() {
    if (Shared_Store != nullptr || Is_Available()) return;
    // Unsigned, so that a clock that wrapped still gives the time between.
    if (Clock() - Last_Try < RETRY_INTERVAL_MS) return;
    Load();
}

void BankListClass::Save() {
    if (Guard.Is_Held() && Shared_Store == nullptr) File.Save(Accounts);
}

void BankListClass::Game_Over() {
    if (Shared_Store == nullptr) {
        Save();
    } else if (Guard.Is_Held()) {
        // A failure keeps the list for the next end of game.
        Shared_Store->Delete_Emptied_Accounts();
    }
}

bool BankListClass::Is_Available() {
    if (!Guard.Is_Held()) return false;
    if (Shared_Store != nullptr) return Shared_Store->Is_Available();
    return File.Is_Available();
}

void BankListClass::Update_Available() {
    Accounts.Set_Available(Guard.Is_Held() && File.Is_Available());
}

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
