// Where later layers join the ledger without the ledger knowing them: a hook
// the account list asks at every commit before it applies the change, and
// that the ledger file tells after a load and after a save (a journal that
// appends a record per commit, replays it after a load and starts afresh
// after a save, for one). The defaults do nothing.
#pragma once

#include <stdint.h>

#include "ledger/bank_store.h"

// One committed change to the account list.
struct BankChangeClass {
    const char* Key;   // the account's key
    const char* Name;  // the name a new account opens under; null for a write
    int64_t Balance;   // the balance after the change
};

class LedgerHookClass {
public:
    virtual ~LedgerHookClass() {}
    // Before the change is applied in memory. Only BANK_STORE_DONE lets it
    // be applied; any other answer is the commit's answer, with memory as it
    // was.
    virtual BankStoreResult Record_Commit(const BankChangeClass&) { return BANK_STORE_DONE; }
    // After a load that replaced the accounts in memory.
    virtual void After_Load() {}
    // After a save that put a new data file in place.
    virtual void After_Save() {}
};
