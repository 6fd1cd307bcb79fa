#include "plugin/bank_chat_command.h"

#include <stdlib.h>

#include "host/console.h"
#include "ledger/ascii_text.h"
#include "ledger/bank_list.h"
#include "ledger/bank_messages.h"
#include "plugin/bank_system.h"

BankChatCommandClass::BankChatCommandClass() : bankList(BankSystem.bankList) {
    if (!bankList) {
        Console_Output(
            "bankList incorrect loaded in Chat Command. Bank System might not work properly\n");
    }
}

BankChatCommandClass::~BankChatCommandClass() { bankList = nullptr; }

bool BankChatCommandClass::Is_Amount_Text(const char* text) {
    for (; *text; ++text) {
        const char c = *text;
        if (!((c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
    }
    return true;
}

bool BankChatCommandClass::Handle_Command(cPlayer* player, const QorTokenClass& words,
                                          int chat_type) {
    if (!bankList) return Serve(player, words, chat_type);
    // Every call the command makes to a shared store shares one deadline.
    bankList->Start_Command();
    const bool handled = Serve(player, words, chat_type);
    bankList->End_Command();
    return handled;
}

bool BankChatCommandClass::Serve(cPlayer* player, const QorTokenClass& words, int) {
    if (!bankList) {
        // Without a ledger there is no limit to show, so no usage reply either.
        Qor::Page_Player(player->Get_Id(), "%s", BANK_NOT_AVAILABLE);
        return false;
    }
    // A bank that cannot serve (another bank's directory, a data file that
    // could not be read) tries again at most every few seconds, and until
    // then says so and nothing else: a balance or limit shown now could be
    // wrong.
    if (!bankList->Is_Available()) {
        bankList->Retry_Load();
        if (!bankList->Is_Available()) {
            Qor::Page_Player(player->Get_Id(), "%s", BANK_NOT_AVAILABLE);
            return words.Size() <= 1;
        }
    }
    bankList->Settle_Pending(player);
    if (words.Size() <= 1) {
        bankList->Show_Usage(player);
        return true;
    }
    const char* first = words[1];
    const char* second = words[2];
    const bool second_present = words.Size() > 2;
    const bool has_amount = second_present && Is_Amount_Text(second);
    const float amount = has_amount ? static_cast<float>(atof(second)) : 0.0f;
    const bool means_all = !second_present || Same_Text_Ignoring_Case(second, "all");

    if (Same_Text_Ignoring_Case(first, "dp") || Same_Text_Ignoring_Case(first, "depose")) {
        if (has_amount) {
            bankList->Deposit(player, amount);
        } else if (means_all) {
            bankList->Deposit(player, player->Get_Money());
        }
    } else if (Same_Text_Ignoring_Case(first, "wd") || Same_Text_Ignoring_Case(first, "withdraw")) {
        if (has_amount) {
            bankList->Withdraw(player, amount);
        } else if (means_all) {
            bankList->Withdraw(player, bankList->Get_Balance(player));
        }
    }

    if (Same_Text_Ignoring_Case(first, "info")) {
        bankList->Show_Info(player);
    } else {
        bankList->Show_Usage(player);
    }
    return false;
}
