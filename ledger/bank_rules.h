// The transaction rules as pure decisions: from the amount asked for, the
// player's credits, the account's balance (or none) and the deposit limit,
// what is refused, or what moves and what is paged. No host calls and no
// store: the teller (BankTellerClass) runs the decision against a store.
//
// Whole credits move, as 64-bit integers. The amount that moves is the
// largest whole amount the rules allow for which the player's new float
// total is exact (Exact_Move), so that no credit is made or lost by float
// rounding at any size; that amount is paged, stored and moved.
#pragma once

#include <stdint.h>

enum BankRequestKind { BANK_DEPOSIT_REQUEST, BANK_WITHDRAWAL_REQUEST };

// One page of a decision: a template of bank_messages.h and the numbers that
// fill its "%s" places, in order.
struct BankPageClass {
    const char* Message;
    int Number_Count;
    int64_t Numbers[2];
};

class BankDecisionClass {
public:
    BankDecisionClass();

    // True: nothing moves; Pages[0] tells the player why.
    bool Refused;
    // For a move: the pages after the store recorded it, in order (the last
    // one is the new balance).
    int Page_Count;
    BankPageClass Pages[3];
    // For a move: whether it opens the account (none exists yet), the balance
    // to write, and the credits the player receives (negative: gives).
    bool Opens;
    int64_t New_Balance;
    int64_t Credits_To_Player;
    // The amount paged as moved (what an unsettled commit reports).
    int64_t Amount;
};

// The refusals that need no account: an amount above the player's credits
// (deposits only; the amount asked for, before the limit cuts it), then an
// amount below 0 or not a number. Refused false when none applies.
BankDecisionClass Check_Request(BankRequestKind kind, float amount, float credits);

// The whole decision, the checks of Check_Request first. found tells
// whether the account exists, balance its balance; limit is the setting as
// read (applied truncated and clamped, Limit_Credits).
BankDecisionClass Decide(BankRequestKind kind, float amount, float credits, bool found,
                         int64_t balance, float limit);
