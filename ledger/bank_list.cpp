#include "ledger/bank_list.h"

#include "file/console_text.h"
#include "file/win32.h"
#include "host/console.h"
#include "host/settings.h"
#include "journal/journal_history.h"
#include "ledger/bank_names.h"
#include "ledger/bank_teller.h"
#include "ledger/directory_identity.h"
#include "ledger/field_splitter.h"

namespace {

unsigned int System_Ticks() { return static_cast<unsigned int>(GetTickCount()); }

JournalSyncClass Sync_Of(int setting) {
    if (setting == BANK_JOURNAL_SYNC_NEVER) return JournalSyncClass(JOURNAL_SYNC_NEVER, 0);
    if (setting == BANK_JOURNAL_SYNC_ALWAYS) return JournalSyncClass(JOURNAL_SYNC_ALWAYS, 0);
    return JournalSyncClass(JOURNAL_SYNC_GROUPED, setting);
}

}  // namespace

BankListClass::BankListClass()
    : Limit(BANK_DEFAULT_LIMIT),
      File(&Disk),
      Clock(System_Ticks),
      Last_Try(0),
      Shared_Store(nullptr),
      Identity_Handed(false),
      Journal_Disk(nullptr),
      Journal(nullptr),
      Refused_Why(nullptr) {
    Open(Get_File_Path());
}

BankListClass::BankListClass(const BankSettingsClass& settings, SharedStoreClass* shared_store)
    : Limit(BANK_DEFAULT_LIMIT),
      Settings(settings),
      File(&Disk),
      Clock(System_Ticks),
      Last_Try(0),
      Shared_Store(shared_store),
      Identity_Handed(false),
      Journal_Disk(nullptr),
      Journal(nullptr),
      Refused_Why(nullptr) {
    Open(Get_File_Path());
}

void BankListClass::Open(const char* directory) {
    QorSettingsManager::Add_Settings(BANK_SETTINGS_FILE);
    if (directory == nullptr) directory = "";
    Directory = directory;
    // Without a path Load and Save do nothing rather than use a bare name.
    if (File.Path.Format("%s%s", directory, BANK_DATA_FILE) < 0) File.Path.Free();
    // The database store keeps its own changes: no journal is made for it.
    StringClass journal_path;
    if (Shared_Store == nullptr && !File.Path.Is_Empty() &&
        journal_path.Format("%s%s", directory, BANK_JOURNAL_FILE) >= 0) {
        Journal_Disk = new JournalDiskFileClass(Field_Text(journal_path));
        if (Journal_Disk != nullptr) {
            Journal = new LedgerJournalClass(Field_Text(journal_path), Journal_Disk, &Journal_Clock,
                                             Sync_Of(Settings.Journal_Sync));
        }
        StringClass history_path;
        if (Journal != nullptr && Settings.History &&
            history_path.Format("%s%s", directory, JOURNAL_HISTORY_FILE) >= 0) {
            Journal->Set_History(Field_Text(history_path));
        }
        // Without a journal no commit could be recorded safely.
        if (Journal == nullptr) File.Path.Free();
    }
    Accounts.Set_Hook(Journal);
    File.Set_Hook(Journal);
    File.Stamp = 0;
    // A bank refused here neither loads nor saves; its Load tries again. The
    // lock comes before the load, which opens the journal.
    if (Guard.Take(File.Path.Is_Empty() ? nullptr : directory)) {
        if (Shared_Store != nullptr) {
            Establish_Shared_Identity();
            Report_Unshared_File();
        } else {
            File.Load(Accounts);
            // Changes replayed from a journal that cannot go on reach the
            // file now; a journal that could not start tries again.
            Save_If_Needed();
        }
    }
    Update_Available();
    // Only a data file is loaded again later; a shared store reconnects itself.
    if (Shared_Store == nullptr && !Is_Available()) Last_Try = Clock();
}

BankListClass::~BankListClass() {
    QorSettingsManager::Remove_Settings(BANK_SETTINGS_FILE);
    // Right after the plug-in's own save at unload: a failure it told of is
    // not told twice.
    Save_Ledger(false);
    Accounts.Set_Hook(nullptr);
    File.Set_Hook(nullptr);
    delete Journal;
    Journal = nullptr;
    delete Journal_Disk;
    Journal_Disk = nullptr;
    delete Shared_Store;
    Shared_Store = nullptr;
}

void BankListClass::Establish_Shared_Identity() {
    StringClass path;
    if (path.Format("%s%s", Directory.Peek_Buffer(), BANK_IDENTITY_FILE) < 0) return;
    DirectoryIdentityClass identity;
    bool made = false;
    unsigned int error = 0;
    const DirectoryIdentityState state =
        Establish_Directory_Identity(Disk, path, Shared_Store->May_Make_Directory_Identity(),
                                     &identity, &made, &error);
    if (state == IDENTITY_FOUND) {
        Shared_Store->Set_Directory_Identity(identity);
        Identity_Handed = true;
        if (made) {
            char text[DIRECTORY_IDENTITY_SHORT_TEXT];
            identity.Short_Text(text);
            Console_Output("Mirt Bank: this data directory had no identity; made %s (%s).\n", text,
                           BANK_IDENTITY_FILE);
        }
    } else if (state == IDENTITY_MISSING) {
        Console_Output(
            "Mirt Bank: %s is missing, but the files beside it were written under an identity; "
            "the bank is not available until it is put back.\n",
            BANK_IDENTITY_FILE);
    } else {
        Console_Output("Mirt Bank: %s cannot be read; the bank is not available.\n",
                       BANK_IDENTITY_FILE);
    }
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
    Save_If_Needed();
    BankTellerClass(Get_Store(), Limit).Deposit(player, amount);
    // A record that could not be cut off: the save starts the journal afresh.
    Save_If_Needed();
}

void BankListClass::Withdraw(cPlayer* player, float amount) {
    Save_If_Needed();
    BankTellerClass(Get_Store(), Limit).Withdraw(player, amount);
    Save_If_Needed();
}

void BankListClass::Settle_Pending(cPlayer* player) {
    BankTellerClass(Get_Store(), Limit).Settle_Pending(player);
}

void BankListClass::Load() {
    // Each reload (event 12) tries the lock again, so a bank refused at
    // start comes up once the other bank has gone.
    // A shared store has nothing to reload.
    const bool held = Guard.Retake();
    if (held && Shared_Store != nullptr && !Identity_Handed) Establish_Shared_Identity();
    if (held && Shared_Store == nullptr) {
        // A journal the last load could not read is read again first, over
        // the accounts of the file it was read against.
        if (Journal != nullptr) Journal->Retry_Read(Accounts);
        File.Load(Accounts);
        // Changes replayed from a journal that cannot go on reach the file
        // now; a journal that could not start tries again.
        Save_If_Needed();
    }
    Update_Available();
    // Only a data file is loaded again later; a shared store reconnects itself.
    if (Shared_Store == nullptr && !Is_Available()) Last_Try = Clock();
}

void BankListClass::Retry_Load() {
    if (Shared_Store != nullptr || Is_Available()) return;
    // A journal that only needs starting again, or the save that starts it
    // afresh, is not a load: it is tried at once.
    Save_If_Needed();
    if (Is_Available()) return;
    // Unsigned, so that a clock that wrapped still gives the time between.
    if (Clock() - Last_Try < RETRY_INTERVAL_MS) return;
    Load();
}

void BankListClass::Save() { Save_Ledger(true); }

const char* BankListClass::Unread_Why() const {
    if (!Guard.Is_Held()) return "the data directory's lock is not held";
    if (!File.Is_Available()) return "the data file could not be read";
    if (Journal != nullptr && Journal->Is_Held()) {
        return "the journal could not be read, kept aside or replayed";
    }
    return nullptr;
}

void BankListClass::Save_Ledger(bool say_again) {
    if (Shared_Store == nullptr && !File.Path.Is_Empty()) {
        // What could not be read may hold what memory lacks: a save would
        // write over it, or start a journal afresh over its records.
        const char* why = Unread_Why();
        if (why != nullptr) {
            if (say_again || why != Refused_Why) {
                StringClass line;
                line.Format("Bank System: nothing was written: %s; \"", why);
                Append_Escaped(&line, Field_Text(File.Path));
                const char tail[] = "\" and the journal are left as they are";
                line.Append(tail, static_cast<int>(sizeof tail - 1));
                Console_Output("%s\n", Field_Text(line));
            }
            Refused_Why = why;
        } else {
            Refused_Why = nullptr;
            File.Save(Accounts, say_again);
        }
    }
    Update_Available();
}

void BankListClass::Save_If_Needed() {
    if (Journal == nullptr || !Guard.Is_Held()) return;
    if (Journal->Needs_Save()) {
        Save();
    } else if (!Journal->Is_Ready()) {
        Journal->Retry_Start();
        Update_Available();
    }
}

void BankListClass::Tick() {
    if (Journal == nullptr || !Guard.Is_Held()) return;
    Journal->Tick();
    Save_If_Needed();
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
    return File_Store_Ready();
}

bool BankListClass::File_Store_Ready() const {
    return File.Is_Available() && (Journal == nullptr || Journal->Is_Ready());
}

void BankListClass::Update_Available() {
    // A shared store's own state is asked only where a command needs it:
    // asking may wait on the network.
    Accounts.Set_Available(Guard.Is_Held() && File_Store_Ready());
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
