// set, give, take and move on the file store: one change to the bank, made
// only while no server holds the data directory, through the bank's own
// load, transaction and save, checked on the disk and logged in
// mirt_bank.admin.log.
#include "admin/change_log/admin_log.h"
#include "admin/change_log/change_intent.h"
#include "admin/commands/change_rules.h"
#include "admin/commands/change_store.h"
#include "admin/exit_status.h"
#include "admin/file_store/bank_session.h"
#include "admin/file_store/bank_view.h"
#include "admin/output/account_cells.h"
#include "admin/output/display_text.h"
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

AccountLookUp File_Look_Up(AccountListClass& accounts) {
    return [&accounts](const std::string& key) { return Look_Up(accounts, key); };
}

// The change judged on the bank as it is, without the lock and without the
// bank's load (which keeps aside lines it cannot load, as at a server's
// start): a change refused here touches nothing. So is the same change made
// again after one cut off that took effect.
int Judge_As_It_Is(Context& context, int64_t amount) {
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
    std::string mark;
    if (!Data_File_Mark(context.directory, &mark, &error)) {
        context.Fail(error);
        return EXIT_UNREACHABLE;
    }
    return context.intent.Check_Repeat(
        context, Plan_Change(context.invocation, first).accounts, mark, nullptr);
}

// The plan's accounts written through the bank's transactions; false after
// saying why, with the session discarded or, when move's emptied account
// could not be put back through a transaction, that account put back
// directly and saved.
bool Write_Accounts(Context& context, BankSession& session, const Decision& decision,
                    const ChangePlan& plan) {
    AccountListClass& accounts = session.Accounts();
    const Before& before = decision.before;
    const AccountWrite& first = plan.writes[0];
    std::string error;
    if (before.found && !before.is_balance) {
        // A text that is no balance cannot begin a transaction (set alone
        // takes it): the account list takes the new balance directly, and
        // the save records it.
        const std::string text = Credits_Text(first.balance);
        accounts.Set_Balance(accounts.Find_Account(first.key.c_str()), text.c_str());
        return true;
    }
    if (!session.Commit_Balance(first.key, first.name, first.balance, &error)) {
        session.Discard();
        context.Fail(error);
        return false;
    }
    if (plan.writes.size() < 2) return true;
    const AccountWrite& second = plan.writes[1];
    if (session.Commit_Balance(second.key, second.name, second.balance, &error)) return true;
    // Should the new account fail, the emptied one is put back, so credits
    // are never made twice.
    std::string undo_error;
    if (!session.Commit_Balance(first.key, before.name, before.balance, &undo_error)) {
        // The emptying may be recorded where the putting back is not: memory
        // gets the old balance back directly, and a save makes the file (and
        // a fresh journal) hold it.
        const std::string text = Credits_Text(before.balance);
        accounts.Set_Balance(accounts.Find_Account(first.key.c_str()), text.c_str());
        std::string save_error;
        const bool saved = session.Save_And_Verify({first.key}, &save_error);
        context.Fail(error + "; \"" + Escaped(first.key) + "\" is put back as it was" +
                     (saved ? "" : ", but not saved: " + save_error));
    } else {
        session.Discard();
        context.Fail(error);
    }
    return false;
}

}  // namespace

int Make_File_Change(Context& context, int64_t amount, Decision* decision) {
    const int judged = Judge_As_It_Is(context, amount);
    if (judged != EXIT_DONE) return judged;
    BankSession session(context);
    const int opened = session.Open();
    if (opened != EXIT_DONE) return opened;
    // Judged again on the bank as it loaded, under the lock.
    *decision = Decide(context, File_Look_Up(session.Accounts()), amount);
    if (!decision->refusal.empty()) {
        session.Discard();
        context.Fail("refused: " + decision->refusal);
        return EXIT_REFUSED;
    }
    const ChangePlan plan = Plan_Change(context.invocation, *decision);
    std::string error;
    // The change announced, with the data file's mark, before any of it.
    std::string mark;
    if (!Data_File_Mark(context.directory, &mark, &error)) {
        session.Discard();
        context.Fail(error);
        return EXIT_UNREACHABLE;
    }
    // The log is opened by the intent, before anything changes, so a change
    // is never made that cannot be logged.
    const int declared = context.intent.Declare(context, plan.accounts, mark, "", nullptr);
    if (declared != EXIT_DONE) {
        session.Discard();
        return declared;
    }
    if (!Write_Accounts(context, session, *decision, plan)) return EXIT_UNREACHABLE;
    std::vector<std::string> keys;
    for (const AccountWrite& write : plan.writes) keys.push_back(write.key);
    if (!session.Save_And_Verify(keys, &error)) {
        context.Fail(error);
        return EXIT_UNREACHABLE;
    }
    AdminLog& log = context.intent.Log();
    for (const IntentAccount& account : plan.accounts) {
        if (!log.Append_Line(context.invocation.command, account.key, account.before,
                             account.after, *context.invocation.why, &error)) {
            context.Fail("the change is saved, but " + error);
            return EXIT_UNREACHABLE;
        }
    }
    return EXIT_DONE;
}

}  // namespace admin
