// What `bank-admin import` takes from a file-store server: the accounts of
// its data directory as that server's bank would load them (the data file
// with its journal applied), read under the directory's lock so that no
// server runs on it meanwhile; keys lowered as the shared bank keys them,
// accounts whose keys then meet merged by adding their balances; the lines
// the bank would not load, with their line numbers; the data file's digest;
// the directory's identity, when it has one (read only: an import never
// makes one there).
// After the import, the data file is renamed so that no server runs on it
// again by mistake.
#pragma once

#include <stdint.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "admin/context.h"
#include "admin/file_store/bank_session.h"
#include "ledger/directory_identity.h"

namespace admin {

struct ImportAccount {
    std::string key;   // lowered in ASCII
    std::string name;  // the first account's of that key
    int64_t balance = 0;
};

// Two accounts of one file whose keys differ only in case: the later one's
// balance was added to the earlier one's.
struct ImportMerge {
    std::string key;  // the earlier account's key, as the file holds it
    std::string name;
    int64_t balance = 0;  // the earlier account's own balance
    std::string merged_key;
    std::string merged_name;
    int64_t merged_balance = 0;
};

// A line of the data file the bank would not load.
struct BadLine {
    long long number = 0;  // 0 when it cannot be told
    std::string bytes;     // without its line end
};

class ImportSource {
public:
    // command: the import's context, for its messages and progress line.
    explicit ImportSource(Context& command);
    ImportSource(const ImportSource&) = delete;
    ImportSource& operator=(const ImportSource&) = delete;

    // Finds the data directory of path (a directory, or the mirt_bank.tsv
    // in one), takes its lock and reads it. EXIT_DONE when read; else the
    // failure is said on standard error and its status returned:
    // EXIT_BAD_USE (path is neither), EXIT_REFUSED (a server holds the
    // directory; a balance sum beyond the range of a balance),
    // EXIT_UNREACHABLE (no data file, or one that cannot be read; an
    // identity file that cannot be read or is malformed). The lock
    // is held until this object goes.
    int Open(const std::string& path);

    const std::vector<ImportAccount>& Accounts() const { return accounts_; }
    const std::vector<ImportMerge>& Merges() const { return merges_; }
    const std::vector<BadLine>& Bad_Lines() const { return bad_lines_; }
    // Accounts left out because they hold 0 (the bank drops them too).
    long long Empty_Count() const { return empty_; }
    // The SHA-256 of the data file's bytes.
    const std::array<uint8_t, 32>& Digest() const { return digest_; }
    const std::string& Data_Path() const { return data_path_; }
    // The directory's identity ("mirt_bank.id"); null when it has none.
    const DirectoryIdentityClass* Identity() const {
        return identity_.Is_Set() ? &identity_ : nullptr;
    }
    // The journal's changes the read applied.
    size_t Journal_Changes() const { return journal_changes_; }

    // Renames the data file "mirt_bank.tsv.imported-YYYYMMDD-HHMMSS" (UTC;
    // -2, -3 ... while the name is taken; nothing is ever replaced). False,
    // with *error, when that fails: the data file then stays as it is.
    bool Rename_Imported(std::string* new_path, std::string* error);

private:
    // Finds each rejected line's number in the data file's bytes.
    void Number_Bad_Lines(const std::string& file_bytes, const std::string& rejected);

    Context& command_;
    std::unique_ptr<Context> source_;  // the source directory's, for its lock
    std::unique_ptr<BankSession> session_;
    std::vector<ImportAccount> accounts_;
    std::vector<ImportMerge> merges_;
    std::vector<BadLine> bad_lines_;
    long long empty_ = 0;
    std::array<uint8_t, 32> digest_{};
    std::string data_path_;
    DirectoryIdentityClass identity_;
    size_t journal_changes_ = 0;
};

}  // namespace admin
