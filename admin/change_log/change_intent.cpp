/*
 * Announces a change in the admin log before it is made, and tells later, from the log and the
 * bank, whether an interrupted one took effect. Read_Intents rebuilds the intents from the log's
 * lines, and Judge_File_Intent infers an intent's effect from balances or data file marks.
 * Check_Repeat uses both, unless the caller brings its own judge, to stop a change from being made
 * twice unawares. Declare runs that check again, opens the log and writes the intent lines; Finish
 * comes after it, since it closes the intent under the id Declare set.
 */
#include "admin/change_log/change_intent.h"

#include <stdio.h>

#include <memory>

#include "admin/context.h"
#include "admin/exit_status.h"
#include "admin/file_store/bank_view.h"
#include "admin/file_store/whole_file.h"
#include "admin/output/display_text.h"
#include "admin/stop_hold.h"
#include "file/random_bytes.h"
#include "ledger/account_index.h"
#include "ledger/bank_names.h"

namespace admin {

namespace {

std::string Joined(const std::vector<std::string>& operands) {
    std::string text;
    for (const std::string& operand : operands) text += (text.empty() ? "" : " ") + operand;
    return text;
}

// An account emptied is dropped at the save: 0 and none are one state.
std::string Held_Text(const std::string& text) { return text == "0" ? "-" : text; }

}  // namespace

// Folds the log's lines into intents, in log order, appended to *intents. A move logs two intent
// lines with one id, which become one Intent with two accounts; its other columns come from the
// first line. Lines of other kinds, and those with too few fields, are passed over.
bool Read_Intents(const std::string& directory, std::vector<Intent>* intents, std::string* error) {
    std::vector<std::vector<std::string>> lines;
    if (!AdminLog::Read_Fields(directory, &lines, error)) return false;
    for (const std::vector<std::string>& fields : lines) {
        if (fields.size() >= 11 && fields[2] == "intent") {
            const IntentAccount account{fields[6], fields[7], fields[8]};
            // The lines of one intent follow each other.
            if (!intents->empty() && intents->back().id == fields[3] && !intents->back().finished) {
                intents->back().accounts.push_back(account);
                continue;
            }
            Intent intent;
            intent.time = fields[0];
            intent.user = fields[1];
            intent.id = fields[3];
            intent.command = fields[4];
            intent.args = fields[5];
            intent.accounts.push_back(account);
            intent.mark = fields[9];
            intent.reason = fields[10];
            intents->push_back(intent);
        } else if (fields.size() >= 6 && fields[2] == "outcome") {
            // Searched from the newest back, so an outcome closes the latest intent with its id.
            // An outcome whose id matches no intent is dropped.
            for (auto it = intents->rbegin(); it != intents->rend(); ++it) {
                if (it->id != fields[3]) continue;
                it->finished = true;
                it->result = fields[4];
                it->mark_after = fields[5];
                break;
            }
        }
    }
    return true;
}

// A size of 1200 and a checksum of 0xab give "1200:000000ab". Marks are compared as text, so this
// form has to stay the same as in the lines already logged.
std::string Logged_Mark(const JournalMarkClass& mark) {
    if (!mark.Exists) return "none";
    char checksum[16];
    snprintf(checksum, sizeof checksum, "%08x", static_cast<unsigned>(mark.Checksum));
    return std::to_string(mark.Size) + ":" + checksum;
}

// Describes the data file's bytes as they are at this call. When present comes back false, a
// default mark is used in place of one made from the bytes.
bool Data_File_Mark(const std::string& directory, std::string* text, std::string* error) {
    std::string bytes;
    bool present = false;
    if (!Read_Whole_File(directory + BANK_DATA_FILE, &bytes, &present, nullptr, error)) {
        return false;
    }
    *text = Logged_Mark(present ? JournalMarkClass::Of_Bytes(bytes.data(), bytes.size())
                              : JournalMarkClass());
    return true;
}

// Works out what each account held after the intent and compares that with its logged BEFORE and
// AFTER. Take a move with A 30 -> 0 and B 20 -> 50: A "-" and B 50 give TOOK, A 30 and B 20 give
// NONE, and A "-" with B 20 gives UNKNOWN, since the accounts disagree. A balance that matches
// neither side also ends in UNKNOWN.
Effect Judge_File_Intent(const std::vector<Intent>& intents, size_t index, const BalanceNow& now,
                         const std::string& mark_now) {
    const Intent& intent = intents[index];
    if (intent.accounts.empty() || intent.accounts[0].key == "-") {
        // With no account to compare, the data file's mark decides. The next intent logged its
        // mark before its own change, so that mark is nearer to this intent's result than the file
        // is now; the last intent has just the mark of now.
        std::string mark = mark_now;
        if (index + 1 < intents.size()) mark = intents[index + 1].mark;
        return mark == intent.mark ? Effect::NONE : Effect::TOOK;
    }
    int took = 0;
    int none = 0;
    for (const IntentAccount& account : intent.accounts) {
        std::string then;
        bool found = false;
        // The nearest later intent that names the key wins, because the balance now may include
        // later changes. After 100 -> 150 and then 150 -> 120 the account holds 120, but the 150
        // logged as the second BEFORE shows that the first took effect.
        for (size_t later = index + 1; later < intents.size() && !found; ++later) {
            for (const IntentAccount& other : intents[later].accounts) {
                if (AccountIndexClass::Same_Key(other.key.c_str(), account.key.c_str())) {
                    then = other.before;
                    found = true;
                    break;
                }
            }
        }
        if (!found) then = now(account.key);
        then = Held_Text(then);
        // AFTER is tested first, so a change from 100 to 100 counts as one that took effect.
        if (then == Held_Text(account.after)) {
            ++took;
        } else if (then == Held_Text(account.before)) {
            ++none;
        }
    }
    const int count = static_cast<int>(intent.accounts.size());
    if (took == count) return Effect::TOOK;
    if (none == count) return Effect::NONE;
    return Effect::UNKNOWN;
}

// The judge returned reads the bank once, at its first use, and answers from that snapshot from
// then on, so it does not see changes made later. The snapshot sits behind a shared_ptr so that
// copies of the judge share it.
IntentJudge File_Intent_Judge(const std::string& directory) {
    struct Now {
        std::unique_ptr<BankView> view;
        std::string mark;
        bool read = false;
    };
    auto now = std::make_shared<Now>();
    return [directory, now](const std::vector<Intent>& intents, size_t index) {
        // view is set before the load is tried, so a failed load is not repeated: read stays false
        // and each answer is UNKNOWN.
        if (!now->view) {
            // A bank that cannot be read judges nothing; its lines are not shown.
            now->view.reset(new BankView(directory, nullptr, BankReportClass()));
            std::string error;
            now->read = now->view->Load(&error) && Data_File_Mark(directory, &now->mark, &error);
        }
        // A bank that cannot be read now tells nothing.
        if (!now->read) return Effect::UNKNOWN;
        return Judge_File_Intent(
            intents, index,
            [&](const std::string& key) {
                BankAccountClass* account = now->view->Accounts().Find_Account(key.c_str());
                if (account == nullptr) return std::string("-");
                int64_t balance = 0;
                if (account->Get_Balance(&balance)) return Credits_Text(balance);
                char text[CREDITS_TEXT_SIZE];
                int length = 0;
                const char* shown = account->Get_Balance_Text(text, &length);
                // Escaped as the log's fields are, so a text that is no balance can match the one
                // logged.
                return Escaped(shown, static_cast<size_t>(length));
            },
            now->mark);
    };
}

std::string Effect_Text(Effect effect) {
    switch (effect) {
        case Effect::TOOK:
            return "it took effect";
        case Effect::NONE:
            return "it did not take effect";
        case Effect::UNKNOWN:
            break;
    }
    return "whether it took effect cannot be told";
}

// For a give of 50 the text reads: give abc 50 at TIME by USER (intent ID; "abc" 100 -> 150):
// REASON. An account that exists neither before nor after is left out.
std::string Intent_Text(const Intent& intent) {
    std::string text = intent.command + (intent.args.empty() ? "" : " " + intent.args) + " at " +
                       intent.time + " by " + intent.user + " (intent " + intent.id;
    for (const IntentAccount& account : intent.accounts) {
        if (account.key == "-" || (account.before == "-" && account.after == "-")) continue;
        text += "; \"" + account.key + "\" " + account.before + " -> " + account.after;
    }
    return text + "): " + intent.reason;
}

// Weighs just the last intent in the log. If it has no outcome, has the same command and operands
// and is judged TOOK, the change is refused unless --again carries its id. After an interrupted
// give of 50 on 100, the repeat finds 150, equal to the logged AFTER, and is refused; if it finds
// 100, it goes ahead.
int ChangeIntent::Check_Repeat(Context& context, const std::vector<IntentAccount>& accounts,
                               const std::string& mark,
                               const std::function<Effect(const Intent&)>& judge) {
    const std::string& command = context.invocation.command;
    const std::string args = Joined(context.invocation.operands);
    std::vector<Intent> intents;
    std::string error;
    if (!Read_Intents(context.directory, &intents, &error)) {
        context.Fail(error + "; nothing was changed");
        return EXIT_UNREACHABLE;
    }
    const std::optional<std::string>& again = context.invocation.again_id;
    const Intent* repeated = nullptr;
    if (!intents.empty()) {
        const Intent& last = intents.back();
        // On the file store the same change names the same keys, whose
        // balances as loaded now (the BEFORE of this one) tell.
        const auto by_balances = [&](const Intent& earlier) {
            // The earlier intent is judged alone, so its balances come from the lookup below. A
            // key that this change does not name gives "?", which is neither a number nor "-".
            return Judge_File_Intent(
                {earlier}, 0,
                [&](const std::string& logged_key) {
                    for (const IntentAccount& account : accounts) {
                        if (Escaped(account.key) == logged_key) return account.before;
                    }
                    return std::string("?");
                },
                mark);
        };
        // The log holds escaped text, so the command and operands are escaped before they are
        // compared.
        if (!last.finished && last.command == Escaped(command) && last.args == Escaped(args) &&
            (judge ? judge(last) : by_balances(last)) == Effect::TOOK) {
            repeated = &last;
        }
    }
    if (repeated != nullptr && (!again || *again != repeated->id)) {
        context.Fail("refused: the same change was interrupted before its outcome was logged, and " +
                     Effect_Text(Effect::TOOK) + ": " + Intent_Text(*repeated) +
                     "; nothing was changed. To make it once more, add --again " + repeated->id);
        return EXIT_REFUSED;
    }
    if (again && repeated == nullptr) {
        context.Fail("--again " + Escaped(*again) +
                     " names no interrupted change like this one that took effect (bank-admin "
                     "check lists them); nothing was changed");
        return EXIT_BAD_USE;
    }
    // Set on each pass, to empty when there is no repeat, so Declare never closes an intent left
    // over from an earlier check. The id is copied because repeated points into the local list.
    repeated_ = repeated != nullptr ? repeated->id : "";
    return EXIT_DONE;
}

// The change may be made only after EXIT_DONE; on any other result the caller has to stop, as the
// messages already say that nothing was changed.
int ChangeIntent::Declare(Context& context, const std::vector<IntentAccount>& accounts,
                          const std::string& mark, const std::string& id,
                          const std::function<Effect(const Intent&)>& judge) {
    const std::string& command = context.invocation.command;
    const std::string args = Joined(context.invocation.operands);
    std::string error;
    // Checked here even if the caller did so before: an earlier check may have run without the
    // lock, and the log or the bank may have moved since.
    const int repeat = Check_Repeat(context, accounts, mark, judge);
    if (repeat != EXIT_DONE) return repeat;
    if (!log_.Open(context.directory, &error)) {
        context.Fail(error + "; nothing was changed");
        return EXIT_UNREACHABLE;
    }
    id_ = id;
    if (id_.empty()) {
        unsigned char bytes[8];
        if (!Fill_Random_Bytes(bytes, sizeof bytes)) {
            context.Fail("the system's random source failed: no id for the change; nothing was "
                         "changed");
            return EXIT_UNREACHABLE;
        }
        // Room for two digits and the null; the eight bytes make an id of 16 hex digits.
        char hex[3];
        for (unsigned char byte : bytes) {
            snprintf(hex, sizeof hex, "%02x", byte);
            id_ += hex;
        }
    }
    std::vector<std::vector<std::string>> records;
    // The interrupted intent gets its outcome in the same write as the new announcement and ahead
    // of it, so the new intent is the last one in the log.
    if (!repeated_.empty()) {
        records.push_back({"outcome", repeated_, "handled", "-", "made again as " + id_});
    }
    // One line per account, in a row and under one id, which is how Read_Intents joins them again.
    for (const IntentAccount& account : accounts) {
        records.push_back({"intent", id_, command, args, account.key, account.before,
                           account.after, mark, context.invocation.why.value_or("-")});
    }
    // Held from before the first byte of the intent: once it may be on the
    // disk, the change it announces runs to its end.
    StopHold::Hold();
    if (!log_.Append_Records(records, &error)) {
        context.Fail(error + "; nothing was changed");
        return EXIT_UNREACHABLE;
    }
    declared_ = true;
    return EXIT_DONE;
}

bool ChangeIntent::Finish(const std::string& result, const std::string& mark_after,
                          std::string* error) {
    // Set before the append, so it holds even when the outcome line cannot be written.
    finished_ = true;
    return log_.Append_Records({{"outcome", id_, result, mark_after, "-"}}, error);
}

}  // namespace admin
