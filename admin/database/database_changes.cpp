// set, give, take and move on the database store: one database transaction
// each, safe while servers run. The accounts are read under the row lock a
// server takes (the store's own SELECT ... FOR UPDATE); move locks its two
// accounts in the order of their keys' bytes, so two moves of one pair in
// opposite directions wait for each other instead of deadlocking. The same
// rules as on the file store judge the change, on the accounts as locked;
// each account changed gets one audit row with the reason and the user.
#include <map>

#include "admin/commands/change_rules.h"
#include "admin/commands/change_store.h"
#include "admin/database/database_bank.h"
#include "admin/exit_status.h"
#include "admin/output/display_text.h"

namespace admin {

namespace {

// A key without an account locks nothing: a server may open it meanwhile,
// and the tool's own opening then conflicts. The whole transaction is tried
// again, and finds the account.
const int ATTEMPTS = 3;

enum class Attempt { DONE, CONFLICT, FAILED };

struct Outcome {
    explicit Outcome(Decision& made) : decision(made) {}
    Decision& decision;
    int status = EXIT_DONE;
    std::string audit_id;  // the first audit row's, which the intent names
};

// One try of the change in one transaction.
Attempt Try_Change(Context& context, DatabaseLink& link, int64_t amount, Outcome* outcome) {
    const std::vector<std::string>& operands = context.invocation.operands;
    const std::string& reason = *context.invocation.why;
    const bool is_move = context.invocation.command == "move";
    std::string error;
    auto fail = [&](int status, const std::string& text) {
        const bool conflict = link.Last_Failure_Was_Conflict();
        link.Rollback();
        if (conflict) return Attempt::CONFLICT;
        context.Fail(text);
        outcome->status = status;
        return Attempt::FAILED;
    };
    if (!link.Begin(&error)) return fail(EXIT_UNREACHABLE, "the database cannot be used: " + error);
    // The database keys, locked in their bytes' order.
    std::map<std::string, Before> locked;
    locked[Database_Key(operands[0])];
    if (is_move) locked[Database_Key(operands[1])];
    for (auto& [key, before] : locked) {
        std::string sqlstate;
        if (!Lock_Account(link, key, &before, &error, &sqlstate)) {
            return fail(EXIT_UNREACHABLE, Lock_Failure(key, error, sqlstate));
        }
    }
    outcome->decision = Decide(
        context, [&](const std::string& key) { return locked[Database_Key(key)]; }, amount);
    const Decision& decision = outcome->decision;
    if (!decision.refusal.empty()) {
        link.Rollback();
        context.Fail("refused: " + decision.refusal);
        outcome->status = EXIT_REFUSED;
        return Attempt::FAILED;
    }
    const ChangePlan plan = Plan_Change(context.invocation, decision);
    // Announced once, before the first try writes: the intent names the
    // first audit row's id, which every try gives that row.
    if (!context.intent.Declared()) {
        std::string hex;
        if (!New_Audit_Id(&outcome->audit_id, &hex, &error)) {
            return fail(EXIT_UNREACHABLE, "nothing was changed: " + error);
        }
        const int declared = context.intent.Declare(
            context, plan.accounts, "-", hex,
            [&](const Intent& earlier) { return Audit_Row_Effect(link, earlier); });
        if (declared != EXIT_DONE) {
            link.Rollback();
            outcome->status = declared;
            return Attempt::FAILED;
        }
    }
    // Move's second account is its target; only the first audit row has
    // the id the intent names.
    bool written = true;
    for (size_t i = 0; written && i < plan.writes.size(); ++i) {
        const AccountWrite& write = plan.writes[i];
        written = Write_Account(link, Database_Key(write.key), write.name,
                                i == 0 ? decision.before : decision.target, write.balance, reason,
                                &error, i == 0 ? outcome->audit_id : "");
    }
    if (!written) return fail(EXIT_UNREACHABLE, "nothing was changed: " + error);
    if (!link.Commit(&error)) {
        if (link.Last_Failure_Was_Conflict()) return Attempt::CONFLICT;
        // A COMMIT without an answer may or may not have been recorded; the
        // audit rows tell.
        context.Fail("the database did not confirm the change (" + error +
                     "); bank-admin history \"" + Escaped(operands[0]) +
                     "\" shows whether it was recorded");
        outcome->status = EXIT_UNREACHABLE;
        return Attempt::FAILED;
    }
    return Attempt::DONE;
}

}  // namespace

int Make_Database_Change(Context& context, int64_t amount, Decision* decision) {
    int status = EXIT_DONE;
    std::unique_ptr<DatabaseLink> link = Open_Database(context, SchemaUse::PREPARE, &status);
    if (!link) return status;
    Outcome outcome(*decision);
    Attempt attempt = Attempt::CONFLICT;
    for (int tries = 0; tries < ATTEMPTS && attempt == Attempt::CONFLICT; ++tries) {
        attempt = Try_Change(context, *link, amount, &outcome);
    }
    if (attempt == Attempt::CONFLICT) {
        context.Fail("nothing was changed: other transactions changed the account " +
                     std::to_string(ATTEMPTS) + " times meanwhile; try again");
        return EXIT_UNREACHABLE;
    }
    if (attempt == Attempt::FAILED) return outcome.status;
    return EXIT_DONE;
}

}  // namespace admin
