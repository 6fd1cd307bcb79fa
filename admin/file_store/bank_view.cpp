/*
 * Rebuilds in memory the accounts a server would serve: checks the folder, loads the data file
 * through the ledger's own reader, then replays the journal over it. The load hands the data
 * file's mark to the hook, and the journal reader needs that mark, so the journal comes second.
 * Failures return false with a text in *error, and accounts already loaded stay in the list.
 */
#include "admin/file_store/bank_view.h"

#include "admin/file_store/identity_look.h"
#include "admin/file_store/whole_file.h"
#include "admin/output/display_text.h"
#include "file/file_error_text.h"
#include "file/win32.h"
#include "journal/journal_reader.h"
#include "ledger/bank_names.h"
#include "ledger/ledger_journal.h"

namespace admin {

// *error is written only when the attributes cannot be read, so callers that test it afterwards
// start it at 0.
PathState State_Of(const std::string& path, unsigned int* error) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (error != nullptr) *error = code;
        // Just these two codes count as absent; another failure, such as a denied access, must not
        // pass for an empty bank.
        return (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) ? PATH_MISSING
                                                                              : PATH_UNKNOWN;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PATH_DIRECTORY : PATH_FILE;
}

long long Size_Of(const std::string& path) {
    DiskFileClass file;
    if (!file.Open_Named(path.c_str(), RIGHTS_READ)) return -1;
    return file.Size();
}

// file_ is given the address of disk_, which the class declares first, so the disk is built before
// it and outlives it.
BankView::BankView(const std::string& directory, ProgressLine* progress,
                   const BankReportClass& report)
    : directory_(directory),
      data_path_(directory + BANK_DATA_FILE),
      progress_(progress),
      disk_(progress),
      file_(&disk_, report) {}

bool BankView::Load(std::string* error) {
    unsigned int code = 0;
    // An empty directory means the current one, which needs a name before its attributes can be
    // read.
    const std::string folder = directory_.empty() ? "." : directory_;
    if (State_Of(folder, &code) != PATH_DIRECTORY) {
        StringClass text;
        // code is still 0 when the path exists but is a plain file.
        Format_File_Error(&text, FILE_STEP_OPEN, folder.c_str(),
                          code != 0 ? code : ERROR_PATH_NOT_FOUND);
        *error = std::string(text.Peek_Buffer()) + " (the data directory)";
        return false;
    }
    const PathState state = State_Of(data_path_, &code);
    // No data file yet: an empty bank, and the journal of "no data file".
    if (state == PATH_MISSING) return Apply_Journal(JournalMarkClass(), error);
    if (state != PATH_FILE) {
        StringClass text;
        Format_File_Error(&text, FILE_STEP_OPEN, data_path_.c_str(),
                          state == PATH_DIRECTORY ? ERROR_ACCESS_DENIED : code);
        *error = text.Peek_Buffer();
        return false;
    }
    if (progress_ != nullptr) {
        const long long size = Size_Of(data_path_);
        progress_->Begin("reading " + data_path_, size > 0 ? static_cast<uint64_t>(size) : 0);
    }
    file_.Path = data_path_.c_str();
    // Zeroed so that a stamp left by this load can be told from none.
    file_.Stamp = 0;
    // Clears errors of earlier calls, which would otherwise be reported as the load's reason.
    SetLastError(0);
    file_.Set_Hook(&hook_);
    file_.Load(accounts_);
    file_.Set_Hook(nullptr);
    if (progress_ != nullptr) progress_->Finish();
    // A load that read the file took its stamp; one that could not left it.
    if (file_.Stamp == 0 || !file_.Is_Available()) {
        // The ledger's own reason first: a file in a form it cannot read
        // (UTF-16, carriage returns alone) leaves no system error to tell.
        if (!file_.Get_Load_Problem().Is_Empty()) {
            *error = Field_Text(file_.Get_Load_Problem());
            return false;
        }
        StringClass text;
        const DWORD last = GetLastError();
        Format_File_Error(&text, FILE_STEP_READ, data_path_.c_str(),
                          last != 0 ? last : ERROR_GEN_FAILURE);
        *error = text.Peek_Buffer();
        return false;
    }
    if (!hook_.Told) {
        *error = "\"" + Escaped(data_path_) + "\" was not read";
        return false;
    }
    if (!Apply_Journal(hook_.Mark, error)) return false;
    // Five accounts under four keys means two share one, so each index is then looked up. Counted
    // after the replay, which works on the same list.
    all_answer_ = accounts_.Get_Key_Count() == accounts_.Get_Account_Count();
    return true;
}

bool BankView::Apply_Journal(const JournalMarkClass& data_file, std::string* error) {
    std::string bytes;
    bool present = false;
    if (!Read_Shared_File(directory_ + BANK_JOURNAL_FILE, &bytes, &present, error)) return false;
    // Returns ahead of the identity look, so a directory without a journal loads whatever its
    // identity.
    if (!present) return true;
    // Judged as the bank judges it: a journal from another directory is
    // not applied; without an identity a server there would not serve.
    const IdentityLook identity = Look_At_Identity(directory_);
    if (!identity.problem.empty()) {
        *error = identity.problem;
        return false;
    }
    JournalReaderClass reader(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                              data_file, identity.Bytes());
    const bool applied = LedgerJournalClass::Replay(reader, accounts_);
    if (applied) journal_changes_ = reader.Get_Change_Count();
    if (!applied) {
        *error = "the journal's changes could not be applied (no memory)";
        return false;
    }
    return true;
}

// Compares accounts, not key texts: with "Ann" at 0 and "ANN" at 3, looking up index 3 finds
// account 0, so the result is false.
bool BankView::Find_Answers(int index) {
    BankAccountClass* account = accounts_.Get_Account(index);
    return account != nullptr && accounts_.Find_Account(account->Key.Peek_Buffer()) == account;
}

}  // namespace admin
