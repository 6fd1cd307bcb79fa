// set, give, take and move on the database store: one database transaction
// each, safe while servers run. The accounts are read under the row lock a
// server takes (the store's own SELECT ... FOR UPDATE); move locks its two
// accounts in the order of their keys' bytes, so two moves of one pair in
// opposite directions wait for each other instead of deadlocking. The same
// rules as on the file store judge the change, on the accounts as locked;
// each account changed gets one audit row with the reason and the user.
#include <map>

#include "admin/admin_program.h"
#include "admin/change_rules.h"
#include "admin/database_bank.h"
#include "admin/display_text.h"
#include "admin/exit_status.h"

namespace admin {

int Database_Change_Command(Context& context) {
    int64_t amount = 0;
    const int checked = Check_Change_Operands(context, &amount);
    if (checked != EXIT_DONE) return checked;
    const std::string& command = context.invocation.command;
    const std::vector<std::string>& operands = context.invocation.operands;
    const std::string& reason = *context.invocation.why;
    const bool is_move = command == "move";

    int status = EXIT_DONE;
    std::unique_ptr<DatabaseLink> link = Open_Database(context, SchemaUse::PREPARE, &status);
    if (!link) return status;
    std::string error;
    if (!link->Begin(&error)) {
        context.Fail("the database cannot be used: " + error);
        return EXIT_UNREACHABLE;
    }
    // The database keys, locked in their bytes' order.
    std::map<std::string, Before> locked;
    locked[Database_Key(operands[0])];
    if (is_move) locked[Database_Key(operands[1])];
    for (auto& [key, before] : locked) {
        std::string sqlstate;
        if (!Lock_Account(*link, key, &before, &error, &sqlstate)) {
            link->Rollback();
            context.Fail(Lock_Failure(key, error, sqlstate));
            return EXIT_UNREACHABLE;
        }
    }
    const Decision decision = Decide(
        context, [&](const std::string& key) { return locked[Database_Key(key)]; }, amount);
    if (!decision.refusal.empty()) {
        link->Rollback();
        context.Fail("refused: " + decision.refusal);
        return EXIT_REFUSED;
    }
    const Before& before = decision.before;
    const std::string key = Database_Key(operands[0]);
    bool written;
    if (is_move) {
        const std::string new_key = Database_Key(operands[1]);
        const std::string new_name = context.invocation.name.value_or(
            decision.target.found ? decision.target.name : before.name);
        written = Write_Account(*link, key, before.name, before, 0, reason, &error) &&
                  Write_Account(*link, new_key, new_name, decision.target, decision.total, reason,
                                &error);
    } else {
        written = Write_Account(*link, key, context.invocation.name.value_or(before.name), before,
                                decision.after, reason, &error);
    }
    if (!written) {
        link->Rollback();
        context.Fail("nothing was changed: " + error);
        return EXIT_UNREACHABLE;
    }
    if (!link->Commit(&error)) {
        // A COMMIT without an answer may or may not have been recorded; the
        // audit rows tell.
        context.Fail("the database did not confirm the change (" + error +
                     "); bank-admin history \"" + Escaped(operands[0]) +
                     "\" shows whether it was recorded");
        return EXIT_UNREACHABLE;
    }
    if (is_move) {
        Report_Change(context, operands[0], before, 0);
        Report_Change(context, operands[1], decision.target, decision.total);
    } else {
        Report_Change(context, operands[0], before, decision.after);
    }
    return EXIT_DONE;
}

}  // namespace admin
