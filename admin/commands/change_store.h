// The store's part of set, give, take and move: the change judged (Decide)
// on the accounts as the store holds them, planned (Plan_Change), announced,
// made and kept. Each returns EXIT_DONE with *decision, what the change did,
// or the exit status after saying why.
#pragma once

#include <stdint.h>

#include "admin/commands/change_rules.h"

namespace admin {

struct Context;

// Through the bank's own load, transaction and save, only while no server
// holds the data directory; logged in mirt_bank.admin.log.
int Make_File_Change(Context& context, int64_t amount, Decision* decision);

// In one database transaction under the row lock the servers take, with an
// audit row per account changed.
int Make_Database_Change(Context& context, int64_t amount, Decision* decision);

}  // namespace admin
