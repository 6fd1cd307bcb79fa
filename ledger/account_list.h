// The accounts in memory: an ordered list that owns its accounts (slots of
// an AccountPoolClass), with a key index to the first account of each key.
// It is the in-memory store under the transaction rules (BankStoreClass):
// a commit applies at once, after asking the hook, if one is set.
//
// The list grows by 10 slots at first and by half its size once that is
// more, always to a multiple of 10. Lookups take the first account in list
// order whose key matches, ignoring ASCII case.
#pragma once

#include <stdint.h>

#include "host/string_class.h"
#include "ledger/account_index.h"
#include "ledger/account_pool.h"
#include "ledger/bank_account.h"
#include "ledger/bank_store.h"
#include "ledger/ledger_hook.h"

class AccountListClass : public BankStoreClass {
public:
    AccountListClass();
    // Deletes every account.
    ~AccountListClass() override;
    AccountListClass(const AccountListClass&) = delete;
    AccountListClass& operator=(const AccountListClass&) = delete;

    // The first account in list order whose key equals key ignoring ASCII
    // case; null when there is none (null key: the empty key).
    BankAccountClass* Find_Account(const char* key);
    // Builds an account from one data-file line (name, key and balance, split
    // with Next_Field; missing fields stay empty) and appends it; null when
    // memory for it cannot be had, and then the list is as it was.
    BankAccountClass* Add_Account_Line(const char* line);
    // Replaces the account's balance by one read from text; null text
    // changes nothing.
    void Set_Balance(BankAccountClass* account, const char* text);
    // Deletes every account whose balance truncates to 0 (Balance_Is_Zero of
    // its text), in one pass that keeps the order of the others.
    void Purge_Empty();
    // Deletes every account; the list keeps its storage.
    void Delete_Accounts();

    // The accounts in list order; null for an index out of range. The list
    // owns them: callers never delete one, nor change its Key.
    int Get_Account_Count() const { return Account_Count; }
    BankAccountClass* Get_Account(int index) const {
        return (index >= 0 && index < Account_Count) ? Accounts[index] : nullptr;
    }

    // How many different keys (ignoring ASCII case) the accounts hold, so a
    // caller can tell that no account shadows another without a lookup per
    // account; -1 when that cannot be told (the index is off).
    int Get_Key_Count() const { return Index.Get_Key_Count(); }

    // Filling a fresh list from a file: room for count accounts (a hint; a
    // failure only means growing later), accounts appended unindexed with
    // their keys' hashes kept aside, and one index built at the end.
    void Reserve(int count);
    BankAccountClass* Add_Loaded_Account(const char* name, const char* key, const char* balance);
    // The same for a line read as the ledger writes it: name_length bytes of
    // name (its text placed in the pool's name arena), key_length bytes of
    // key, neither terminated there, and a balance whose decimal text is the
    // one read.
    BankAccountClass* Add_Loaded_Account(const char* name, size_t name_length, const char* key,
                                         size_t key_length, int64_t balance);
    void Index_Loaded();
    // Exchanges the accounts (and their index, storage and change marks) of
    // two lists; cannot fail. Hooks and availability stay; an open
    // transaction of either ends.
    void Swap(AccountListClass& other);

    // Sets key's account (the first of that key) to balance, opening it for
    // name at the end of the list when there is none; the hook is not asked.
    // For replaying changes recorded elsewhere; the account counts as
    // changed (Is_Changed). False, with the list as it was, for an empty key
    // or when memory for a new account cannot be had.
    bool Apply_Change(const char* key, const char* name, int64_t balance);
    // A hint that key's account is looked up soon (AccountIndexClass::Prefetch).
    void Prefetch_Key(const char* key) const {
        if (Index.Is_On() && key != nullptr) Index.Prefetch_Slot_Of(key);
    }
    // Whether a commit changed the account at index since the list was
    // filled by a load or since the last Forget_Changes; a save that put the
    // accounts in the data file forgets them. Should memory to mark a change
    // run out, every account counts as changed until then.
    bool Is_Changed(int index) const;
    void Forget_Changes();

    // The hook asked at every commit (borrowed; null: none).
    void Set_Hook(LedgerHookClass* hook) { Hook = hook; }
    // Whether commands may be served (false: Is_Available answers false).
    void Set_Available(bool available) { Available = available; }

    // BankStoreClass. Begin answers BANK_STORE_FAILED for an account whose
    // balance text is not a balance, and while a transaction is open.
    // Commit answers BANK_STORE_FAILED when a new account cannot be had.
    bool Is_Available() override;
    BankStoreResult Begin(const char* key, bool* found, int64_t* balance) override;
    bool Write_Balance(int64_t balance) override;
    bool Open_Account(const char* name, int64_t balance) override;
    BankStoreResult Commit() override;
    void Abandon() override;

private:
    enum StagedChange { STAGED_NOTHING, STAGED_WRITE, STAGED_OPEN };

    // Builds an account from the given fields and appends it (indexing it
    // when index is set). Null, with the list unchanged, on lack of memory.
    BankAccountClass* Append_Account(const char* name, const char* key, const char* balance,
                                     bool index);
    // Makes room for count account pointers in all; false when no memory.
    bool Reserve_Exactly(int count);
    // Makes room for one more account pointer; false when no memory.
    bool Reserve_One();
    void End_Transaction();
    // The first account with key, or null.
    BankAccountClass* Find_First(const char* key) const;
    void Mark_Changed(int index);
    // Keeps a loaded account's key hash for Index_Loaded; false when there
    // is no room (the index then hashes the keys itself).
    void Keep_Hash(unsigned int hash);

    // The accounts in list order, in slots of Pool; the key index maps each
    // key to its first account and is rebuilt whenever positions move.
    BankAccountClass** Accounts;
    int Account_Count;
    int Account_Capacity;
    AccountIndexClass Index;
    AccountPoolClass Pool;
    // While loading: the hash of each appended key, for Index_Loaded.
    unsigned int* Hashes;
    int Hash_Room;
    bool Hashing;

    LedgerHookClass* Hook;
    bool Available;

    // One bit per list position for the accounts commits changed; positions
    // from Changed_Room on are unchanged (null: none is).
    unsigned int* Changed;
    int Changed_Room;
    bool All_Changed;

    // The open transaction: the held account (null: the key has none, and
    // Held_Key holds a copy of it) and what is staged.
    bool Held;
    BankAccountClass* Held_Account;
    StringClass Held_Key;
    StagedChange Staged;
    int64_t Staged_Balance;
    char* Staged_Name;  // host memory
};
