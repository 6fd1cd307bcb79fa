// The bank of a data directory as a server there would answer, read without
// changing anything in the directory: the data file through the ledger's own
// load (the same reader, the same rules), over a disk that refuses writes,
// so it works beside a running server and leaves every byte as it was.
#pragma once

#include <string>

#include "admin/file_store/read_only_disk.h"
#include "admin/output/progress_line.h"
#include "journal/journal_mark.h"
#include "ledger/account_list.h"
#include "ledger/ledger_file.h"

namespace admin {

class BankView {
public:
    // directory ends in its separator, as the host gives its data path;
    // the load's console lines go to report.
    BankView(const std::string& directory, ProgressLine* progress, const BankReportClass& report);
    BankView(const BankView&) = delete;
    BankView& operator=(const BankView&) = delete;

    // Reads the bank. False, with *error naming what failed, when the data
    // directory or an existing data file cannot be read. No data file is an
    // empty bank.
    bool Load(std::string* error);

    AccountListClass& Accounts() { return accounts_; }
    int Count() const { return accounts_.Get_Account_Count(); }
    BankAccountClass* Account(int index) const { return accounts_.Get_Account(index); }
    // Whether the account at index is the one its key finds: with keys that
    // differ only in case, the first in list order answers for all.
    bool Answers(int index) { return all_answer_ || Find_Answers(index); }

    // The journal's changes that the load applied, as the bank applies them
    // at its start (0 without a journal, or one the bank would not apply).
    size_t Journal_Changes() const { return journal_changes_; }
    const std::string& Data_Path() const { return data_path_; }
    // The lines the load would not take in (the bank would keep them in
    // mirt_bank.rejected), byte for byte, each with its line end.
    const std::string& Rejected_Bytes() const { return disk_.Rejected_Bytes(); }

private:
    bool Find_Answers(int index);
    // Applies the journal's changes that follow the data file of that mark,
    // as the journal's reader decides them and the bank's replay applies
    // them. False, with *error, when the journal is there but cannot be read
    // (the bank would not be available).
    bool Apply_Journal(const JournalMarkClass& data_file, std::string* error);

    // Told by the ledger's load the mark of the data file it read, as the
    // journal is; replays nothing itself.
    class MarkHookClass : public LedgerHookClass {
    public:
        void After_Load(AccountListClass&, const JournalMarkClass& data_file) override {
            Mark = data_file;
            Told = true;
        }
        JournalMarkClass Mark;
        bool Told = false;
    };
    MarkHookClass hook_;

    std::string directory_;
    std::string data_path_;
    ProgressLine* progress_;
    ReadOnlyDiskClass disk_;
    LedgerFileClass file_;
    AccountListClass accounts_;
    size_t journal_changes_ = 0;
    // No two accounts share a key: every account answers for its own.
    bool all_answer_ = false;
};

// Whether something is at path, and its Windows error when that cannot be told.
enum PathState { PATH_MISSING, PATH_FILE, PATH_DIRECTORY, PATH_UNKNOWN };
PathState State_Of(const std::string& path, unsigned int* error = nullptr);

// A file's size in bytes; -1 when it cannot be had.
long long Size_Of(const std::string& path);

}  // namespace admin
