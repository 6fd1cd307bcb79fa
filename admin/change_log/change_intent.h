// A change announced before it is made: set, give, take, move, repair,
// import and settle write a line of intent to mirt_bank.admin.log, flushed,
// before they change anything, and an outcome line once the change has
// committed and been read back (or failed). Between the two the stop
// signals are held (stop_hold.h), so only a kill or a power loss leaves an
// intent without its outcome; check and history then tell whether that
// change took effect, and the same change is not made again by accident.
//
// An intent is one line per account it changes, all with one ID:
//   TIME USER intent ID COMMAND ARGS KEY BEFORE AFTER MARK REASON
// ARGS the command's operands joined by blanks; KEY "-" for repair (import:
// the source's data file); BEFORE and AFTER the account's balance texts
// ("-": no account); MARK the data file's mark before ("SIZE:CRC32C", "none"
// without a file; "-" on the database store, where ID is the id of the
// change's first audit row). The outcome:
//   TIME USER outcome ID RESULT MARK REASON
// RESULT "done", "failed N" (the exit status; the command said why), or
// "handled" (the operator's word on an interrupted one); MARK the data
// file's mark after ("-" on the database store).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "admin/change_log/admin_log.h"
#include "journal/journal_mark.h"

namespace admin {

struct Context;

struct IntentAccount {
    std::string key;     // as given (escaped when logged)
    std::string before;  // balance text, "-" for no account
    std::string after;
};

struct Intent {
    std::string time;
    std::string user;
    std::string id;
    std::string command;
    std::string args;
    std::vector<IntentAccount> accounts;  // as logged: escaped
    std::string mark;
    std::string reason;
    bool finished = false;
    std::string result;  // the outcome's, when finished
    std::string mark_after;
};

enum class Effect { TOOK, NONE, UNKNOWN };

// The intents of the directory's log in its order, each with its outcome
// when one is logged. An absent log holds none.
bool Read_Intents(const std::string& directory, std::vector<Intent>* intents, std::string* error);

// A data file's mark as logged.
std::string Logged_Mark(const JournalMarkClass& mark);
// The mark of the directory's mirt_bank.tsv as it is now.
bool Data_File_Mark(const std::string& directory, std::string* text, std::string* error);

// An account's balance text as the bank holds it now, looked up by the key
// as logged; "-" when there is no account.
using BalanceNow = std::function<std::string(const std::string& logged_key)>;

// Whether the file store's intents[index] took effect: each account's
// balance afterwards (the BEFORE of the next intent naming its key, else
// now) against its BEFORE and AFTER; for repair, the data file's mark
// afterwards (the next intent's, else mark_now) against its MARK.
Effect Judge_File_Intent(const std::vector<Intent>& intents, size_t index, const BalanceNow& now,
                         const std::string& mark_now);

// Whether intents[index] took effect, as the store tells.
using IntentJudge = std::function<Effect(const std::vector<Intent>& intents, size_t index)>;
// The file store's judge: Judge_File_Intent against the bank of directory as
// it would load now (the journal applied), read at the first question.
IntentJudge File_Intent_Judge(const std::string& directory);

// "it took effect", "it did not take effect", "whether it took effect cannot
// be told".
std::string Effect_Text(Effect effect);
// One line about an intent: "give "k" 10 at TIME by USER (intent ID): why".
std::string Intent_Text(const Intent& intent);

// The change of one run of a command.
class ChangeIntent {
public:
    // Holds the stop signals and writes the intent, flushed. Before that,
    // the same change as the log's last intent, when that has no outcome and
    // judge says it took effect (judge empty: by the balances before this
    // one, and the data file's mark, on the file store), is refused (EXIT_REFUSED, said) unless
    // --again gives its ID (that intent's outcome is then "handled"). id
    // empty: a fresh one. EXIT_DONE when written; otherwise said, and
    // nothing is changed.
    int Declare(Context& context, const std::vector<IntentAccount>& accounts,
                const std::string& mark, const std::string& id,
                const std::function<Effect(const Intent&)>& judge);
    // Declare's refusal of a repeated change alone, for a command to judge
    // before it takes the bank: EXIT_DONE when the change may be made.
    int Check_Repeat(Context& context, const std::vector<IntentAccount>& accounts,
                     const std::string& mark, const std::function<Effect(const Intent&)>& judge);
    bool Declared() const { return declared_; }
    bool Finished() const { return finished_; }
    const std::string& Id() const { return id_; }
    // The log, open for appending once declared: the command's own lines go
    // through it (a second handle in one process would be refused).
    AdminLog& Log() { return log_; }
    // Writes the outcome line. False with *error.
    bool Finish(const std::string& result, const std::string& mark_after, std::string* error);

private:
    AdminLog log_;
    std::string repeated_;  // the interrupted change this one makes again
    std::string id_;
    bool declared_ = false;
    bool finished_ = false;
};

}  // namespace admin
