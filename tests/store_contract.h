// Every store under the ledger's seam, for the contract suite: a name and a
// way to build an empty one in a scratch folder. A new store (a journal, a
// database) joins the suite with one more entry in Contract_Stores().
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "journal/journal_clock.h"
#include "journal/journal_disk_file.h"
#include "ledger/account_list.h"
#include "ledger/bank_store.h"
#include "ledger/ledger_journal.h"
#ifdef BANK_CONTRACT_SQLITE
#include "bench/sqlite_store.h"
#endif

namespace store_contract {

// The account list with its journal, as the bank holds it: every commit
// appends a record first (the journal "mirt_bank.journal" under folder).
class JournaledAccountList : public AccountListClass {
public:
    explicit JournaledAccountList(const std::string& folder)
        : disk_((folder + "/mirt_bank.journal").c_str()),
          journal_((folder + "/mirt_bank.journal").c_str(), &disk_, &clock_, JournalSyncClass()) {
        Set_Hook(&journal_);
        // A first start, with no data file yet.
        journal_.After_Load(*this, JournalMarkClass());
        Set_Available(journal_.Is_Ready());
    }
    ~JournaledAccountList() override { Set_Hook(nullptr); }

private:
    JournalDiskFileClass disk_;
    JournalSteadyClockClass clock_;
    LedgerJournalClass journal_;
};

struct StoreMaker {
    const char* name;
    // A new, empty store keeping whatever it keeps under folder (which
    // exists and is empty).
    std::function<std::unique_ptr<BankStoreClass>(const std::string& folder)> make;
};

inline std::vector<StoreMaker> Contract_Stores() {
    std::vector<StoreMaker> stores;
    stores.push_back({"memory", [](const std::string&) {
                          return std::unique_ptr<BankStoreClass>(new AccountListClass);
                      }});
    stores.push_back({"journaled", [](const std::string& folder) {
                          return std::unique_ptr<BankStoreClass>(new JournaledAccountList(folder));
                      }});
#ifdef BANK_CONTRACT_SQLITE
    stores.push_back({"sqlite", [](const std::string& folder) {
                          return std::unique_ptr<BankStoreClass>(
                              new bench::SqliteStore(folder + "/bank.db"));
                      }});
#endif
    return stores;
}

}  // namespace store_contract
