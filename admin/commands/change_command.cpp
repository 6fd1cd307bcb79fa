// set, give, take and move on either store: the operands checked, the
// store's part made (change_store.h), and what changed printed.
#include "admin/commands/change_rules.h"
#include "admin/commands/change_store.h"
#include "admin/commands/commands.h"
#include "admin/exit_status.h"

namespace admin {

int Change_Command(Context& context) {
    int64_t amount = 0;
    const int checked = Check_Change_Operands(context, &amount);
    if (checked != EXIT_DONE) return checked;
    Decision decision;
    const int made = context.database ? Make_Database_Change(context, amount, &decision)
                                      : Make_File_Change(context, amount, &decision);
    if (made != EXIT_DONE) return made;
    Report_Changes(context, decision);
    return EXIT_DONE;
}

}  // namespace admin
