// The bank of a data directory as a server there would answer, read without
// changing anything in the directory: the data file through the ledger's own
// load (the same reader, the same rules), over a disk that refuses writes,
// so it works beside a running server and leaves every byte as it was.
#pragma once

#include <string>

#include "admin/progress_line.h"
#include "admin/read_only_disk.h"
#include "ledger/account_list.h"
#include "ledger/ledger_file.h"

namespace admin {

class BankView {
public:
    // directory ends in its separator, as the host gives its data path.
    BankView(const std::string& directory, ProgressLine* progress);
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

    bool Has_Data_File() const { return has_data_file_; }
    const std::string& Data_Path() const { return data_path_; }

private:
    bool Find_Answers(int index);

    std::string directory_;
    std::string data_path_;
    ProgressLine* progress_;
    ReadOnlyDiskClass disk_;
    LedgerFileClass file_;
    AccountListClass accounts_;
    bool has_data_file_ = false;
    // No two accounts share a key: every account answers for its own.
    bool all_answer_ = false;
};

// Whether something is at path, and its Windows error when that cannot be told.
enum PathState { PATH_MISSING, PATH_FILE, PATH_DIRECTORY, PATH_UNKNOWN };
PathState State_Of(const std::string& path, unsigned int* error = nullptr);

// A file's size in bytes; -1 when it cannot be had.
long long Size_Of(const std::string& path);

}  // namespace admin
