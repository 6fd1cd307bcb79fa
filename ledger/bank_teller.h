// Runs one command of a player against a store: the refusals that need no
// account, then the transaction in a fixed order so that no answer of the
// store can create credits: begin, decide (Decide, bank_rules.h), take a
// deposit's credits from the player, write, commit. Only after the commit
// answers done are the outcome and the new balance paged and a withdrawal's
// credits given to the player. A deposit's credits go back on failed and
// before a try again; a conflict is decided afresh, three tries at most; an
// unknown answer moves nothing more and tells the player it will be settled.
// A teller is a light view built per call over a store and the limit.
#pragma once

#include <stdint.h>

#include "host/player.h"
#include "ledger/bank_rules.h"
#include "ledger/bank_store.h"

// How often a conflicting transaction is tried before it is given up.
const int MOST_TRIES = 3;
// How many unknown transactions one command settles at most, so that one
// command waits a bounded number of deadlines.
const int MOST_SETTLEMENTS = 4;

class BankTellerClass {
public:
    BankTellerClass(BankStoreClass& store, float limit);

    // The player's key: the client serial hash, or null when the bank cannot
    // identify the player by it (none, empty, white space alone, or holding a
    // tab, CR or LF, so it could not be stored as a field of an account line).
    static const char* Player_Key(cPlayer* player);

    // The balance of the player's account as a number; 0 without one (or
    // when the store cannot give it).
    float Get_Balance(cPlayer* player);
    // Pages the usage line and the limit line.
    void Show_Usage(cPlayer* player);
    // Pages the usage and limit lines, then the balance when there is an account.
    void Show_Info(cPlayer* player);
    // A deposit of amount credits (whole credits, within the limit) from the
    // player into the account, opening it when there is none.
    void Deposit(cPlayer* player, float amount);
    // A withdrawal of amount credits (whole credits), or of the whole balance
    // when it holds less.
    void Withdraw(cPlayer* player, float amount);
    // Settles the player's transactions that the store answered unknown
    // for, as far as it can tell now: the credits the outcome calls for move
    // after the settlement is written down, then its page.
    void Settle_Pending(cPlayer* player);

private:
    void Run(BankRequestKind kind, cPlayer* player, float amount);
    // One try of the transaction; true when it is finished (whatever its
    // outcome), false when the store answered try again.
    bool Try(BankRequestKind kind, cPlayer* player, const char* key, float amount);
    // The balance of key's account, through a transaction that records
    // nothing; false when there is none or the store cannot tell.
    bool Read_Balance(const char* key, int64_t* balance);
    static void Page(int id, const BankPageClass& page);

    BankStoreClass& Store;
    float Limit;
};
