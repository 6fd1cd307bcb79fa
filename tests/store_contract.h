// Every store under the ledger's seam, for the contract suite: a name and a
// way to build an empty one in a scratch folder. A new store (a journal, a
// database) joins the suite with one more entry in Contract_Stores().
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ledger/account_list.h"
#include "ledger/bank_store.h"
#ifdef BANK_CONTRACT_SQLITE
#include "bench/sqlite_store.h"
#endif

namespace store_contract {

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
#ifdef BANK_CONTRACT_SQLITE
    stores.push_back({"sqlite", [](const std::string& folder) {
                          return std::unique_ptr<BankStoreClass>(
                              new bench::SqliteStore(folder + "/bank.db"));
                      }});
#endif
    return stores;
}

}  // namespace store_contract
