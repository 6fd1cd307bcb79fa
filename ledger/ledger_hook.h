// Where later layers join the ledger without the ledger knowing them: a hook
// the account list asks at every commit before it applies the change, and
// that the ledger file tells around a load and a save (the journal, which
// appends a record per commit, replays itself after a load and starts afresh
// after a save). The defaults do nothing.
#pragma once

#include <stdint.h>

#include "journal/journal_mark.h"
#include "ledger/bank_store.h"

class AccountListClass;

// One committed change to the account list.
struct BankChangeClass {
    const char* Key;   // the account's key
    const char* Name;  // the account's name (for a new one, the name it opens under)
    int64_t Balance;   // the balance after the change
    bool Opens;        // a new account
};

class LedgerHookClass {
public:
    virtual ~LedgerHookClass() {}
    // Before the change is applied in memory. Only BANK_STORE_DONE lets it
    // be applied; any other answer is the commit's answer, with memory as it
    // was.
    virtual BankStoreResult Record_Commit(const BankChangeClass&) { return BANK_STORE_DONE; }
    // After a load that replaced the accounts in memory by those of the data
    // file of that mark, and after the first load finding no data file (the
    // default mark). The hook may change accounts (replaying what the file
    // lacks).
    virtual void After_Load(AccountListClass&, const JournalMarkClass&) {}
    // A save has written and flushed the file of that mark and is about to
    // put it in place of the data file.
    virtual void Before_Replace(const JournalMarkClass&) {}
    // After a save put the file of that mark in place.
    virtual void After_Save(const JournalMarkClass&) {}
};
