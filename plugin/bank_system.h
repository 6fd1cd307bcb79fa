// The module's one global object: builds the ledger, the "!bank" command and
// the event handler when the host loads the module, and takes them down, with
// a final save, when it unloads it.
#pragma once

class BankListClass;
class BankEventClass;

class BankSystemClass {
public:
    BankSystemClass();
    ~BankSystemClass();
    BankSystemClass(const BankSystemClass&) = delete;
    BankSystemClass& operator=(const BankSystemClass&) = delete;

    BankListClass* bankList;    // owned; null when it could not be allocated
    const char* Settings_File;  // the name the host knows the settings file by
    BankEventClass* Events;     // owned
};

// The global object; the command and the event handler take its bankList
// while it is being constructed.
extern BankSystemClass BankSystem;
