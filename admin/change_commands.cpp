// set, give, take and move: one change to the bank, made only while no
// server holds the data directory, through the bank's own load, transaction
// and save, checked on the disk and logged in mirt_bank.admin.log.
#include "admin/account_cells.h"
#include "admin/admin_log.h"
#include "admin/commands.h"
#include "admin/bank_session.h"
#include "admin/bank_view.h"
#include "admin/change_intent.h"
#include "admin/change_rules.h"
#include "admin/display_text.h"
#include "admin/exit_status.h"
#include "ledger/ascii_text.h"

namespace admin {

namespace {

Before Look_Up(AccountListClass& accounts, const std::string& key) {
    Before before;
    BankAccountClass* account = accounts.Find_Account(key.c_str());
    if (account == nullptr) return before;
    before.found = true;
    before.name = Field_Text(account->Name);
    before.is_balance = account->Get_Balance(&before.balance);
    char text[CREDITS_TEXT_SIZE];
    int length = 0;
    const char* shown = account->Get_Balance_Text(text, &length);
    before.text.assign(shown, static_cast<size_t>(length));
    return before;
}

// An account's balance as an intent logs it.
std::string Before_Text(const Before& before) {
    return !before.found ? "-" : before.is_balance ? Credits_Text(before.balance) : before.text;
}

// The accounts a change touches, as its intent names them.
std::vector<IntentAccount> Changed_Accounts(const Context& context, const Decision& decision) {
    const std::vector<std::string>& operands = context.invocation.operands;
    if (context.invocation.command == "move") {
        return {{operands[0], Before_Text(decision.before), "0"},
                {operands[1], Before_Text(decision.target), Credits_Text(decision.total)}};
    }
    return {{operands[0], Before_Text(decision.before), Credits_Text(decision.after)}};
}

AccountLookUp File_Look_Up(AccountListClass& accounts) {
    return [&accounts](const std::string& key) { return Look_Up(accounts, key); };
}

}  // namespace

int Change_Command(Context& context) {
    if (context.database) return Database_Change_Command(context);
    const std::string& command = context.invocation.command;
    const std::vector<std::string>& operands = context.invocation.operands;
    const std::string& key = operands[0];
    const std::string& reason = *context.invocation.why;
    int64_t amount = 0;
    const int checked = Check_Change_Operands(context, &amount);
    if (checked != EXIT_DONE) return checked;
    // Judged first on the bank as it is, without the lock and without the
    // bank's load (which keeps aside lines it cannot load, as at a server's
    // start): a change refused here touches nothing.
    {
        BankView view(context.directory, &context.progress, context.bank_lines->Report());
        std::string error;
        if (!view.Load(&error)) {
            context.Fail(error);
            return EXIT_UNREACHABLE;
        }
        const Decision first = Decide(context, File_Look_Up(view.Accounts()), amount);
        if (!first.refusal.empty()) {
            context.Fail("refused: " + first.refusal);
            return EXIT_REFUSED;
        }
        // So is the same change made again after one cut off that took effect.
        std::string mark;
        if (!Data_File_Mark(context.directory, &mark, &error)) {
            context.Fail(error);
            return EXIT_UNREACHABLE;
        }
        const int repeat = context.intent.Check_Repeat(context, Changed_Accounts(context, first),
                                                       mark, nullptr);
        if (repeat != EXIT_DONE) return repeat;
    }
    BankSession session(context);
    const int opened = session.Open();
    if (opened != EXIT_DONE) return opened;
    AccountListClass& accounts = session.Accounts();
    // Judged again on the bank as it loaded, under the lock.
    const Decision decision = Decide(context, File_Look_Up(accounts), amount);
    const Before& before = decision.before;
    if (!decision.refusal.empty()) {
        session.Discard();
        context.Fail("refused: " + decision.refusal);
        return EXIT_REFUSED;
    }
    std::string error;
    // The change announced, with the data file's mark, before any of it.
    std::string mark;
    if (!Data_File_Mark(context.directory, &mark, &error)) {
        session.Discard();
        context.Fail(error);
        return EXIT_UNREACHABLE;
    }
    const std::vector<IntentAccount> changed = Changed_Accounts(context, decision);
    // The log is opened by the intent, before anything changes, so a change
    // is never made that cannot be logged.
    const int declared = context.intent.Declare(context, changed, mark, "", nullptr);
    if (declared != EXIT_DONE) {
        session.Discard();
        return declared;
    }
    AdminLog& log = context.intent.Log();

    if (command == "move") {
        const std::string& new_key = operands[1];
        const Before& target = decision.target;
        const std::string new_name =
            context.invocation.name.value_or(target.found ? target.name : before.name);
        // The old account empties first: should the new one fail, it is put
        // back, so credits are never made twice.
        if (!session.Commit_Balance(key, before.name, 0, &error)) {
            session.Discard();
            context.Fail(error);
            return EXIT_UNREACHABLE;
        }
        if (!session.Commit_Balance(new_key, new_name, decision.total, &error)) {
            std::string undo_error;
            if (!session.Commit_Balance(key, before.name, before.balance, &undo_error)) {
                // The emptying may be recorded where the putting back is
                // not: memory gets the old balance back directly, and a save
                // makes the file (and a fresh journal) hold it.
                const std::string text = Credits_Text(before.balance);
                accounts.Set_Balance(accounts.Find_Account(key.c_str()), text.c_str());
                std::string save_error;
                const bool saved = session.Save_And_Verify({key}, &save_error);
                context.Fail(error + "; \"" + Escaped(key) + "\" is put back as it was" +
                             (saved ? "" : ", but not saved: " + save_error));
            } else {
                session.Discard();
                context.Fail(error);
            }
            return EXIT_UNREACHABLE;
        }
        if (!session.Save_And_Verify({key, new_key}, &error)) {
            context.Fail(error);
            return EXIT_UNREACHABLE;
        }
        const int64_t emptied = 0;
        if (!log.Append("move", key, &before.balance, emptied, reason, &error) ||
            !log.Append("move", new_key, target.found ? &target.balance : nullptr, decision.total,
                        reason, &error)) {
            context.Fail("the change is saved, but " + error);
            return EXIT_UNREACHABLE;
        }
        Report_Change(context, key, before, 0);
        Report_Change(context, new_key, target, decision.total);
        return EXIT_DONE;
    }

    const int64_t after = decision.after;
    const std::string name = context.invocation.name.value_or(before.name);
    if (before.found && !before.is_balance) {
        // A text that is no balance cannot begin a transaction: the account
        // list takes the new balance directly, and the save below records it.
        const std::string text = Credits_Text(after);
        accounts.Set_Balance(accounts.Find_Account(key.c_str()), text.c_str());
    } else if (!session.Commit_Balance(key, name, after, &error)) {
        session.Discard();
        context.Fail(error);
        return EXIT_UNREACHABLE;
    }
    if (!session.Save_And_Verify({key}, &error)) {
        context.Fail(error);
        return EXIT_UNREACHABLE;
    }
    if (!log.Append_Line(command, key, Before_Text(before), Credits_Text(after), reason, &error)) {
        context.Fail("the change is saved, but " + error);
        return EXIT_UNREACHABLE;
    }
    Report_Change(context, key, before, after);
    return EXIT_DONE;
}

}  // namespace admin
