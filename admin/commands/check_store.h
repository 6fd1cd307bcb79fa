// The store's part of check: what it finds in the store that holds the bank
// added to *report, and how it tells whether an interrupted change of
// mirt_bank.admin.log took effect (the judge keeps what it needs, such as
// the database connection, for as long as it is kept).
#pragma once

#include "admin/change_log/change_intent.h"
#include "admin/commands/check_report.h"

namespace admin {

struct Context;

// The data file read line by line as the bank would load it, the identity,
// the journal and the lock.
IntentJudge Check_File_Store(Context& context, Report* report);

// The connection, the schema, the balances against their audit rows, the
// ids and mirt_bank.unsettled.
IntentJudge Check_Database_Store(Context& context, Report* report);

}  // namespace admin
