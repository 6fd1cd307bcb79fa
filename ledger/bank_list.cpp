#include "ledger/bank_list.h"

#include "host/console.h"
#include "host/settings.h"
#include "ledger/bank_names.h"
#include "ledger/bank_teller.h"
#include "ledger/field_splitter.h"

namespace {

JournalSyncClass Sync_Of(int setting) {
    if (setting == BANK_JOURNAL_SYNC_NEVER) return JournalSyncClass(JOURNAL_SYNC_NEVER, 0);
    if (setting == BANK_JOURNAL_SYNC_ALWAYS) return JournalSyncClass(JOURNAL_SYNC_ALWAYS, 0);
    return JournalSyncClass(JOURNAL_SYNC_GROUPED, setting);
}

}  // namespace

BankListClass::BankListClass()
    : Limit(BANK_DEFAULT_LIMIT), File(&Disk), Journal_Disk(nullptr), Journal(nullptr) {
    Open(Settings);
}

BankListClass::BankListClass(const BankSettingsClass& settings)
    : Limit(BANK_DEFAULT_LIMIT),
      Settings(settings),
      File(&Disk),
      Journal_Disk(nullptr),
      Journal(nullptr) {
    Open(Settings);
}

void BankListClass::Open(const BankSettingsClass& settings) {
    QorSettingsManager::Add_Settings(BANK_SETTINGS_FILE);
    const char* directory = Get_File_Path();
    if (directory == nullptr) directory = "";
    // Without a path Load and Save do nothing rather than use a bare name.
    if (File.Path.Format("%s%s", directory, BANK_DATA_FILE) < 0) File.Path.Free();
    StringClass journal_path;
    if (!File.Path.Is_Empty() && journal_path.Format("%s%s", directory, BANK_JOURNAL_FILE) >= 0) {
        Journal_Disk = new JournalDiskFileClass(Field_Text(journal_path));
        if (Journal_Disk != nullptr) {
            Journal = new LedgerJournalClass(Field_Text(journal_path), Journal_Disk, &Clock,
                                             Sync_Of(settings.Journal_Sync));
        }
        // Without a journal no commit could be recorded safely.
        if (Journal == nullptr) File.Path.Free();
    }
    Accounts.Set_Hook(Journal);
    File.Set_Hook(Journal);
    File.Stamp = 0;
    Load();
}

BankListClass::~BankListClass() {
    QorSettingsManager::Remove_Settings(BANK_SETTINGS_FILE);
    Save();
    Accounts.Set_Hook(nullptr);
    File.Set_Hook(nullptr);
    delete Journal;
    delete Journal_Disk;
}

void BankListClass::Refresh_Available() {
    Accounts.Set_Available(File.Is_Available() && (Journal == nullptr || Journal->Is_Ready()));
}

void BankListClass::Save_If_Needed() {
    if (Journal == nullptr) return;
    if (Journal->Needs_Save()) {
        Save();
    } else if (!Journal->Is_Ready()) {
        Journal->Retry_Start();
        Refresh_Available();
    }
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
    Save_If_Needed();
    BankTellerClass(Accounts, Limit).Deposit(player, amount);
    // A record that could not be cut off: the save starts the journal afresh.
    Save_If_Needed();
}

void BankListClass::Withdraw(cPlayer* player, float amount) {
    Save_If_Needed();
    BankTellerClass(Accounts, Limit).Withdraw(player, amount);
    Save_If_Needed();
}

void BankListClass::Load() {
    File.Load(Accounts);
    Refresh_Available();
    // Changes replayed from a journal that cannot go on reach the file now.
    if (Journal != nullptr && Journal->Needs_Save()) Save();
}

void BankListClass::Save() {
    File.Save(Accounts);
    Refresh_Available();
}

void BankListClass::Tick() {
    if (Journal != nullptr) Journal->Tick();
    Save_If_Needed();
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
