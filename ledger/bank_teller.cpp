/*
 * Carries out a player's bank commands against a store and moves the credits to match. Deposit and
 * Withdraw go through Run, which checks the request, the player's key and the store, then calls
 * Try until a transaction ends without a conflict. Try brackets Decide between Begin and Commit or
 * Abandon, and changes the player's money in step with the store's answer. Settle_Pending later
 * finishes commits whose outcome was unknown, while the display methods only read.
 */
#include "ledger/bank_teller.h"

#include "host/console.h"
#include "ledger/bank_messages.h"
#include "ledger/whole_credits.h"

BankTellerClass::BankTellerClass(BankStoreClass& store, float limit) : Store(store), Limit(limit) {}

// Returns null when the player cannot be tied to an account; callers treat that as no account or
// refuse the command. Tabs and line ends are refused anywhere in the key, other white space only
// when nothing else is there.
const char* BankTellerClass::Player_Key(cPlayer* player) {
    if (player == nullptr || Get_Client_Serial_Hash == nullptr) return nullptr;
    const char* key = Get_Client_Serial_Hash(player->Get_Id());
    if (key == nullptr || *key == '\0') return nullptr;
    bool blank = true;
    for (const char* c = key; *c != '\0'; ++c) {
        if (*c == '\t' || *c == '\r' || *c == '\n') return nullptr;
        if (*c != ' ' && (*c < '\t' || *c > '\r')) blank = false;
    }
    // A key of white space alone is lost with the line it stands in when it
    // also stands for a blank name: a load trims both off the line.
    return blank ? nullptr : key;
}

void BankTellerClass::Page(int id, const BankPageClass& page) {
    char first[CREDITS_TEXT_SIZE];
    char second[CREDITS_TEXT_SIZE];
    // Both numbers are formatted whatever the count; decisions and settlements fill an unused one
    // with 0, so no uninitialized value is read.
    Format_Credits(page.Numbers[0], first);
    Format_Credits(page.Numbers[1], second);
    // The templates are the bank's own; numbers go in as text.
    if (page.Number_Count == 0) {
        // Without numbers the message is an argument, so a percent sign in it is harmless. Below,
        // the message is the format itself and must hold as many "%s" places as Number_Count says.
        Qor::Page_Player(id, "%s", page.Message);
    } else if (page.Number_Count == 1) {
        Qor::Page_Player(id, page.Message, first);
    } else {
        Qor::Page_Player(id, page.Message, first, second);
    }
}

// The store reads balances only inside a transaction, so one is begun and abandoned at once. After
// a failed Begin nothing is held, hence no Abandon; a conflict is not retried and counts as not
// found.
bool BankTellerClass::Read_Balance(const char* key, int64_t* balance) {
    if (key == nullptr || !Store.Is_Available()) return false;
    bool found = false;
    if (Store.Begin(key, &found, balance) != BANK_STORE_DONE) return false;
    Store.Abandon();
    return found;
}

// A result of 0 can also mean no key, no account or a store that did not answer. Large balances
// are rounded: 16777217 comes back as 16777216.
float BankTellerClass::Get_Balance(cPlayer* player) {
    int64_t balance = 0;
    if (!Read_Balance(Player_Key(player), &balance)) return 0.0f;
    return static_cast<float>(balance);
}

void BankTellerClass::Show_Usage(cPlayer* player) {
    if (player == nullptr) return;
    char limit[CREDITS_TEXT_SIZE];
    // Shows the limit as Decide applies it, not the raw setting.
    Format_Credits(Limit_Credits(Limit), limit);
    Qor::Page_Player(player->Get_Id(), "%s", USAGE_LINE);
    Qor::Page_Player(player->Get_Id(), LIMIT_LINE, limit);
}

void BankTellerClass::Show_Info(cPlayer* player) {
    if (player == nullptr) return;
    Show_Usage(player);
    int64_t balance = 0;
    if (Read_Balance(Player_Key(player), &balance)) {
        char text[CREDITS_TEXT_SIZE];
        Format_Credits(balance, text);
        Qor::Page_Player(player->Get_Id(), BALANCE_LINE, text);
    }
}

void BankTellerClass::Deposit(cPlayer* player, float amount) {
    Run(BANK_DEPOSIT_REQUEST, player, amount);
}

void BankTellerClass::Withdraw(cPlayer* player, float amount) {
    Run(BANK_WITHDRAWAL_REQUEST, player, amount);
}

void BankTellerClass::Settle_Pending(cPlayer* player) {
    if (player == nullptr) return;
    const char* key = Player_Key(player);
    if (key == nullptr || !Store.Is_Available()) return;
    const int id = player->Get_Id();
    BankSettlementClass settled;
    for (int i = 0; i < MOST_SETTLEMENTS && Store.Settle_Next(key, &settled); ++i) {
        // The store wrote the settlement down first: these credits can move
        // only once. A deposit's credits had left the player; a withdrawal's
        // had not come.
        const bool gives = settled.Deposit != settled.Recorded;
        // The two flags differ just when credits are owed: a deposit that was not recorded, or a
        // withdrawal that was. Money is read afresh each turn, so several settlements add up.
        if (gives) player->Set_Money(Moved_Credits(player->Get_Money(), settled.Amount));
        const char* message =
            settled.Deposit
                ? (settled.Recorded ? DEPOSIT_SETTLED_RECORDED : DEPOSIT_SETTLED_NOT_RECORDED)
                : (settled.Recorded ? WITHDRAWAL_SETTLED_RECORDED
                                    : WITHDRAWAL_SETTLED_NOT_RECORDED);
        BankPageClass page = {message, 1, {settled.Amount, 0}};
        Page(id, page);
    }
}

void BankTellerClass::Run(BankRequestKind kind, cPlayer* player, float amount) {
    if (player == nullptr) return;
    const int id = player->Get_Id();
    // Comes before the key and store checks, so a bad amount is refused even while the bank is
    // unavailable, and without starting a transaction.
    const BankDecisionClass check = Check_Request(kind, amount, player->Get_Money());
    if (check.Refused) {
        Page(id, check.Pages[0]);
        return;
    }
    const char* key = Player_Key(player);
    if (key == nullptr) {
        Qor::Page_Player(id, "%s", NOT_IDENTIFIED);
        return;
    }
    if (!Store.Is_Available()) {
        Qor::Page_Player(id, "%s", BANK_NOT_AVAILABLE);
        return;
    }
    for (int tries = 0; tries < MOST_TRIES; ++tries) {
        // False means a conflict, with the player's money back as it was, so the next try starts
        // clean.
        if (Try(kind, player, key, amount)) return;
    }
    Qor::Page_Player(id, "%s", NOT_RECORDED);
}

// True means the command is finished and the player has been paged, whether it succeeded or not;
// false asks Run for another try.
bool BankTellerClass::Try(BankRequestKind kind, cPlayer* player, const char* key, float amount) {
    const int id = player->Get_Id();
    bool found = false;
    int64_t balance = 0;
    const BankStoreResult begun = Store.Begin(key, &found, &balance);
    if (begun == BANK_STORE_TRY_AGAIN) return false;
    if (begun != BANK_STORE_DONE) {
        Qor::Page_Player(id, "%s", NOT_RECORDED);
        return true;
    }
    // This one reading serves the decision, the payout and the restore after a failure.
    const float money = player->Get_Money();
    const BankDecisionClass decision = Decide(kind, amount, money, found, balance, Limit);
    if (decision.Refused) {
        Store.Abandon();
        Page(id, decision.Pages[0]);
        return true;
    }
    // A deposit's credits leave the player before anything is recorded, so
    // that no answer of the store can leave them both with the player and in
    // the account.
    const bool takes = decision.Credits_To_Player < 0;
    const float taken = Moved_Credits(money, decision.Credits_To_Player);
    // With 1000 credits and a deposit of 300, the player drops to 700 here and returns to 1000 if
    // the commit fails. A withdrawal from a negative balance takes credits the same way.
    if (takes) player->Set_Money(taken);
    const bool staged = decision.Opens
                            ? Store.Open_Account(Get_Player_Name_By_ID(id), decision.New_Balance)
                            : Store.Write_Balance(decision.New_Balance);
    const BankStoreResult committed = staged ? Store.Commit() : BANK_STORE_FAILED;
    // Only for a failed staging: Commit itself ends the transaction whatever it answers.
    if (!staged) Store.Abandon();
    switch (committed) {
        case BANK_STORE_DONE:
            // The last page, the new balance, is held back until the player has been paid.
            for (int i = 0; i + 1 < decision.Page_Count; ++i) Page(id, decision.Pages[i]);
            if (decision.Credits_To_Player > 0) {
                player->Set_Money(Moved_Credits(money, decision.Credits_To_Player));
            }
            Page(id, decision.Pages[decision.Page_Count - 1]);
            return true;
        case BANK_STORE_UNKNOWN: {
            // Nothing more moves now: a deposit's credits stay taken and a
            // withdrawal's are not given until the store has settled it.
            BankPageClass page = {
                kind == BANK_DEPOSIT_REQUEST ? DEPOSIT_UNKNOWN : WITHDRAWAL_UNKNOWN,
                1,
                {decision.Amount, 0}};
            Page(id, page);
            return true;
        }
        case BANK_STORE_TRY_AGAIN:
            // Must be undone before the retry, which reads the player's money again; otherwise the
            // deposit would be taken twice.
            if (takes) player->Set_Money(money);
            return false;
        case BANK_STORE_FAILED:
        default:
            if (takes) player->Set_Money(money);
            Qor::Page_Player(id, "%s", NOT_RECORDED);
            return true;
    }
}
