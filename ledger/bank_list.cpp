#include "ledger/bank_list.h"

#include <string.h>

#include "file/console_text.h"
#include "file/file_error_text.h"
#include "file/win32.h"
#include "host/console.h"  // Get_File_Path
#include "host/settings.h"
#include "journal/journal_format.h"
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

BankListClass::BankListClass(const BankReportClass& report)
    : Limit(BANK_DEFAULT_LIMIT),
      Report(report),
      Guard(report),
      File(&Disk, report),
      Clock(System_Ticks),
      Last_Try(0),
      Shared_Store(nullptr),
      Journal_Disk(nullptr),
      Journal(nullptr),
      Refused_Why(nullptr),
      Identity_Known(false) {
    Open(Get_File_Path());
}

BankListClass::BankListClass(const BankSettingsClass& settings, SharedStoreClass* shared_store,
                             const BankReportClass& report)
    : Limit(BANK_DEFAULT_LIMIT),
      Settings(settings),
      Report(report),
      Guard(report),
      File(&Disk, report),
      Clock(System_Ticks),
      Last_Try(0),
      Shared_Store(shared_store),
      Journal_Disk(nullptr),
      Journal(nullptr),
      Refused_Why(nullptr),
      Identity_Known(false) {
    Open(Get_File_Path());
}

void BankListClass::Open(const char* directory) {
    QorSettingsManager::Add_Settings(BANK_SETTINGS_FILE);
    if (directory == nullptr) directory = "";
    // Without a path Load and Save do nothing rather than use a bare name.
    if (File.Path.Format("%s%s", directory, BANK_DATA_FILE) < 0) File.Path.Free();
    if (!File.Path.Is_Empty() &&
        (Identity_Path.Format("%s%s", directory, BANK_IDENTITY_FILE) < 0 ||
         Journal_Path.Format("%s%s", directory, BANK_JOURNAL_FILE) < 0)) {
        File.Path.Free();
    }
    if (File.Path.Is_Empty()) {
        Identity_Path.Free();
        Journal_Path.Free();
    }
    // The database store keeps its own changes: no journal is made for it.
    const StringClass& journal_path = Journal_Path;
    if (Shared_Store == nullptr && !File.Path.Is_Empty()) {
        Journal_Disk = new JournalDiskFileClass(Field_Text(journal_path));
        if (Journal_Disk != nullptr) {
            Journal = new LedgerJournalClass(Field_Text(journal_path), Journal_Disk, &Journal_Clock,
                                             Sync_Of(Settings.Journal_Sync), Report);
        }
        StringClass history_path;
        if (Journal != nullptr && Settings.History &&
            history_path.Format("%s%s", directory, BANK_HISTORY_FILE) >= 0) {
            Journal->Set_History(Field_Text(history_path));
        }
        // Without a journal no commit could be recorded safely.
        if (Journal == nullptr) File.Path.Free();
    }
    Accounts.Set_Hook(Journal);
    File.Set_Hook(Journal);
    File.Stamp = 0;
    // Without a path there is no directory to name.
    Identity_Known = Identity_Path.Is_Empty();
    // A bank refused here neither loads nor saves; its Load tries again. The
    // lock comes before the identity, and both before the load, which opens
    // the journal.
    if (Guard.Take(File.Path.Is_Empty() ? nullptr : directory) && Establish_Identity()) {
        if (Shared_Store != nullptr) {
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

bool BankListClass::Identity_May_Be_Made(StringClass* why) {
    // A journal of the format that names the directory was written under an
    // identity: a new one would disown it. Read as far as its version only,
    // so that damage further on does not hide it.
    StreamFileClass* file = Disk.New_File();
    if (file == nullptr) {
        Format_File_Error(why, FILE_STEP_READ, Journal_Path.Peek_Buffer(), ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    Disk.Clear_Error();
    bool may = true;
    if (file->Open_Named(Journal_Path.Peek_Buffer(), RIGHTS_READ) == 0) {
        const unsigned int code = Disk.Last_Error();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
            StringClass text;
            Format_File_Error(&text, FILE_STEP_READ, Journal_Path.Peek_Buffer(), code);
            why->Format("the data directory has no identity file, and its journal cannot be read to "
                        "tell whether it had one: %s", text.Peek_Buffer());
            may = false;
        }
    } else {
        unsigned char head[JOURNAL_IDENTITY_PROBE];
        const int length = Read_Up_To(*file, head, static_cast<int>(sizeof head));
        if (Journal_Starts_With_Identity(head, static_cast<size_t>(length))) {
            StringClass shown;
            Append_Escaped(&shown, Identity_Path.Peek_Buffer());
            why->Format("the data directory has no identity file (\"%s\"), but its journal was "
                        "written under one; no new identity is made over a lost one: put the "
                        "directory's own mirt_bank.id back, or give it a new one with bank-admin "
                        "new-identity", shown.Peek_Buffer());
            may = false;
        }
    }
    delete file;
    // The shared store may know of more that names an earlier identity.
    if (may && Shared_Store != nullptr && !Shared_Store->May_Make_Directory_Identity()) {
        *why =
            "the data directory has no identity file, but what the shared store keeps in it "
            "(mirt_bank.unsettled) was written under one; no new identity is made over a lost "
            "one: put the directory's own mirt_bank.id back";
        may = false;
    }
    return may;
}

bool BankListClass::Establish_Identity() {
    if (Identity_Known) return true;
    StringClass problem;
    unsigned int error = 0;
    bool made = false;
    DirectoryIdentityState state =
        Establish_Directory_Identity(Disk, Identity_Path.Peek_Buffer(), false, &Identity, &made, &error);
    if (state == IDENTITY_MISSING && Identity_May_Be_Made(&problem)) {
        state = Establish_Directory_Identity(Disk, Identity_Path.Peek_Buffer(), true, &Identity,
                                             &made, &error);
        if (state != IDENTITY_FOUND) {
            StringClass text;
            if (error != 0) {
                Format_File_Error(&text, FILE_STEP_WRITE, Identity_Path.Peek_Buffer(), error);
            } else {
                text = "the system's random source failed";
            }
            problem.Format("cannot make the data directory's identity: %s", text.Peek_Buffer());
        }
    } else if (state == IDENTITY_UNREADABLE) {
        StringClass text;
        Format_File_Error(&text, FILE_STEP_READ, Identity_Path.Peek_Buffer(), error);
        problem.Format("cannot read the data directory's identity: %s", text.Peek_Buffer());
    } else if (state == IDENTITY_MALFORMED) {
        StringClass shown;
        Append_Escaped(&shown, Identity_Path.Peek_Buffer());
        problem.Format("\"%s\" is not one identity line (32 hex digits and a line end)",
                       shown.Peek_Buffer());
    }
    if (state != IDENTITY_FOUND) {
        Identity = DirectoryIdentityClass();
        if (problem.Is_Empty()) problem = "the data directory has no identity";
        if (strcmp(problem.Peek_Buffer(), Identity_Said.Peek_Buffer()) != 0) {
            StringClass line;
            line.Format("Bank System: %s; the bank is not available\n", problem.Peek_Buffer());
            Report.Say(line);
            Identity_Said = problem;
        }
        return false;
    }
    Identity_Said.Free();
    if (made) {
        char text[DIRECTORY_IDENTITY_SHORT_TEXT];
        Identity.Short_Text(text);
        StringClass shown;
        Append_Escaped(&shown, Identity_Path.Peek_Buffer());
        StringClass line;
        line.Format(
            "Bank System: the data directory had no identity; made %s and kept it in \"%s\"\n",
            text, shown.Peek_Buffer());
        Report.Say(line);
    }
    Identity_Known = true;
    if (Journal != nullptr) Journal->Set_Identity(Identity);
    if (Shared_Store != nullptr) Shared_Store->Set_Directory_Identity(Identity);
    return true;
}

void BankListClass::Report_Unshared_File() {
    // Only counted: nothing here serves them, and nothing beside the file
    // is written for them.
    const int count = File.Count_Accounts();
    if (count > 0) {
        StringClass line;
        line.Format(
            "Mirt Bank: %s holds %d accounts that are not in the shared bank; the database "
            "store leaves the file as it is.\n",
            BANK_DATA_FILE, count);
        Report.Say(line);
    }
}

BankStoreClass& BankListClass::Get_Store() {
    // Without the directory, the account list, not available, refuses.
    if (Shared_Store != nullptr && Guard.Is_Held() && Identity_Known) return *Shared_Store;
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
    if (Guard.Retake() && Establish_Identity() && Shared_Store == nullptr) {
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
    // Nothing was loaded before the identity was known.
    if (!Identity_Known) return "the data directory's identity is not known";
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
                Report.Say_Line(Field_Text(line));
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
    if (Journal == nullptr || !Guard.Is_Held() || !Identity_Known) return;
    if (Journal->Needs_Save()) {
        Save();
    } else if (!Journal->Is_Ready()) {
        Journal->Retry_Start();
        Update_Available();
    }
}

void BankListClass::Tick() {
    // A shared store's reconnect or drain moves on at host events too.
    if (Shared_Store != nullptr && Guard.Is_Held() && Identity_Known) Shared_Store->Advance();
    if (Journal == nullptr || !Guard.Is_Held() || !Identity_Known) return;
    Journal->Tick();
    Save_If_Needed();
}

void BankListClass::Game_Over() {
    if (Shared_Store == nullptr) {
        Save();
    } else if (Guard.Is_Held() && Identity_Known) {
        // A failure keeps the list for the next end of game.
        Shared_Store->Delete_Emptied_Accounts();
    }
}

void BankListClass::Start_Command() {
    if (Shared_Store != nullptr) Shared_Store->Start_Command();
}

void BankListClass::End_Command() {
    if (Shared_Store != nullptr) Shared_Store->End_Command();
}

bool BankListClass::Is_Available() {
    if (!Guard.Is_Held() || !Identity_Known) return false;
    if (Shared_Store != nullptr) return Shared_Store->Is_Available();
    return File_Store_Ready();
}

bool BankListClass::File_Store_Ready() const {
    return File.Is_Available() && (Journal == nullptr || Journal->Is_Ready());
}

void BankListClass::Update_Available() {
    // A shared store's own state is asked only where a command needs it:
    // asking may wait on the network.
    Accounts.Set_Available(Guard.Is_Held() && Identity_Known && File_Store_Ready());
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
