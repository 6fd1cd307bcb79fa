/*
 * Holds the rules of set, give, take and move apart from either store. Check_Change_Operands
 * judges the operands before an account is read; Decide then reads the accounts through the
 * look-up it is handed and works out a refusal or the new balances, writing nothing. From a
 * Decision without a refusal, Plan_Change derives the rows to write and the matching intent lines,
 * and Report_Changes prints the result once the store's part has succeeded. The Decision carries
 * the state between these steps, so the log, the writes and the output rest on the same figures.
 */
#include "admin/commands/change_rules.h"

#include "admin/context.h"
#include "admin/exit_status.h"
#include "admin/output/display_text.h"
#include "ledger/ascii_text.h"

namespace admin {

bool Fits_Data_File(const std::string& text) {
    // This must come first: front() and back() below are undefined on an empty string.
    if (text.empty()) return false;
    // Reading the bytes as unsigned lets those from 0x80 up, as in UTF-8 names, pass; as signed
    // chars they would be negative and count as below 0x20. Tabs and line ends are refused, since
    // they separate the fields and lines of the data file.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    return text.front() != ' ' && text.back() != ' ';
}

// Reads operands[0] and operands[1] without a count check, so the table's exact count of two must
// have been enforced first. *amount_out is written on success alone, and is 0 for move.
int Check_Change_Operands(Context& context, int64_t* amount_out) {
    const std::string& command = context.invocation.command;
    const std::vector<std::string>& operands = context.invocation.operands;
    const std::string& key = operands[0];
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
        // The amount is looked at only after it has parsed. "set KEY 0" passes, "give KEY 0" does
        // not.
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
        // With one account on both sides Decide would add its balance to itself: 50 credits would
        // come out as a total of 100.
        if (Same_Text_Ignoring_Case(key.c_str(), operands[1].c_str())) {
            context.Fail("OLD-KEY and NEW-KEY are the same account");
            return EXIT_BAD_USE;
        }
    }

    *amount_out = amount;
    return EXIT_DONE;
}

void Report_Change(Context& context, const std::string& key, const Before& before, int64_t after) {
    const std::string old_text = before.found ? Credits_Text(before.balance) : "-";
    if (context.invocation.tsv) {
        context.out << Escaped(key) << '\t' << old_text << '\t' << Credits_Text(after) << '\n';
        return;
    }
    context.out << context.invocation.command << " " << Escaped(key) << ": "
                << (before.found ? old_text : "no account") << " -> " << Credits_Text(after)
                << (after == 0 ? " (an empty account is not kept)" : "") << "\n";
}

namespace {

// An account's balance as an intent logs it.
std::string Before_Text(const Before& before) {
    // A stored text that is no balance is logged as it stands. Only set gets this far with one,
    // because Decide refuses it for the others.
    return !before.found ? "-" : before.is_balance ? Credits_Text(before.balance) : before.text;
}

}  // namespace

// Expects a Decision without a refusal. With OLD-KEY holding 30 and NEW-KEY 20, a move writes 0
// and 50, and logs "30" to "0" and "20" to "50".
ChangePlan Plan_Change(const Invocation& invocation, const Decision& decision) {
    const std::vector<std::string>& operands = invocation.operands;
    const Before& before = decision.before;
    ChangePlan plan;
    if (invocation.command == "move") {
        const Before& target = decision.target;
        // The receiving account's name is --name when given, else the one it has, else, for a new
        // account, OLD-KEY's.
        plan.writes = {{operands[0], before.name, 0},
                       {operands[1], invocation.name.value_or(target.found ? target.name : before.name),
                        decision.total}};
        plan.accounts = {{operands[0], Before_Text(before), "0"},
                         {operands[1], Before_Text(target), Credits_Text(decision.total)}};
        return plan;
    }
    plan.writes = {{operands[0], invocation.name.value_or(before.name), decision.after}};
    plan.accounts = {{operands[0], Before_Text(before), Credits_Text(decision.after)}};
    return plan;
}

void Report_Changes(Context& context, const Decision& decision) {
    const std::vector<std::string>& operands = context.invocation.operands;
    if (context.invocation.command == "move") {
        Report_Change(context, operands[0], decision.before, 0);
        Report_Change(context, operands[1], decision.target, decision.total);
    } else {
        Report_Change(context, operands[0], decision.before, decision.after);
    }
}

// after and total mean something only when refusal is empty, so a caller must look at refusal
// first.
Decision Decide(Context& context, const AccountLookUp& look_up, int64_t amount) {
    const std::string& command = context.invocation.command;
    const std::vector<std::string>& operands = context.invocation.operands;
    const std::string& key = operands[0];
    Decision decision;
    decision.before = look_up(key);
    const Before& before = decision.before;
    const std::string too_much = " would hold more than " + Credits_Text(INT64_MAX) + " credits";
    // set is let through because it replaces the balance without computing from the old one.
    if (before.found && !before.is_balance && command != "set") {
        decision.refusal = "the balance of \"" + Escaped(key) +
                           "\" is not a balance; set it first (bank-admin set)";
    } else if (command == "move") {
        const std::string& new_key = operands[1];
        decision.target = look_up(new_key);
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
        // held > 0 keeps INT64_MAX - held from overflowing; with held at zero or below the sum
        // cannot pass the maximum.
        if (command == "give" && held > 0 && amount > INT64_MAX - held) {
            decision.refusal = "\"" + Escaped(key) + "\"" + too_much;
        } else if (!before.found && !context.invocation.name) {
            decision.refusal =
                "no account has the key \"" + Escaped(key) + "\"; --name NAME opens one";
        } else {
            // With 40 held, "set KEY 10" gives 10 and "give KEY 10" gives 50; a newly opened
            // account starts from 0.
            decision.after = command == "set" ? amount : held + amount;
        }
    }
    return decision;
}

}  // namespace admin
