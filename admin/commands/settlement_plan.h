// What settling an open transaction of mirt_bank.unsettled means, decided
// apart from the database: the id as the operator gives it, and what the
// account is owed once the database has said whether it recorded the
// transaction.
#pragma once

#include <stdint.h>

#include <string>

namespace admin {

// The transaction id an operator typed, as mirt_bank.unsettled holds it
// (32 lower-case hex digits); false when it is no such id.
bool Settle_Id(const std::string& typed, std::string* id);

// What the player is owed: a deposit (amount above 0) the database never
// recorded, or a withdrawal (below 0) it recorded but never paid out; else
// nothing.
int64_t Owed(int64_t amount, bool recorded);

// The account's balance once owed is credited to held; false when it would
// not fit a balance.
bool Credited(int64_t held, int64_t owed, int64_t* after);

}  // namespace admin
