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

// A field's text, read only. Unlike the writable Peek_Buffer, this never
// allocates storage for an empty text.
inline const char* Field_Text(const StringClass& field) { return field.Peek_Buffer(); }
