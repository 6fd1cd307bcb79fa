// One committed change of a key's balance through a store, as a player's
// command makes it: the tests of the database store share it.
#pragma once

#include <stdint.h>

#include <string>

#include "ledger/bank_store.h"

namespace testing_support {

// Changes key's balance by amount (opening the account when absent) and
// commits; the store's answer.
inline BankStoreResult Move(BankStoreClass& store, const std::string& key, int64_t amount) {
    bool found = false;
    int64_t balance = 0;
    BankStoreResult begun = store.Begin(key.c_str(), &found, &balance);
    if (begun != BANK_STORE_DONE) return begun;
    bool staged =
        found ? store.Write_Balance(balance + amount) : store.Open_Account(key.c_str(), amount);
    if (!staged) {
        store.Abandon();
        return BANK_STORE_FAILED;
    }
    return store.Commit();
}

}  // namespace testing_support
