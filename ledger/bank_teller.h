// The transaction rules: what a deposit, a withdrawal or an information
// request refuses, pages and moves. Balances live in a BankBalanceStoreClass; the
// player's credits, key and name come from the host. A teller is a light view
// built per call over a store and the current deposit limit.
#pragma once

#include "host/player.h"
#include "ledger/balance_store.h"

class BankTellerClass {
public:
    BankTellerClass(BankBalanceStoreClass& store, float limit);

    // The player's key: the client serial hash, or null when the bank cannot
    // identify the player by it (none, empty, white space alone, or holding a
    // tab, CR or LF, so it could not be stored as a field of an account line).
    static const char* Player_Key(cPlayer* player);

    // The balance of the player's account as a number; 0 without one.
    float Get_Balance(cPlayer* player);
    // Pages the usage line and the limit line.
    void Show_Usage(cPlayer* player);
    // Pages the usage and limit lines, then the balance when there is an account.
    void Show_Info(cPlayer* player);
    // Moves up to amount credits from the player into the account, within the
    // limit, in whole credits; opens the account when there is none. Refusals
    // and failures are paged and move nothing.
    void Deposit(cPlayer* player, float amount);
    // Moves amount credits (whole credits) from the account to the player, or
    // the whole balance when it holds less. Refusals and failures are paged and
    // move nothing.
    void Withdraw(cPlayer* player, float amount);

private:
    // Player_Key, after telling the player the bank cannot identify them when
    // it is null.
    static const char* Identified_Key(cPlayer* player);

    BankBalanceStoreClass& Store;
    float Limit;
};
