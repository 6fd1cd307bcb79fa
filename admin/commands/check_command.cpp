// check on either store: the store's part (check_store.h), the interrupted
// changes of mirt_bank.admin.log, the side files and the report.
#include "admin/commands/check_report.h"
#include "admin/commands/check_store.h"
#include "admin/commands/commands.h"
#include "admin/exit_status.h"

namespace admin {

int Check_Command(Context& context) {
    if (!context.Directory_Is_There()) return EXIT_UNREACHABLE;
    Report report;
    const IntentJudge judge = context.database ? Check_Database_Store(context, &report)
                                               : Check_File_Store(context, &report);
    Check_Intents(context, &report, judge);
    return Finish_Check(context, &report);
}

}  // namespace admin
