// The store seam: where balances live, as the transaction rules see them.
// The rules run one command as one transaction on one account: Begin holds the
// account and reads it, the rules decide, Write_Balance or Open_Account stage
// the change, and Commit records it; a refusal calls Abandon instead. Only a
// Commit that answers BANK_STORE_DONE lets the rules page the outcome and give
// the player credits. Balances are whole credits as 64-bit integers.
//
// Every store (the account list in memory, the journaled list, a database)
// implements this class; one contract test suite runs against each.
#pragma once

#include <stdint.h>

// The answer of Begin and Commit.
enum BankStoreResult {
    // Begin: the account is held (or known to be absent) for this transaction.
    // Commit: the change is recorded.
    BANK_STORE_DONE = 0,
    // Nothing was recorded and nothing is held: the command fails.
    BANK_STORE_FAILED,
    // A conflict (another transaction got there first); nothing was recorded
    // and nothing is held: the rules decide afresh, a few times at most.
    BANK_STORE_TRY_AGAIN,
    // Commit only: the store cannot tell whether the change was recorded.
    // Nothing more moves now; the store settles it later.
    BANK_STORE_UNKNOWN
};

// A transaction the store had answered BANK_STORE_UNKNOWN for, now settled:
// its direction, its amount (whole credits, positive) and whether it was
// recorded.
struct BankSettlementClass {
    bool Deposit;
    bool Recorded;
    int64_t Amount;
};

class BankStoreClass {
public:
    virtual ~BankStoreClass() {}

    // False while the store cannot serve commands at all (a data file that
    // could not be read, a directory another server holds, a database that
    // is down). The command then pages that the bank is not available and
    // begins nothing.
    virtual bool Is_Available() = 0;

    // Begins the transaction of key's account (keys compare ignoring ASCII
    // case; with several, the first). BANK_STORE_DONE with *found telling
    // whether the account exists and, when it does, *balance its balance; the
    // account (or the key, when absent) is then held until Commit or Abandon.
    // BANK_STORE_FAILED or BANK_STORE_TRY_AGAIN: nothing is held, *found and
    // *balance are untouched. One transaction at a time per store.
    virtual BankStoreResult Begin(const char* key, bool* found, int64_t* balance) = 0;

    // Inside a transaction whose account exists: stages its new balance.
    // False when it cannot be staged; the transaction must then be abandoned.
    virtual bool Write_Balance(int64_t balance) = 0;

    // Inside a transaction whose account does not exist: stages opening it
    // for name, holding balance. False when it cannot be staged; the
    // transaction must then be abandoned.
    virtual bool Open_Account(const char* name, int64_t balance) = 0;

    // Ends the transaction, recording what was staged (nothing staged records
    // nothing and answers BANK_STORE_DONE). Any answer releases the account.
    // BANK_STORE_FAILED and BANK_STORE_TRY_AGAIN leave the account as it was.
    virtual BankStoreResult Commit() = 0;

    // Ends the transaction without recording anything; releases the account.
    virtual void Abandon() = 0;

    // Settles the oldest of key's transactions that answered
    // BANK_STORE_UNKNOWN, when the store can tell now, and writes the
    // settlement down. True with *settled filled when one was settled here:
    // the caller then moves the player's credits it calls for (a deposit
    // that was not recorded goes back, a recorded withdrawal is paid out).
    // False when none is pending, it cannot be told yet, or another settler
    // got it (which moves nothing here). Outside a transaction, before a
    // command; waits at most the store's deadline. Stores that never answer
    // unknown keep this default.
    virtual bool Settle_Next(const char* key, BankSettlementClass* settled) {
        (void)key;
        (void)settled;
        return false;
    }
};
