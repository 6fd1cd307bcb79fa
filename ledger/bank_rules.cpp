/*
 * Turns one deposit or withdrawal into a decision for the caller to carry out: Decide runs
 * Check_Request, then hands over to Decide_Deposit or Decide_Withdrawal. Each cuts the amount to
 * what the limit or the balance leaves, lets Exact_Move settle what really moves, and derives the
 * new balance, the player's credits and the pages from that one result, so that they agree. No
 * state is kept between calls, so a decision can be dropped and taken again with fresh numbers.
 */
#include "ledger/bank_rules.h"

#include "ledger/bank_messages.h"
#include "ledger/whole_credits.h"

namespace {

BankPageClass Page(const char* message) { return BankPageClass{message, 0, {0, 0}}; }

BankPageClass Page(const char* message, int64_t number) {
    return BankPageClass{message, 1, {number, 0}};
}

BankPageClass Page(const char* message, int64_t first, int64_t second) {
    return BankPageClass{message, 2, {first, second}};
}

BankDecisionClass Refusal(const char* message) {
    BankDecisionClass decision;
    decision.Refused = true;
    decision.Page_Count = 1;
    decision.Pages[0] = Page(message);
    return decision;
}

// The caller must keep to the three places of Pages; the longest decision, a deposit into an
// account above the limit, fills them exactly.
void Add_Page(BankDecisionClass& decision, const BankPageClass& page) {
    decision.Pages[decision.Page_Count++] = page;
}

// Room left under limit for an account holding balance (not above limit),
// saturating where a negative balance would take it past MOST_CREDITS.
int64_t Room_Under(int64_t limit, int64_t balance) {
    // With limit at MOST_CREDITS and balance -5 the plain difference would be MOST_CREDITS + 5;
    // the test adds the negative balance instead, which cannot overflow.
    if (balance < 0 && limit > MOST_CREDITS + balance) return MOST_CREDITS;
    return limit - balance;
}

BankDecisionClass Decide_Deposit(float amount, float credits, bool found, int64_t balance,
                                 int64_t limit) {
    BankDecisionClass decision;
    int64_t room = limit;
    if (found) {
        if (balance > limit) {
            Add_Page(decision, Page(OVER_LIMIT, balance, limit));
            room = 0;
        } else {
            room = Room_Under(limit, balance);
        }
    }
    // With limit 3000, balance 2900 and amount 250, room is 100, so the deposit is capped and 100
    // is asked for. Whole_Credits is called only for an amount that passed this test.
    const bool capped = !Is_At_Most(amount, room);
    const int64_t asked = capped ? room : Whole_Credits(amount);
    const int64_t deposit = Exact_Move(credits, asked, false);
    const int64_t new_balance = (found ? balance : 0) + deposit;
    Add_Page(decision, Page(capped ? MAXIMUM_DEPOSIT : DEPOSIT_MADE, deposit));
    Add_Page(decision, Page(NEW_BALANCE, new_balance));
    decision.Opens = !found;
    decision.New_Balance = new_balance;
    decision.Credits_To_Player = -deposit;
    decision.Amount = deposit;
    return decision;
}

BankDecisionClass Decide_Withdrawal(float amount, float credits, bool found, int64_t balance) {
    if (!found) return Refusal(NO_ACCOUNT);
    BankDecisionClass decision;
    int64_t moved;
    if (Is_At_Most(amount, balance)) {
        moved = Exact_Move(credits, Whole_Credits(amount), true);
        Add_Page(decision, Page(WITHDRAWAL_MADE, moved));
    } else if (balance == 0) {
        return Refusal(BALANCE_IS_ZERO);
    } else {
        // The balance as it stands; a hand-edited negative one takes credits
        // from the player, never more than it owes.
        moved = balance > 0 ? Exact_Move(credits, balance, true)
                            : -Exact_Move(credits, -balance, false);
        Add_Page(decision, Page(MAXIMUM_WITHDRAWAL, moved));
    }
    // With balance -50 and a player who can pay it exactly, moved is -50: the account rises to 0
    // and Credits_To_Player is -50, so this withdrawal takes credits.
    Add_Page(decision, Page(NEW_BALANCE, balance - moved));
    decision.New_Balance = balance - moved;
    decision.Credits_To_Player = moved;
    decision.Amount = moved;
    return decision;
}

}  // namespace

BankDecisionClass::BankDecisionClass()
    : Refused(false), Page_Count(0), Opens(false), New_Balance(0), Credits_To_Player(0), Amount(0) {
    for (BankPageClass& page : Pages) page = Page(nullptr);
}

BankDecisionClass Check_Request(BankRequestKind kind, float amount, float credits) {
    if (kind == BANK_DEPOSIT_REQUEST && amount > credits) return Refusal(NOT_ENOUGH_CREDITS);
    // Negated on purpose: a NaN compares false with everything, so it passes the test above and is
    // caught here.
    if (!(amount >= 0.0f)) return Refusal(NICE_TRY);
    return BankDecisionClass();
}

BankDecisionClass Decide(BankRequestKind kind, float amount, float credits, bool found,
                         int64_t balance, float limit) {
    const BankDecisionClass check = Check_Request(kind, amount, credits);
    if (check.Refused) return check;
    if (kind == BANK_DEPOSIT_REQUEST) {
        return Decide_Deposit(amount, credits, found, balance, Limit_Credits(limit));
    }
    return Decide_Withdrawal(amount, credits, found, balance);
}
