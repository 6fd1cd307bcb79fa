#include "ledger/bank_account.h"

BankAccountClass::BankAccountClass(const char* name, const char* key, const char* balance)
    : Name(name), Key(key), Balance(balance) {}
