// history KEY on either store (history_store.h).
#include "admin/commands/commands.h"
#include "admin/commands/history_store.h"

namespace admin {

// Only builds the text: the caller judges the effect beforehand and passes it in. The balance
// shown is the one before the change, since whether it was made may be uncertain.
std::string Cut_Off_Detail(const Intent& intent, const IntentAccount& account, Effect effect) {
    return intent.command + " by " + intent.user + " (was " + account.before +
           "), cut off before its outcome was logged (intent " + intent.id +
           "): " + Effect_Text(effect) + "; " + intent.reason;
}

int History_Command(Context& context) {
    return context.database ? Database_History(context) : File_History(context);
}

}  // namespace admin
