// What set, give, take and move do to an account, and what they refuse,
// whichever store holds the bank: one set of rules, judged on the accounts as
// the store has them, and one report of what changed.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "admin/change_log/change_intent.h"

namespace admin {

struct Context;
struct Invocation;

// A key or a name the data file can hold as it is given: no tab (the field
// separator), no line end, no other control byte, and nothing a load would
// trim off its ends.
bool Fits_Data_File(const std::string& text);

// An account as it is before the change.
struct Before {
    bool found = false;
    bool is_balance = false;
    int64_t balance = 0;
    std::string text;  // the balance text as the store holds it
    std::string name;
};

// What a change does to the accounts as they are, or why it is refused.
struct Decision {
    std::string refusal;  // empty: the change may be made
    Before before;        // the key's account
    Before target;        // move: the new key's account
    int64_t after = 0;    // the key's balance afterwards (0 for move)
    int64_t total = 0;    // move: the new key's balance afterwards
};

// The account of a key as the store has it.
using AccountLookUp = std::function<Before(const std::string& key)>;

// Checks the command's operands: EXIT_DONE with *amount (0 for move), or
// EXIT_BAD_USE after saying why.
int Check_Change_Operands(Context& context, int64_t* amount);

// Judges the command on the accounts look_up finds.
Decision Decide(Context& context, const AccountLookUp& look_up, int64_t amount);

// One account a change writes: its key as given, the name it keeps and its
// balance afterwards.
struct AccountWrite {
    std::string key;
    std::string name;
    int64_t balance = 0;
    bool operator==(const AccountWrite& other) const {
        return key == other.key && name == other.name && balance == other.balance;
    }
};

// What an allowed change writes, in this order (move empties the old
// account first, so credits are never made twice), and the accounts as its
// intent and mirt_bank.admin.log name them (balance texts before and after).
struct ChangePlan {
    std::vector<AccountWrite> writes;
    std::vector<IntentAccount> accounts;
};

// The plan of the command on the accounts as decision found them (its
// refusal empty). A new account takes --name; move's new account otherwise
// keeps the old one's name.
ChangePlan Plan_Change(const Invocation& invocation, const Decision& decision);

// Prints one changed account: its key, the balance before and after.
void Report_Change(Context& context, const std::string& key, const Before& before, int64_t after);

// Prints every account the change made by decision changed.
void Report_Changes(Context& context, const Decision& decision);

}  // namespace admin
