#include "ledger/account_list.h"

#include <string.h>

#include <utility>

#include "host/memory.h"
#include "ledger/balance_text.h"
#include "ledger/field_splitter.h"

namespace {

// The list grows by 10 slots at first and by half its size once that is
// more, always to a multiple of 10, so that loading a large file does not
// copy the list once every ten accounts.
int Grown_Capacity(int capacity) {
    const int step = capacity / 2 > 10 ? capacity / 2 : 10;
    if (capacity > 0x7FFFFFFF - step - 10) return -1;
    const int grown = capacity + step;
    return grown + (10 - grown % 10) % 10;
}

bool Is_Blank(const char* text) {
    for (; *text != '\0'; ++text) {
        if (*text != ' ' && (*text < '\t' || *text > '\r')) return false;
    }
    return true;
}

}  // namespace

AccountListClass::AccountListClass()
    : Accounts(nullptr),
      Account_Count(0),
      Account_Capacity(0),
      Hashes(nullptr),
      Hash_Room(0),
      Hashing(true),
      Hook(nullptr),
      Available(true),
      Changed(nullptr),
      Changed_Room(0),
      All_Changed(false),
      Held(false),
      Held_Account(nullptr),
      Staged(STAGED_NOTHING),
      Staged_Balance(0),
      Staged_Name(nullptr) {}

AccountListClass::~AccountListClass() {
    Delete_Accounts();
    Mem_Free(Accounts);
    Mem_Free(Hashes);
    Mem_Free(Changed);
}

bool AccountListClass::Reserve_Exactly(int count) {
    if (count <= Account_Capacity) return true;
    if (static_cast<size_t>(count) > static_cast<size_t>(-1) / sizeof(BankAccountClass*)) {
        return false;
    }
    BankAccountClass** grown =
        static_cast<BankAccountClass**>(Mem_Alloc(count * sizeof(BankAccountClass*)));
    if (grown == nullptr) return false;
    if (Account_Count > 0) memcpy(grown, Accounts, Account_Count * sizeof(BankAccountClass*));
    Mem_Free(Accounts);
    Accounts = grown;
    Account_Capacity = count;
    return true;
}

void AccountListClass::Reserve(int count) {
    if (count > 0) Reserve_Exactly(count + (10 - count % 10) % 10);
}

bool AccountListClass::Reserve_One() {
    if (Account_Count < Account_Capacity) return true;
    const int capacity = Grown_Capacity(Account_Capacity);
    return capacity > 0 && Reserve_Exactly(capacity);
}

BankAccountClass* AccountListClass::Append_Account(const char* name, const char* key,
                                                   const char* balance, bool index) {
    if (!Reserve_One()) return nullptr;
    BankAccountClass* account = Pool.New_Account(name, key, balance);
    if (account == nullptr) return nullptr;
    Accounts[Account_Count] = account;
    account->Position = Account_Count;
    ++Account_Count;
    if (index) Index.Insert(Accounts, Account_Count - 1);
    return account;
}

void AccountListClass::Delete_Accounts() {
    // An open transaction cannot outlive the account it holds.
    End_Transaction();
    for (int i = 0; i < Account_Count; ++i) Pool.Delete_Account(Accounts[i]);
    Account_Count = 0;
    Pool.Release_Unused();
    Index.Clear();
    Forget_Changes();
}

BankAccountClass* AccountListClass::Find_First(const char* key) const {
    if (key == nullptr) key = "";
    if (Index.Is_On()) return Index.Find(key);
    for (int i = 0; i < Account_Count; ++i) {
        if (AccountIndexClass::Same_Key(Field_Text(Accounts[i]->Key), key)) return Accounts[i];
    }
    return nullptr;
}

BankAccountClass* AccountListClass::Find_Account(const char* key) { return Find_First(key); }

BankAccountClass* AccountListClass::Add_Account_Line(const char* line) {
    if (line == nullptr) line = "";
    // Next_Field writes terminators, so it runs over a private copy.
    const size_t length = strlen(line);
    char* copy = static_cast<char*>(Mem_Alloc(length + 1));
    if (copy == nullptr) return nullptr;
    memcpy(copy, line, length + 1);
    char* position = copy;
    char* name = Next_Field(position);
    char* key = Next_Field(position);
    char* balance = Next_Field(position);
    BankAccountClass* account = Append_Account(name, key, balance, true);
    Mem_Free(copy);
    return account;
}

void AccountListClass::Set_Balance(BankAccountClass* account, const char* text) {
    if (account == nullptr || text == nullptr) return;
    account->Set_Balance_Text(text);
}

void AccountListClass::Purge_Empty() {
    int kept = 0;
    for (int i = 0; i < Account_Count; ++i) {
        BankAccountClass* account = Accounts[i];
        if (account != Held_Account && account->Is_Empty()) {
            Pool.Delete_Account(account);
            continue;
        }
        // The change marks move with their accounts.
        if (kept != i && kept < Changed_Room) {
            const unsigned int bit = 1u << (kept % 32);
            if (Is_Changed(i)) {
                Changed[kept / 32] |= bit;
            } else {
                Changed[kept / 32] &= ~bit;
            }
        }
        // Stored only where it moves: a pass that finds nothing to purge
        // (nearly every save's) then dirties no account's memory.
        if (kept != i) {
            account->Position = kept;
            Accounts[kept] = account;
        }
        ++kept;
    }
    if (kept == Account_Count) return;
    for (int i = kept; i < Account_Count && i < Changed_Room; ++i) {
        Changed[i / 32] &= ~(1u << (i % 32));
    }
    Account_Count = kept;
    // The index held the deleted accounts too: it is built anew.
    Index.Rebuild(Accounts, Account_Count);
}

BankAccountClass* AccountListClass::Add_Loaded_Account(const char* name, const char* key,
                                                       const char* balance) {
    BankAccountClass* account = Append_Account(name, key, balance, false);
    if (account != nullptr && Hashing) Keep_Hash(AccountIndexClass::Hash(Field_Text(account->Key)));
    return account;
}

BankAccountClass* AccountListClass::Add_Loaded_Account(const char* name, size_t name_length,
                                                       const char* key, size_t key_length,
                                                       int64_t balance) {
    if (!Reserve_One()) return nullptr;
    BankAccountClass* account =
        Pool.New_Loaded_Account(name, name_length, key, key_length, balance);
    if (account == nullptr) return nullptr;
    Accounts[Account_Count] = account;
    account->Position = Account_Count;
    ++Account_Count;
    if (Hashing) Keep_Hash(AccountIndexClass::Hash(key, key_length));
    return account;
}

void AccountListClass::Keep_Hash(unsigned int hash) {
    if (Account_Count > Hash_Room) {
        unsigned int* grown = static_cast<unsigned int*>(
            Mem_Alloc(static_cast<size_t>(Account_Capacity) * sizeof(unsigned int)));
        if (grown != nullptr && Account_Count > 1) {
            memcpy(grown, Hashes, (Account_Count - 1) * sizeof(unsigned int));
        }
        Mem_Free(Hashes);
        Hashes = grown;
        Hash_Room = grown != nullptr ? Account_Capacity : 0;
        // Without room the index hashes the keys again itself.
        Hashing = grown != nullptr;
        if (!Hashing) return;
    }
    Hashes[Account_Count - 1] = hash;
}

void AccountListClass::Index_Loaded() {
    // Indexed once at the end, with the table sized for the whole file.
    Index.Rebuild(Accounts, Account_Count, Hashing ? Hashes : nullptr);
    Mem_Free(Hashes);
    Hashes = nullptr;
    Hash_Room = 0;
    Hashing = true;
}

void AccountListClass::Swap(AccountListClass& other) {
    End_Transaction();
    other.End_Transaction();
    std::swap(Accounts, other.Accounts);
    std::swap(Account_Count, other.Account_Count);
    std::swap(Account_Capacity, other.Account_Capacity);
    Pool.Swap(other.Pool);
    // The index refers to the accounts, so each list's goes with it.
    Index.Swap(other.Index);
    std::swap(Hashes, other.Hashes);
    std::swap(Hash_Room, other.Hash_Room);
    std::swap(Hashing, other.Hashing);
    std::swap(Changed, other.Changed);
    std::swap(Changed_Room, other.Changed_Room);
    std::swap(All_Changed, other.All_Changed);
}

bool AccountListClass::Is_Changed(int index) const {
    if (index < 0 || index >= Account_Count) return false;
    if (All_Changed) return true;
    return index < Changed_Room && (Changed[index / 32] & (1u << (index % 32))) != 0;
}

void AccountListClass::Forget_Changes() {
    All_Changed = false;
    Mem_Free(Changed);
    Changed = nullptr;
    Changed_Room = 0;
}

void AccountListClass::Mark_Changed(int index) {
    if (index < 0 || All_Changed) return;
    if (index >= Changed_Room) {
        // Room for the list's whole capacity, so that marks seldom grow.
        int room = Account_Capacity > index ? Account_Capacity : index + 1;
        room += (32 - room % 32) % 32;
        const size_t words = static_cast<size_t>(room / 32);
        unsigned int* grown = static_cast<unsigned int*>(Mem_Alloc(words * sizeof(unsigned int)));
        if (grown == nullptr) {
            // Better every account counted as changed than a change missed.
            All_Changed = true;
            return;
        }
        memset(grown, 0, words * sizeof(unsigned int));
        if (Changed_Room > 0) memcpy(grown, Changed, (Changed_Room / 32) * sizeof(unsigned int));
        Mem_Free(Changed);
        Changed = grown;
        Changed_Room = room;
    }
    Changed[index / 32] |= 1u << (index % 32);
}

bool AccountListClass::Is_Available() { return Available; }

BankStoreResult AccountListClass::Begin(const char* key, bool* found, int64_t* balance) {
    if (Held || key == nullptr) return BANK_STORE_FAILED;
    BankAccountClass* account = Find_First(key);
    int64_t value = 0;
    if (account != nullptr) {
        if (!account->Get_Balance(&value)) return BANK_STORE_FAILED;
    } else {
        // The key must outlive the caller's text until an opening commit.
        Held_Key = key;
        if (Held_Key.Is_Empty()) return BANK_STORE_FAILED;
    }
    Held = true;
    Held_Account = account;
    Staged = STAGED_NOTHING;
    *found = account != nullptr;
    if (account != nullptr) *balance = value;
    return BANK_STORE_DONE;
}

bool AccountListClass::Write_Balance(int64_t balance) {
    if (!Held || Held_Account == nullptr) return false;
    Staged = STAGED_WRITE;
    Staged_Balance = balance;
    return true;
}

bool AccountListClass::Open_Account(const char* name, int64_t balance) {
    if (!Held || Held_Account != nullptr) return false;
    if (name == nullptr) name = "";
    // The account line separates fields by tabs and ends at CR LF, and a load
    // trims white space off each line: a name must hold none of the first
    // and must not be white space alone, or the line would lose a field.
    const char* kept = Is_Blank(name) ? Field_Text(Held_Key) : name;
    const size_t length = strlen(kept);
    Mem_Free(Staged_Name);
    Staged_Name = static_cast<char*>(Mem_Alloc(length + 1));
    if (Staged_Name == nullptr) return false;
    for (size_t i = 0; i <= length; ++i) {
        const char c = kept[i];
        Staged_Name[i] = (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
    }
    Staged = STAGED_OPEN;
    Staged_Balance = balance;
    return true;
}

BankStoreResult AccountListClass::Commit() {
    if (!Held) return BANK_STORE_FAILED;
    BankStoreResult result = BANK_STORE_DONE;
    if (Staged != STAGED_NOTHING) {
        const BankChangeClass change = {
            Held_Account != nullptr ? Field_Text(Held_Account->Key) : Field_Text(Held_Key),
            Staged == STAGED_OPEN ? Staged_Name : Field_Text(Held_Account->Name), Staged_Balance,
            Staged == STAGED_OPEN};
        // A new account is made before the hook hears of it, so that a
        // recorded change never lacks its account for want of memory.
        BankAccountClass* opened = nullptr;
        if (Staged == STAGED_OPEN) {
            opened = Append_Account(change.Name, change.Key, nullptr, true);
            if (opened == nullptr) result = BANK_STORE_FAILED;
        }
        if (result == BANK_STORE_DONE && Hook != nullptr) result = Hook->Record_Commit(change);
        if (result == BANK_STORE_DONE) {
            (opened != nullptr ? opened : Held_Account)->Set_Balance(Staged_Balance);
            Mark_Changed((opened != nullptr ? opened : Held_Account)->Position);
        } else if (opened != nullptr) {
            // Not recorded: the new account, last in the list, goes again.
            --Account_Count;
            Pool.Delete_Account(opened);
            Index.Rebuild(Accounts, Account_Count);
        }
    }
    End_Transaction();
    return result;
}

void AccountListClass::Abandon() { End_Transaction(); }

bool AccountListClass::Apply_Change(const char* key, const char* name, int64_t balance) {
    if (key == nullptr || *key == '\0') return false;
    BankAccountClass* account = Find_First(key);
    if (account == nullptr) {
        account = Append_Account(name != nullptr ? name : "", key, nullptr, true);
        if (account == nullptr) return false;
    }
    account->Set_Balance(balance);
    // Not in the data file either: a change since the last save.
    Mark_Changed(account->Position);
    return true;
}

void AccountListClass::End_Transaction() {
    Held = false;
    Held_Account = nullptr;
    Held_Key.Free();
    Staged = STAGED_NOTHING;
    Mem_Free(Staged_Name);
    Staged_Name = nullptr;
}
