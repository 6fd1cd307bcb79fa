#include "ledger/bank_teller.h"

#include <math.h>

#include "host/console.h"

namespace {

const char USAGE_LINE[] = "use !bank dp|wd [CREDITS] to depose or withdraw credits from bank";
const char LIMIT_LINE[] = "The current limit is: %.0f credits.";
const char BALANCE_LINE[] = "Your account balance is: %.0f credits";
const char NOT_ENOUGH_CREDITS[] = "You don't have enough credits!";
const char NICE_TRY[] = "Nice try ;)";
const char OVER_LIMIT[] =
    "Your balance of %.0f credits is over the currently limit of %.0f credits. ";
const char MAXIMUM_DEPOSIT[] = "Your maximum deposit of %.0f credits will be made";
const char DEPOSIT[] = "Your deposit of %.0f credits will be made";
const char NEW_BALANCE[] = "Your new account balance is: %.0f credits";
const char NO_ACCOUNT[] = "You don't have an account yet. For more information type: !bank info";
const char WITHDRAWAL[] = "Your withdrawal of %.0f credits will be made";
const char BALANCE_IS_ZERO[] = "Your balance is 0 credits";
const char MAXIMUM_WITHDRAWAL[] = "Your maximum withdrawal of %.0f credits will be made";
const char NOT_IDENTIFIED[] = "The bank cannot identify you; no transaction was made.";
const char NOT_RECORDED[] = "The bank cannot record this transaction now; no credits were moved.";

// Room for a deposit is never below 0, whatever the limit (a NaN limit
// leaves no room either).
float Room(float room) { return room > 0.0f ? room : 0.0f; }

// Only whole credits move: the stored balance holds whole credits, so moving
// a fraction would create or destroy credits. Adding 0 turns the -0 of an
// amount such as "-0" into 0, which "%.0f" would otherwise show as "-0".
float Whole(float amount) { return truncf(amount) + 0.0f; }

}  // namespace

BankTellerClass::BankTellerClass(BankBalanceStoreClass& store, float limit) : Store(store), Limit(limit) {}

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

const char* BankTellerClass::Identified_Key(cPlayer* player) {
    const char* key = Player_Key(player);
    if (key == nullptr) Qor::Page_Player(player->Get_Id(), "%s", NOT_IDENTIFIED);
    return key;
}

float BankTellerClass::Get_Balance(cPlayer* player) {
    const char* key = Player_Key(player);
    float balance = 0.0f;
    if (key == nullptr || !Store.Find_Balance(key, &balance)) return 0.0f;
    return balance;
}

void BankTellerClass::Show_Usage(cPlayer* player) {
    if (player == nullptr) return;
    Qor::Page_Player(player->Get_Id(), "%s", USAGE_LINE);
    Qor::Page_Player(player->Get_Id(), LIMIT_LINE, static_cast<double>(Limit));
}

void BankTellerClass::Show_Info(cPlayer* player) {
    if (player == nullptr) return;
    Show_Usage(player);
    const char* key = Player_Key(player);
    float balance = 0.0f;
    if (key != nullptr && Store.Find_Balance(key, &balance)) {
        Qor::Page_Player(player->Get_Id(), BALANCE_LINE, static_cast<double>(balance));
    }
}

void BankTellerClass::Deposit(cPlayer* player, float amount) {
    if (player == nullptr) return;
    const int id = player->Get_Id();
    const float money = player->Get_Money();
    // The refusals look at the amount asked for, before the limit cuts it.
    if (amount > money) {
        Qor::Page_Player(id, "%s", NOT_ENOUGH_CREDITS);
        return;
    }
    if (!(amount >= 0.0f)) {
        Qor::Page_Player(id, "%s", NICE_TRY);
        return;
    }
    const char* key = Identified_Key(player);
    if (key == nullptr) return;

    // The store is written before anything is paged or moved, so that a
    // failure to store leaves the player with one clear message and every
    // credit where it was.
    float balance = 0.0f;
    const bool has_account = Store.Find_Balance(key, &balance);
    const bool over_limit = has_account && balance > Limit;
    const float room = over_limit ? 0.0f : Room(has_account ? Limit - balance : Limit);
    const bool capped = amount > room;
    const float deposit = Whole(capped ? room : amount);
    float stored = 0.0f;
    const bool recorded =
        has_account ? Store.Store_Balance(key, balance + deposit, &stored)
                    : Store.Open_Account(Get_Player_Name_By_ID(id), key, deposit, &stored);
    if (!recorded) {
        Qor::Page_Player(id, "%s", NOT_RECORDED);
        return;
    }
    if (over_limit) {
        Qor::Page_Player(id, OVER_LIMIT, static_cast<double>(balance), static_cast<double>(Limit));
    }
    Qor::Page_Player(id, capped ? MAXIMUM_DEPOSIT : DEPOSIT, static_cast<double>(deposit));
    player->Set_Money(money - deposit);
    Qor::Page_Player(id, NEW_BALANCE, static_cast<double>(stored));
}

void BankTellerClass::Withdraw(cPlayer* player, float amount) {
    if (player == nullptr) return;
    const int id = player->Get_Id();
    const float money = player->Get_Money();
    if (!(amount >= 0.0f)) {
        Qor::Page_Player(id, "%s", NICE_TRY);
        return;
    }
    const char* key = Identified_Key(player);
    if (key == nullptr) return;
    float balance = 0.0f;
    if (!Store.Find_Balance(key, &balance)) {
        Qor::Page_Player(id, "%s", NO_ACCOUNT);
        return;
    }

    float stored = 0.0f;
    if (amount <= balance) {
        const float withdrawal = Whole(amount);
        if (!Store.Store_Balance(key, balance - withdrawal, &stored)) {
            Qor::Page_Player(id, "%s", NOT_RECORDED);
            return;
        }
        Qor::Page_Player(id, WITHDRAWAL, static_cast<double>(withdrawal));
        player->Set_Money(money + withdrawal);
    } else if (balance >= 0.0f && balance < 1.0f) {
        Qor::Page_Player(id, "%s", BALANCE_IS_ZERO);
        return;
    } else {
        // Hands over the balance as it stands; a hand-edited negative balance
        // takes credits from the player.
        if (!Store.Store_Balance(key, 0.0f, &stored)) {
            Qor::Page_Player(id, "%s", NOT_RECORDED);
            return;
        }
        Qor::Page_Player(id, MAXIMUM_WITHDRAWAL, static_cast<double>(balance));
        player->Set_Money(money + balance);
    }
    Qor::Page_Player(id, NEW_BALANCE, static_cast<double>(stored));
}
