// Storage for the ledger's accounts: slots carved from large blocks of host
// memory, so that an account costs its three fields and nothing more (no
// allocation header or host book entry per account), and a million of them
// are created and destroyed without a million trips to the host allocator.
// The names of loaded accounts lie side by side in a name arena of the pool.
#pragma once

#include "ledger/bank_account.h"

class AccountPoolClass {
public:
    AccountPoolClass();
    // Gives every block back. Every account must have been deleted first.
    ~AccountPoolClass();
    AccountPoolClass(const AccountPoolClass&) = delete;
    AccountPoolClass& operator=(const AccountPoolClass&) = delete;

    // Builds an account from the three texts (each optional; the balance as
    // BankAccountClass::Set_Balance_Text reads it) in a free slot. Null when
    // no block can be had or a text could not be copied; nothing is held then.
    BankAccountClass* New_Account(const char* name, const char* key, const char* balance);
    // Builds an account as a load reads it: name_length bytes of name in the
    // pool's name arena (or on the heap, past the arena's longest), key_length
    // bytes of key, and a balance written as its decimal text. Null as above.
    BankAccountClass* New_Loaded_Account(const char* name, size_t name_length, const char* key,
                                         size_t key_length, int64_t balance);
    // Destroys an account from New_Account and keeps its slot for reuse.
    void Delete_Account(BankAccountClass* account);
    // Gives every block (and the name arena) back to the host when no account
    // is live.
    void Release_Unused();
    // Exchanges everything the two pools hold, accounts and blocks; cannot fail.
    void Swap(AccountPoolClass& other);

private:
    struct SlotClass;
    struct BlockClass;
    bool Add_Block();

    SlotClass* Take_Slot();

    BlockClass* Blocks;
    SlotClass* Free_Slots;
    int Live;
    NameArenaClass Names;
};
