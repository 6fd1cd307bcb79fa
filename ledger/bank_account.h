// One account: who opened it, whose serial hash keys it, and its balance as text.
#pragma once

#include "host/memory.h"
#include "host/string_class.h"

class BankAccountClass : public HostObjectClass {
public:
    // Each field starts empty and copies its text when one is given.
    BankAccountClass(const char* name = nullptr, const char* key = nullptr,
                     const char* balance = nullptr);

    StringClass Name;
    StringClass Key;
    StringClass Balance;
};
