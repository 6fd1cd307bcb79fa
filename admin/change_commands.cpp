// set, give, take and move: one change to the bank, made only while no
// server holds the data directory, through the bank's own load, transaction
// and save, checked on the disk and logged in mirt_bank.admin.log.
#include "admin/account_cells.h"
#include "admin/admin_log.h"
#include "admin/admin_program.h"
#include "admin/bank_session.h"
#include "admin/bank_view.h"
#include "admin/display_text.h"
#include "admin/exit_status.h"
#include "ledger/ascii_text.h"

namespace admin {

namespace {

// A key or a name the data file can hold as it is given: no tab (the field
// separator), no line end, no other control byte, and nothing a load would
// trim off its ends.
bool Fits_Data_File(const std::string& text) {
    if (text.empty()) return false;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    return text.front() != ' ' && text.back() != ' ';
}

struct Before {
    bool found = false;
    bool is_balance = false;
    int64_t balance = 0;
    std::string text;  // the balance text as the file holds it
    std::string name;
};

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

void Report(Context& context, const std::string& key, const Before& before, int64_t after) {
    const std::string old_text = before.found ? Credits_Text(before.balance) : "-";
    if (context.invocation.tsv) {
        context.out << Escaped(key) << '\t' << old_text << '\t' << Credits_Text(after) << '\n';
        return;
    }
    context.out << context.invocation.command << " " << Escaped(key) << ": "
                << (before.found ? old_text : "no account") << " -> " << Credits_Text(after)
                << (after == 0 ? " (an empty account is not kept)" : "") << "\n";
}

// What a change does to the accounts as they are, or why it is refused.
struct Decision {
    std::string refusal;  // empty: the change may be made
    Before before;        // the key's account
    Before target;        // move: the new key's account
    int64_t after = 0;    // the key's balance afterwards (0 for move)
    int64_t total = 0;    // move: the new key's balance afterwards
};

Decision Decide(Context& context, AccountListClass& accounts, int64_t amount) {
    const std::string& command = context.invocation.command;
    const std::vector<std::string>& operands = context.invocation.operands;
    const std::string& key = operands[0];
    Decision decision;
    decision.before = Look_Up(accounts, key);
    const Before& before = decision.before;
    const std::string too_much = " would hold more than " + Credits_Text(INT64_MAX) + " credits";
    if (before.found && !before.is_balance && command != "set") {
        decision.refusal = "the balance of \"" + Escaped(key) +
                           "\" is not a balance; set it first (bank-admin set)";
    } else if (command == "move") {
        const std::string& new_key = operands[1];
        decision.target = Look_Up(accounts, new_key);
        const int64_t held = decision.target.found ? decision.target.balance : 0;
        if (!before.found) {
            decision.refusal = "no account has the key \"" + Escaped(key) + "\"";
        } else if (decision.target.found && !decision.target.is_balance) {
            decision.refusal = "the balance of \"" + Escaped(new_key) +
                               "\" is not a balance; set it first (bank-admin set)";
        } else if ((before.balance > 0 && held > INT64_MAX - before.balance) ||
                   (before.balance < 0 && held < -INT64_MAX - before.balance)) {
            decision.refusal = "\"" + Escaped(new_key) + "\"" + too_much;
        } else {
            decision.total = held + before.balance;
        }
    } else if (command == "take") {
        if (!before.found) {
            decision.refusal = "no account has the key \"" + Escaped(key) + "\"";
        } else if (before.balance < amount) {
            decision.refusal = "\"" + Escaped(key) + "\" holds " + Credits_Text(before.balance) +
                               " credits, less than " + Credits_Text(amount);
        } else {
            decision.after = before.balance - amount;
        }
    } else {  // set, give
        const int64_t held = before.found ? before.balance : 0;
        if (command == "give" && held > 0 && amount > INT64_MAX - held) {
            decision.refusal = "\"" + Escaped(key) + "\"" + too_much;
        } else if (!before.found && !context.invocation.name) {
            decision.refusal =
                "no account has the key \"" + Escaped(key) + "\"; --name NAME opens one";
        } else {
            decision.after = command == "set" ? amount : held + amount;
        }
    }
    return decision;
}

}  // namespace

int Change_Command(Context& context) {
    const std::string& command = context.invocation.command;
    const std::vector<std::string>& operands = context.invocation.operands;
    const std::string& key = operands[0];
    const std::string& reason = *context.invocation.why;
    if (!Fits_Data_File(key)) {
        context.Fail("the key \"" + Escaped(key) +
                     "\" cannot be in the data file (empty, a control byte or blanks at an end)");
        return EXIT_BAD_USE;
    }
    if (context.invocation.name && !Fits_Data_File(*context.invocation.name)) {
        context.Fail("the name \"" + Escaped(*context.invocation.name) +
                     "\" cannot be in the data file (a control byte or blanks at an end)");
        return EXIT_BAD_USE;
    }
    int64_t amount = 0;
    if (command != "move") {
        const bool is_set = command == "set";
        if (!Parse_Credits(operands[1], false, &amount) || (!is_set && amount < 1)) {
            context.Fail(std::string(is_set ? "BALANCE" : "AMOUNT") + " must be whole credits" +
                         (is_set ? ", 0 or more" : ", 1 or more") + ", in digits alone, not \"" +
                         Escaped(operands[1]) + "\"");
            return EXIT_BAD_USE;
        }
    } else {
        if (!Fits_Data_File(operands[1])) {
            context.Fail("the key \"" + Escaped(operands[1]) + "\" cannot be in the data file");
            return EXIT_BAD_USE;
        }
        if (Same_Text_Ignoring_Case(key.c_str(), operands[1].c_str())) {
            context.Fail("OLD-KEY and NEW-KEY are the same account");
            return EXIT_BAD_USE;
        }
    }

    // Judged first on the bank as it is, without the lock and without the
    // bank's load (which keeps aside lines it cannot load, as at a server's
    // start): a change refused here touches nothing.
    {
        BankView view(context.directory, &context.progress);
        std::string error;
        if (!view.Load(&error)) {
            context.Fail(error);
            return EXIT_UNREACHABLE;
        }
        const Decision first = Decide(context, view.Accounts(), amount);
        if (!first.refusal.empty()) {
            context.Fail("refused: " + first.refusal);
            return EXIT_REFUSED;
        }
    }
    BankSession session(context);
    const int opened = session.Open();
    if (opened != EXIT_DONE) return opened;
    AccountListClass& accounts = session.Accounts();
    // Judged again on the bank as it loaded, under the lock.
    const Decision decision = Decide(context, accounts, amount);
    const Before& before = decision.before;
    if (!decision.refusal.empty()) {
        session.Discard();
        context.Fail("refused: " + decision.refusal);
        return EXIT_REFUSED;
    }
    AdminLog log;
    std::string error;
    // The log is opened before anything changes, so a change is never made
    // that cannot be logged.
    if (!log.Open(context.directory, &error)) {
        session.Discard();
        context.Fail(error);
        return EXIT_UNREACHABLE;
    }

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
        Report(context, key, before, 0);
        Report(context, new_key, target, decision.total);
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
    const std::string old_text = !before.found       ? "-"
                                 : before.is_balance ? Credits_Text(before.balance)
                                                     : before.text;
    if (!log.Append_Line(command, key, old_text, Credits_Text(after), reason, &error)) {
        context.Fail("the change is saved, but " + error);
        return EXIT_UNREACHABLE;
    }
    Report(context, key, before, after);
    return EXIT_DONE;
}

}  // namespace admin
