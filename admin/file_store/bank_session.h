// The bank of a data directory opened for a change, as a server would open
// it: the ledger's own bank, which takes the directory's lock (so no server
// runs on it meanwhile, and none starts), whose load applies what a server
// would and whose save writes the file in the bank's own format. Changes go
// through the store's transactions, so whatever the bank records for a
// commit is recorded for them too.
#pragma once

#include <stdint.h>

#include <string>

#include "admin/context.h"
#include "file/bank_lock.h"
#include "ledger/bank_list.h"

namespace admin {

class BankSession {
public:
    explicit BankSession(Context& context);
    // Closes the bank (the ledger saves once more, the same accounts, and
    // lets the lock go); lets a lock of its own go.
    ~BankSession();
    BankSession(const BankSession&) = delete;
    BankSession& operator=(const BankSession&) = delete;

    // Takes the lock and loads the bank. EXIT_DONE when open; EXIT_REFUSED
    // when a server holds the directory; EXIT_UNREACHABLE when the directory
    // or its data file cannot be used. Failures are said on standard error.
    int Open();
    // For a command that works on the files before the bank loads: the
    // directory's lock held by the session itself (statuses as Open), until
    // Load_Bank lets it go for the bank to take it.
    int Take_Lock();
    int Load_Bank();

    AccountListClass& Accounts() { return bank_->Get_Accounts(); }
    BankListClass& Bank() { return *bank_; }

    // Sets key's balance in one transaction of the store, opening the account
    // for name when there is none. False, with *error, when the store did not
    // record it.
    bool Commit_Balance(const std::string& key, const std::string& name, int64_t balance,
                        std::string* error);

    // Saves the bank, then reads the data file back: false, with *error,
    // unless the saved file holds what memory holds for every key given
    // (a balance of 0: no account).
    bool Save_And_Verify(const std::vector<std::string>& keys, std::string* error);

    // Nothing is to be saved: the bank closes without its save (a refused
    // or failed change leaves the data file as it was).
    void Discard();

    // Passes the lines the ledger reported so far this run (the context's
    // bank_lines) on to standard error.
    void Pass_On_Lines();

private:
    // The data directory is there; else said, and false.
    bool Directory_Is_There();
    // After the lock was refused or the bank is not available: EXIT_REFUSED
    // when another holder has the directory, said with who where the
    // platform tells; EXIT_UNREACHABLE otherwise, said with detail.
    int Refusal(BankLockClass& lock, const std::string& otherwise);

    Context& context_;
    BankLockClass lock_;
    BankListClass* bank_ = nullptr;
    size_t lines_seen_ = 0;
};

}  // namespace admin
