// Ties the ledger to the host's events: type 0 re-reads the deposit limit,
// type 12 reloads the data file when it changed and re-reads the limit, type
// 16 saves the data file. With the database store, 12 has nothing to reload
// and 16 deletes the accounts this server emptied that still hold 0.
#pragma once

#include "host/event.h"

class BankListClass;
class QorSettingsClass;

class BankEventClass : public QorEventClass {
public:
    // Registers for types 16, 12 and 0, adds the settings file, picks the
    // host's settings object for it and takes the global object's ledger.
    BankEventClass();

    void Settings_Loaded_Event() override { Refresh_Limit(); }  // type 0
    void Level_Loaded_Event() override { Reload_Ledger(); }     // type 12
    void Game_Over_Event() override { Save_Ledger(); }          // type 16

    // Unregisters the three types and removes the settings file.
    ~BankEventClass() override;

    void Refresh_Limit();
    void Reload_Ledger();
    void Save_Ledger();

    BankListClass* bankList;  // borrowed
    const char* Settings_File;
    QorSettingsClass* Settings;  // the host's; null when the host has none
};
