#include "admin/import/import_source.h"

#include <string.h>

#include <future>
#include <unordered_map>

#include "admin/exit_status.h"
#include "admin/file_store/bank_view.h"
#include "admin/file_store/read_only_disk.h"
#include "admin/file_store/whole_file.h"
#include "admin/import/sha256.h"
#include "admin/output/account_cells.h"
#include "admin/output/display_text.h"
#include "admin/output/wide_sum.h"
#include "file/file_error_text.h"
#include "file/side_file.h"
#include "file/win32.h"
#include "ledger/bank_names.h"

namespace admin {

namespace {

// The folder part of path, with its separator ("" for the current folder),
// and the name after it.
void Split_Path(const std::string& path, std::string* folder, std::string* name) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) {
        folder->clear();
        *name = path;
        return;
    }
    *folder = path.substr(0, slash + 1);
    *name = path.substr(slash + 1);
}

}  // namespace

ImportSource::ImportSource(Context& command) : command_(command) {}

int ImportSource::Open(const std::string& path) {
    std::string directory;
    const PathState state = State_Of(path.empty() ? "." : path);
    if (state == PATH_DIRECTORY) {
        directory = path;
        if (!directory.empty() && directory.back() != '/' && directory.back() != '\\') {
            directory += '/';
        }
    } else if (state == PATH_FILE) {
        std::string name;
        Split_Path(path, &directory, &name);
        if (name != BANK_DATA_FILE) {
            command_.Fail("\"" + Escaped(path) + "\" is not a data directory nor its " +
                          BANK_DATA_FILE +
                          ": give a server's data directory (or the mirt_bank.tsv in it)");
            return EXIT_BAD_USE;
        }
    } else {
        command_.Fail("cannot use \"" + Escaped(path) +
                      "\": it is not there (give a server's data directory)");
        return EXIT_UNREACHABLE;
    }
    Invocation source = command_.invocation;
    source.data = directory.empty() ? "." : directory;
    source_.reset(new Context(source, command_.out, command_.err));
    source_->directory = directory;
    // The bank's lines of the run, the view's below among them, are one list.
    source_->bank_lines = command_.bank_lines;
    session_.reset(new BankSession(*source_));
    // Under the lock a server takes: none runs on the directory meanwhile,
    // and none starts before the data file has been renamed.
    const int locked = session_->Take_Lock();
    if (locked != EXIT_DONE) return locked;

    // The identity names the directory wherever it was moved or copied to.
    {
        const std::string identity_path = directory + BANK_IDENTITY_FILE;
        ReadOnlyDiskClass disk(nullptr);
        unsigned int code = 0;
        const DirectoryIdentityState state =
            Read_Directory_Identity(disk, identity_path.c_str(), &identity_, &code);
        if (state == IDENTITY_UNREADABLE) {
            StringClass text;
            Format_File_Error(&text, FILE_STEP_READ, identity_path.c_str(), code);
            command_.Fail(std::string(text.Peek_Buffer()) +
                          ": the directory's identity is not known, so nothing was imported");
            return EXIT_UNREACHABLE;
        }
        if (state == IDENTITY_MALFORMED) {
            command_.Fail("\"" + Escaped(identity_path) +
                          "\" is not a directory identity (one line of 32 hex digits), so "
                          "nothing was imported");
            return EXIT_UNREACHABLE;
        }
    }

    data_path_ = directory + BANK_DATA_FILE;
    std::string bytes;
    bool present = false;
    std::string error;
    const long long size = Size_Of(data_path_);
    command_.progress.Begin("reading " + data_path_, size > 0 ? static_cast<uint64_t>(size) : 0);
    if (!Read_Whole_File(data_path_, &bytes, &present, &command_.progress, &error)) {
        command_.Fail(error);
        return EXIT_UNREACHABLE;
    }
    command_.progress.Finish();
    if (!present) {
        command_.Fail("no data file \"" + Escaped(data_path_) +
                      "\": nothing to import (a server that never saved keeps its accounts "
                      "in its journal: start it and stop it once, then import)");
        return EXIT_UNREACHABLE;
    }
    // Digested while the bank loads the same file.
    std::future<std::array<uint8_t, 32>> digest =
        std::async(std::launch::async, [&bytes] { return Sha256::Of(bytes); });

    BankView view(directory, &command_.progress, command_.bank_lines->Report());
    const bool loaded = view.Load(&error);
    digest_ = digest.get();
    if (!loaded) {
        command_.Fail("cannot read the bank of \"" + Escaped(source.data) + "\": " + error +
                      " (bank-admin --data DIR check tells why; repair converts a file the "
                      "bank cannot read)");
        return EXIT_UNREACHABLE;
    }
    journal_changes_ = view.Journal_Changes();
    Number_Bad_Lines(bytes, view.Rejected_Bytes());
    bytes.clear();
    bytes.shrink_to_fit();

    // Keys as the shared bank keys them; the first account of a key keeps
    // its place and name, and the balances of later ones are added to it.
    // The bank's own index finds the first account of a key (ignoring ASCII
    // case, as the shared bank's lowered keys do).
    std::unordered_map<const BankAccountClass*, size_t> position;
    accounts_.reserve(static_cast<size_t>(view.Count()));
    for (int i = 0; i < view.Count(); ++i) {
        const BankAccountClass* account = view.Account(i);
        int64_t balance = 0;
        if (!account->Get_Balance(&balance)) {
            // The load rejects such lines; a journal never records one.
            command_.Fail("the account of \"" + Text_Cell(Field_Text(account->Key)) +
                          "\" holds no balance the bank can read: bank-admin check tells why");
            return EXIT_REFUSED;
        }
        const char* key = Field_Text(account->Key);
        if (view.Answers(i)) {
            // Only accounts that others may join need finding again.
            if (view.Accounts().Get_Key_Count() != view.Count()) {
                position.emplace(account, accounts_.size());
            }
            accounts_.push_back(
                {Lower_Ascii(key, strlen(key)), Field_Text(account->Name), balance});
            continue;
        }
        const BankAccountClass* first = view.Accounts().Find_Account(key);
        auto found = position.find(first);
        if (first == nullptr || found == position.end()) {
            command_.Fail("the accounts of \"" + Escaped(key) + "\" cannot be told apart");
            return EXIT_UNREACHABLE;
        }
        ImportAccount& kept = accounts_[found->second];
        ImportMerge merge;
        merge.key = Field_Text(first->Key);
        merge.name = kept.name;
        merge.balance = kept.balance;
        merge.merged_key = key;
        merge.merged_name = Field_Text(account->Name);
        merge.merged_balance = balance;
        if (!Add_Balances(kept.balance, balance, &kept.balance)) {
            command_.Fail("the accounts of \"" + Escaped(merge.key) + "\" and \"" +
                          Escaped(merge.merged_key) +
                          "\" (keys that differ only in case) together hold more than a "
                          "balance can: nothing was imported");
            return EXIT_REFUSED;
        }
        merges_.push_back(merge);
    }
    // Empty accounts are not kept: the bank drops them at its next save.
    size_t kept = 0;
    for (size_t i = 0; i < accounts_.size(); ++i) {
        if (accounts_[i].balance == 0) {
            ++empty_;
            continue;
        }
        if (kept != i) accounts_[kept] = std::move(accounts_[i]);
        ++kept;
    }
    accounts_.resize(kept);
    return EXIT_DONE;
}

void ImportSource::Number_Bad_Lines(const std::string& file_bytes, const std::string& rejected) {
    // The rejected lines are the data file's own lines, byte for byte and in
    // order (a last line without a line feed gets CR LF), so each is found
    // by walking the file's lines once: equal bytes are judged alike.
    size_t file_at = 0;
    long long number = 0;
    size_t at = 0;
    while (at < rejected.size()) {
        size_t end = rejected.find('\n', at);
        end = end == std::string::npos ? rejected.size() : end + 1;
        const std::string line = rejected.substr(at, end - at);
        at = end;
        BadLine bad;
        std::string shown = line;
        while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
        bad.bytes = shown;
        while (file_at < file_bytes.size()) {
            size_t line_end = file_bytes.find('\n', file_at);
            line_end = line_end == std::string::npos ? file_bytes.size() : line_end + 1;
            std::string candidate = file_bytes.substr(file_at, line_end - file_at);
            file_at = line_end;
            ++number;
            if (number == 1 && candidate.compare(0, 3, "\xEF\xBB\xBF") == 0 &&
                line.compare(0, 3, "\xEF\xBB\xBF") != 0) {
                candidate.erase(0, 3);
            }
            if (candidate.empty() || candidate.back() != '\n') candidate += "\r\n";
            if (candidate == line) {
                bad.number = number;
                break;
            }
        }
        bad_lines_.push_back(bad);
    }
}

bool ImportSource::Rename_Imported(std::string* new_path, std::string* error) {
    // The free name is claimed by creating it empty, and the data file then
    // takes its place: a name another file took meanwhile is never replaced.
    DiskFileClass placeholder;
    if (!Create_Side_File(&placeholder, data_path_.c_str(), BANK_KEPT_IMPORTED)) {
        StringClass text;
        Format_File_Error(&text, FILE_STEP_OPEN, (data_path_ + ".imported-...").c_str(),
                          GetLastError());
        *error = text.Peek_Buffer();
        return false;
    }
    *new_path = placeholder.Get_Name();
    placeholder.Close();
    if (!MoveFileExA(data_path_.c_str(), new_path->c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        DeleteFileA(new_path->c_str());
        StringClass text;
        Format_File_Error(&text, FILE_STEP_REPLACE, new_path->c_str(), code);
        *error = text.Peek_Buffer();
        return false;
    }
    return true;
}

}  // namespace admin
