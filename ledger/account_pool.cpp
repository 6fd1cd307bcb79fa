#include "ledger/account_pool.h"

#include <string.h>

#include <new>
#include <utility>

#include "host/memory.h"

namespace {

const int SLOTS_PER_BLOCK = 1024;
// Slots start on a cache line, so that an account whose size divides the
// line never straddles two: one miss reaches all its fields.
const size_t LINE_SIZE = 64;

}  // namespace

// A slot holds an account, or while free the link to the next free slot.
struct AccountPoolClass::SlotClass {
    union {
        alignas(BankAccountClass) unsigned char Account[sizeof(BankAccountClass)];
        SlotClass* Next_Free;
    };
};

struct AccountPoolClass::BlockClass {
    SlotClass Slots[SLOTS_PER_BLOCK];
    BlockClass* Next;
    void* Memory;  // the host block this one lies in
};

AccountPoolClass::AccountPoolClass() : Blocks(nullptr), Free_Slots(nullptr), Live(0) {}

AccountPoolClass::~AccountPoolClass() {
    while (Blocks != nullptr) {
        BlockClass* next = Blocks->Next;
        Mem_Free(Blocks->Memory);
        Blocks = next;
    }
}

bool AccountPoolClass::Add_Block() {
    void* memory = Mem_Alloc(sizeof(BlockClass) + LINE_SIZE - 1);
    if (memory == nullptr) return false;
    const size_t address = reinterpret_cast<size_t>(memory);
    BlockClass* block = reinterpret_cast<BlockClass*>((address + LINE_SIZE - 1) & ~(LINE_SIZE - 1));
    block->Memory = memory;
    block->Next = Blocks;
    Blocks = block;
    // Threaded so that slots are handed out in address order.
    for (int i = SLOTS_PER_BLOCK - 1; i >= 0; --i) {
        block->Slots[i].Next_Free = Free_Slots;
        Free_Slots = &block->Slots[i];
    }
    return true;
}

AccountPoolClass::SlotClass* AccountPoolClass::Take_Slot() {
    if (Free_Slots == nullptr && !Add_Block()) return nullptr;
    SlotClass* slot = Free_Slots;
    Free_Slots = slot->Next_Free;
    return slot;
}

BankAccountClass* AccountPoolClass::New_Loaded_Account(const char* name, size_t name_length,
                                                       const char* key, size_t key_length,
                                                       int64_t balance) {
    // Past the arena's longest (or without a block) the name goes to the heap.
    char* placed = name_length > 0 ? Names.Place(name, name_length) : nullptr;
    SlotClass* slot = Take_Slot();
    if (slot == nullptr) return nullptr;
    BankAccountClass* account =
        ::new (slot->Account) BankAccountClass(placed, name, name_length, key, key_length, balance);
    ++Live;
    if ((name_length > 0 && account->Name.Is_Empty()) ||
        (key_length > 0 && account->Key.Is_Empty())) {
        Delete_Account(account);
        return nullptr;
    }
    return account;
}

BankAccountClass* AccountPoolClass::New_Account(const char* name, const char* key,
                                                const char* balance) {
    SlotClass* slot = Take_Slot();
    if (slot == nullptr) return nullptr;
    BankAccountClass* account = ::new (slot->Account) BankAccountClass(name, key);
    ++Live;
    // A text that could not be copied leaves its field empty.
    if ((name != nullptr && *name != '\0' && account->Name.Is_Empty()) ||
        (key != nullptr && *key != '\0' && account->Key.Is_Empty()) ||
        !account->Set_Balance_Text(balance)) {
        Delete_Account(account);
        return nullptr;
    }
    return account;
}

void AccountPoolClass::Delete_Account(BankAccountClass* account) {
    if (account == nullptr) return;
    account->~BankAccountClass();
    SlotClass* slot = reinterpret_cast<SlotClass*>(account);
    slot->Next_Free = Free_Slots;
    Free_Slots = slot;
    --Live;
}

void AccountPoolClass::Release_Unused() {
    if (Live != 0) return;
    while (Blocks != nullptr) {
        BlockClass* next = Blocks->Next;
        Mem_Free(Blocks->Memory);
        Blocks = next;
    }
    Free_Slots = nullptr;
    Names.Release();
}

void AccountPoolClass::Swap(AccountPoolClass& other) {
    std::swap(Blocks, other.Blocks);
    std::swap(Free_Slots, other.Free_Slots);
    std::swap(Live, other.Live);
    Names.Swap(other.Names);
}
