// The store's part of history KEY: the account's moves from what that store
// keeps (the file store: the journal, mirt_bank.history and the tool's log;
// the database: its audit rows), each printed in its own table. Both list
// the tool's changes cut off before their outcome was logged alike.
#pragma once

#include <string>

#include "admin/change_log/change_intent.h"

namespace admin {

struct Context;

int File_History(Context& context);
int Database_History(Context& context);

// The detail of a change to account cut off before its outcome was logged,
// with whether it took effect.
std::string Cut_Off_Detail(const Intent& intent, const IntentAccount& account, Effect effect);

}  // namespace admin
