// The "!bank" chat command: reads the words after the trigger, hands a
// deposit or withdrawal to the ledger, and closes with the usage or the
// information reply. Every reply is a private message to the player.
#pragma once

#include "host/chat_command.h"

class BankListClass;

class BankChatCommandClass : public QorChatCommandClass {
public:
    // Takes the global object's ledger; reports on the console when there is none.
    BankChatCommandClass();
    // True when the line had no word after the trigger, otherwise false.
    bool Handle_Command(cPlayer* player, const QorTokenClass& words, int chat_type) override;
    ~BankChatCommandClass() override;

    // True when every character is a decimal digit, '-' or '.' (also for "").
    static bool Is_Amount_Text(const char* text);

    BankListClass* bankList;  // borrowed

private:
    // The command itself, between the ledger's Start_Command and End_Command.
    bool Serve(cPlayer* player, const QorTokenClass& words, int chat_type);
};
