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
#include "tests/support/test_support.h"
#ifdef BANK_CONTRACT_SQLITE
#include "bench/sqlite_store.h"
#endif
#ifdef BANK_CONTRACT_POSTGRES
#include "postgresql/postgres_store.h"
#include "tests/support/postgres_environment.h"
#include "tests/support/store_identity.h"
#endif

namespace store_contract {

// The account list with its journal, as the bank holds it: every commit
// appends a record first (the journal "mirt_bank.journal" under folder).
class JournaledAccountList : public AccountListClass {
public:
    explicit JournaledAccountList(const std::string& folder)
        : disk_((folder + "/" + BANK_JOURNAL_FILE).c_str()),
          journal_((folder + "/" + BANK_JOURNAL_FILE).c_str(), &disk_, &clock_,
                   JournalSyncClass(), testing_support::Host_Console_Report()) {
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
    // exists and is empty); null when it cannot be made here.
    std::function<std::unique_ptr<BankStoreClass>(const std::string& folder)> make;
    // Why make gave none (the words a skipped case shows).
    std::function<std::string()> why_not = [] { return std::string("no such store here"); };
    // The account list reads a balance outside +-(2^63 - 1) as no balance,
    // and keeps no account for an empty key; the rules never give either.
    bool holds_int64_min = true;
    bool holds_empty_key = true;
};

inline std::vector<StoreMaker> Contract_Stores() {
    std::vector<StoreMaker> stores;
    StoreMaker memory{"memory", [](const std::string&) {
                          return std::unique_ptr<BankStoreClass>(new AccountListClass);
                      }};
    memory.holds_int64_min = false;
    memory.holds_empty_key = false;
    stores.push_back(memory);
    // An account list underneath, so it holds what the list holds.
    StoreMaker journaled{
        "journaled", [](const std::string& folder) {
            return std::unique_ptr<BankStoreClass>(new JournaledAccountList(folder));
        }};
    journaled.holds_int64_min = false;
    journaled.holds_empty_key = false;
    stores.push_back(journaled);
#ifdef BANK_CONTRACT_SQLITE
    stores.push_back({"sqlite", [](const std::string& folder) {
                          return std::unique_ptr<BankStoreClass>(
                              new bench::SqliteStore(folder + "/bank.db"));
                      }});
#endif
#ifdef BANK_CONTRACT_POSTGRES
    // A database of its own on the program's throwaway server, per case.
    stores.push_back({"database",
                      [](const std::string& folder) {
                          testing_support::PostgresServer* server =
                              testing_support::PostgresEnvironment::Server();
                          std::string error;
                          const std::string database =
                              server ? server->Create_Database(&error) : "";
                          if (database.empty()) return std::unique_ptr<BankStoreClass>();
                          auto* store = new PostgresStoreClass(
                              server->Connection(database).c_str(), "contract",
                              (folder + "/" + BANK_UNSETTLED_FILE).c_str(), 1000, nullptr, nullptr);
                          store->Set_Directory_Identity(
                              testing_support::Identity_Named("contract"));
                          // As a server's load does: the database is fresh.
                          store->Prepare_Schema();
                          return std::unique_ptr<BankStoreClass>(store);
                      },
                      [] {
                          return "skipping the database store tests: " +
                                 (testing_support::PostgresEnvironment::Server() != nullptr
                                      ? std::string("no database could be created")
                                      : testing_support::PostgresEnvironment::Error());
                      }});
#endif
    return stores;
}

}  // namespace store_contract
