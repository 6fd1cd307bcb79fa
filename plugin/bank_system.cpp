#include "plugin/bank_system.h"

#include "host/chat_command.h"
#include "host/console.h"
#include "host/settings.h"
#include "ledger/bank_list.h"
#include "ledger/bank_settings.h"
#include "plugin/bank_chat_command.h"
#include "plugin/bank_database.h"
#include "plugin/bank_event.h"
#include "plugin/bank_names.h"
#include "plugin/console_report.h"
#include "plugin/plugin_export.h"

BankSystemClass BankSystem;

BankSystemClass::BankSystemClass() : bankList(nullptr), Settings_File(nullptr), Events(nullptr) {
    Console_Output("Loading Bank System Plugin by Mirt version %.1f\n", BANK_PLUGIN_VERSION);
    // The bank's own settings, read once here, ahead of the ledger that keeps
    // them (its journal flushes as they say from the first load); the limit
    // still comes from the host at its events.
    BankSettingsClass settings;
    settings.Read_File(Get_File_Path(), Console_Report());
    // The store is chosen here, once. A database store that cannot be made,
    // or a store the settings misname, leaves no bank rather than a file
    // store, which would split the bank.
    if (settings.Store == BANK_STORE_KIND_UNKNOWN) {
        // The settings said why; the command answers that the bank is not available.
    } else if (settings.Store == BANK_STORE_KIND_POSTGRESQL) {
        SharedStoreClass* shared = Open_Database_Store(settings, Get_File_Path());
        if (shared) bankList = new BankListClass(settings, shared, Console_Report());
        if (shared && !bankList) delete shared;
    } else {
        bankList = new BankListClass(settings, nullptr, Console_Report());
    }
    // The directory, not the way its path is typed, names this server.
    if (bankList != nullptr && bankList->Get_Identity().Is_Set()) {
        char identity[DIRECTORY_IDENTITY_SHORT_TEXT];
        bankList->Get_Identity().Short_Text(identity);
        Console_Output("Bank System: data directory identity %s\n", identity);
    }
    // The command is registered even without a ledger; it then tells players
    // the bank is not available.
    BankChatCommandClass* command = new BankChatCommandClass;
    if (command) {
        QorChatCommandManager::Register_Chat_Command(command, BANK_CHAT_TRIGGER, 1, 0, 6);
    }
    Events = new BankEventClass;
    Settings_File = BANK_SETTINGS_FILE;
}

BankSystemClass::~BankSystemClass() {
    Console_Output("Un-Loading Bank System Plugin by Mirt version %.1f\n", BANK_PLUGIN_VERSION);
    QorSettingsManager::Remove_Settings(Settings_File);
    QorChatCommandManager::Unregister_Chat_Command(BANK_CHAT_TRIGGER);
    // The handler goes before the ledger, so no event reaches a deleted ledger.
    if (Events) {
        delete Events;
        Events = nullptr;
    }
    if (bankList) {
        bankList->Save();
        delete bankList;
        bankList = nullptr;
    }
}

extern "C" PLUGIN_EXPORT void* Plugin_Init() { return &BankSystem; }
