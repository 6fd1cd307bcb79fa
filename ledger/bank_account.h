// One account: who opened it, whose serial hash keys it, and its balance in
// whole credits. The balance is kept as a number; a balance text that the
// ledger would not write that way (a hand edit such as "150.4", "0042" or
// "abc", or no balance at all) is kept beside it, so that a save writes back
// what a load read until a transaction changes the balance.
//
// An account fills one 64-byte cache line, and starts on one (its pool sees
// to that): a lookup that reaches it finds its key and balance in one miss.
#pragma once

#include <stdint.h>

#include "host/memory.h"
#include "host/string_class.h"
#include "ledger/account_key.h"
#include "ledger/account_name.h"
#include "ledger/whole_credits.h"

class alignas(64) BankAccountClass : public HostObjectClass {
public:
    // Name and key start empty and copy their text when one is given (a text
    // that cannot be copied leaves its field empty); there is no balance text
    // until Set_Balance or Set_Balance_Text.
    BankAccountClass(const char* name = nullptr, const char* key = nullptr);
    // An account as a load reads it: its name placed in an arena, or (null
    // placed_name) a heap copy of name_length bytes of name; key_length bytes
    // of key; a balance that its decimal text writes. A text that cannot be
    // copied leaves its field empty.
    BankAccountClass(char* placed_name, const char* name, size_t name_length, const char* key,
                     size_t key_length, int64_t balance);

    // The balance in whole credits; false, *value untouched, when the
    // balance text is not a balance (out of range, infinite, NaN).
    bool Get_Balance(int64_t* value) const;
    // Sets the balance; the text written for it is then its decimal text.
    void Set_Balance(int64_t value);
    // Replaces the balance by one read from text (null: no change). False
    // when a text that must be kept cannot be copied for lack of memory; the
    // balance is then as it was (a text kept before may be lost with it).
    bool Set_Balance_Text(const char* text);
    // The balance text as a save writes it; text holds CREDITS_TEXT_SIZE
    // bytes and may be what is returned. *length (when given) gets its length.
    const char* Get_Balance_Text(char* text, int* length = nullptr) const;
    // True when the balance truncates to 0 as a clean-up before a save judges
    // it (Balance_Is_Zero of the text as written).
    bool Is_Empty() const;

    AccountNameClass Name;

private:
    friend class AccountListClass;

    StringClass Text;
    // The balance, written as its decimal text; or IN_TEXT (bank_account.cpp)
    // when it is read from Text: a text kept as read, or none (empty).
    int64_t Balance;
    // The account's place in its list, kept by the list (-1: in none), so
    // that a lookup by key needs no search for it.
    int Position;

public:
    AccountKeyClass Key;
};

static_assert(sizeof(BankAccountClass) == 64, "an account fills one cache line");

// A field's text, read only. Unlike the writable Peek_Buffer, this never
// allocates storage for an empty text.
inline const char* Field_Text(const StringClass& field) { return field.Peek_Buffer(); }
