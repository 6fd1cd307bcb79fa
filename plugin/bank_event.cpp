#include "plugin/bank_event.h"

#include <math.h>
#include <string.h>

#include "host/console.h"
#include "host/settings.h"
#include "ledger/bank_list.h"
#include "plugin/bank_names.h"
#include "plugin/bank_system.h"

namespace {
const int EVENT_ORDER_NUMBER = 2147483647;
}

BankEventClass::BankEventClass() : bankList(nullptr), Settings_File(nullptr), Settings(nullptr) {
    Register_Event(16, EVENT_ORDER_NUMBER);
    Register_Event(12, EVENT_ORDER_NUMBER);
    Register_Event(0, EVENT_ORDER_NUMBER);

    Settings_File = BANK_SETTINGS_FILE;
    QorSettingsManager::Add_Settings(Settings_File);
    // The last object with our file name wins; index 0 stands when none matches.
    int chosen = 0;
    const int count = QorSettingsManager::Get_Settings_Count();
    for (int i = 0; i < count; ++i) {
        QorSettingsClass* settings = QorSettingsManager::Get_Settings(i);
        if (settings && strcmp(settings->Get_File_Name(), Settings_File) == 0) chosen = i;
    }
    Settings = QorSettingsManager::Get_Settings(chosen);

    bankList = BankSystem.bankList;
    if (!bankList) {
        Console_Output("bankList incorrect loaded in Event. Bank System might not work properly\n");
    }
}

BankEventClass::~BankEventClass() {
    Unregister_Event(16);
    Unregister_Event(12);
    Unregister_Event(0);
    QorSettingsManager::Remove_Settings(Settings_File);
    bankList = nullptr;
}

void BankEventClass::Refresh_Limit() {
    if (!bankList) return;
    bankList->Tick();
    // A host without a settings object reads like a file without the key.
    const float limit = Settings ? Settings->Get_Float(BANK_SETTINGS_SECTION,
                                                       BANK_SETTINGS_LIMIT_KEY, BANK_DEFAULT_LIMIT)
                                 : BANK_DEFAULT_LIMIT;
    // An infinite or NaN limit would let every deposit through or none.
    if (isfinite(limit)) bankList->Limit = limit;
}

void BankEventClass::Reload_Ledger() {
    if (!bankList) return;
    bankList->Load();
    // Refresh_Limit ticks the journal too.
    Refresh_Limit();
}

void BankEventClass::Save_Ledger() {
    if (!bankList) return;
    bankList->Tick();
    // A data file that could not be read is tried again here; until it
    // reads, the save writes nothing.
    if (!bankList->Is_Available()) bankList->Load();
    bankList->Game_Over();
}
