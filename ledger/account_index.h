// A hash index from an account's key, lowered (ASCII), to the FIRST account
// in list order with that key. Open addressing over an array of account
// addresses, each with a few bits of its key's hash in the low bits that the
// accounts' 64-byte alignment leaves free: a probe past another key seldom
// touches that account, and a hit goes straight to its account. The keys
// themselves stay in the accounts. When its table cannot be had the index
// switches itself off and callers scan the list instead, so no account is
// ever lost for want of index memory.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ledger/bank_account.h"

class AccountIndexClass {
public:
    AccountIndexClass();
    ~AccountIndexClass();
    AccountIndexClass(const AccountIndexClass&) = delete;
    AccountIndexClass& operator=(const AccountIndexClass&) = delete;

    // True when keys compare equal ignoring ASCII case (as _stricmp does for
    // equality).
    static bool Same_Key(const char* a, const char* b);

    // The hash of a key as the index files it; keys equal ignoring ASCII
    // case hash alike.
    static unsigned int Hash(const char* key);
    // The same of length bytes of key (which need not be terminated there).
    static unsigned int Hash(const char* key, size_t length);

    // Indexes accounts[0..count) from scratch, keeping for each key its first
    // position; hashes, when given, holds Hash of each account's key (taken
    // while the keys were at hand). True on success; false when no table can
    // be had: the index is then off until a later Rebuild succeeds.
    bool Rebuild(BankAccountClass* const* accounts, int count,
                 const unsigned int* hashes = nullptr);

    // Records the account at position for its key unless that key is
    // indexed already (a later account never shadows an earlier one).
    // accounts holds every account up to position. An index that is off, or
    // whose table cannot grow, stays or goes off and returns false; now and
    // then an off index tries to rebuild itself.
    bool Insert(BankAccountClass* const* accounts, int position);

    // The first account whose key matches, or null when there is none. Only
    // meaningful while Is_On().
    BankAccountClass* Find(const char* key) const;
    // Asks the processor to fetch the slot where Find(key) starts, so that a
    // run of lookups (a replay) overlaps their memory waits. Changes nothing.
    void Prefetch_Slot_Of(const char* key) const;

    // Forgets every position; the index is on (and empty) afterwards.
    void Clear();

    bool Is_On() const { return On; }
    // How many different keys (ignoring ASCII case) are indexed; -1 while
    // the index is off.
    int Get_Key_Count() const { return On ? static_cast<int>(Used) : -1; }

    // Exchanges everything the two indexes hold; cannot fail.
    void Swap(AccountIndexClass& other);

private:
    static unsigned int Hash_Of(BankAccountClass* const* accounts, const unsigned int* hashes,
                                unsigned int position);
    bool Make_Table(unsigned int slot_count);
    // Indexes the account, whose key has that hash, unless its key is
    // indexed already.
    void Place(BankAccountClass* account, unsigned int hash);

    uintptr_t* Slots;         // account address | tag; 0 marks a free slot
    unsigned int Slot_Count;  // a power of two, or 0 without a table
    unsigned int Used;
    unsigned int Retry_At;  // while off: the account count at which to try a rebuild
    bool On;
};
