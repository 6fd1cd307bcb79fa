#include "ledger/account_index.h"

#include <string.h>

#include <utility>

#include "host/memory.h"
#include "ledger/ascii_text.h"

namespace {

const unsigned int MINIMUM_SLOTS = 16;
const unsigned int REBUILD_AHEAD = 16;

// Accounts start on 64-byte boundaries, so an address leaves its low six
// bits to a tag taken from the top of the key's hash (the slot comes from
// its bottom).
const uintptr_t TAG_MASK = 63;
static_assert(alignof(BankAccountClass) > TAG_MASK, "the tag bits must be free in an address");

inline uintptr_t Tag_Of(unsigned int hash) { return hash >> 26; }

inline BankAccountClass* Account_In(uintptr_t held) {
    return reinterpret_cast<BankAccountClass*>(held & ~TAG_MASK);
}

// A hint that the memory at address is wanted soon; no effect on results.
inline void Prefetch(const void* address) {
#if defined(__GNUC__)
    __builtin_prefetch(address, 1);
#else
    (void)address;
#endif
}

// Slots needed for count keys at a load of at most one half: short probe
// runs, and two addresses or less per account. 0 when count is too large.
unsigned int Slots_For(unsigned int count) {
    unsigned int slots = MINIMUM_SLOTS;
    while (slots / 2 < count) {
        if (slots > 0x40000000u) return 0;
        slots *= 2;
    }
    return slots;
}

}  // namespace

AccountIndexClass::AccountIndexClass()
    : Slots(nullptr), Slot_Count(0), Used(0), Retry_At(0), On(true) {}

AccountIndexClass::~AccountIndexClass() { Mem_Free(Slots); }

bool AccountIndexClass::Same_Key(const char* a, const char* b) {
    return Same_Text_Ignoring_Case(a, b);
}

namespace {

// The word with its ASCII capitals lowered, all eight bytes at once: a byte
// is 'A'..'Z' when it is ASCII, at least 'A' and not above 'Z'.
inline unsigned long long Lower_Word(unsigned long long word) {
    const unsigned long long ONES = 0x0101010101010101ull;
    const unsigned long long HIGH = 0x8080808080808080ull;
    const unsigned long long low7 = word & ~HIGH;
    const unsigned long long at_least_a = low7 + (0x80 - 'A') * ONES;
    const unsigned long long above_z = low7 + (0x7F - 'Z') * ONES;
    return word | ((~word & (at_least_a ^ above_z) & HIGH) >> 2);
}

inline unsigned long long Mix(unsigned long long hash, unsigned long long word) {
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
    return hash ^ (hash >> 32);
}

}  // namespace

unsigned int AccountIndexClass::Hash(const char* key) { return Hash(key, strlen(key)); }

unsigned int AccountIndexClass::Hash(const char* key, size_t length) {
    // Eight bytes a round: a serial hash of 32 characters takes five.
    size_t left = length;
    unsigned long long hash = 0x9E3779B97F4A7C15ull ^ left;
    for (; left >= 8; left -= 8, key += 8) {
        unsigned long long word;
        memcpy(&word, key, 8);
        hash = Mix(hash, Lower_Word(word));
    }
    unsigned long long tail = 0;
    for (size_t i = 0; i < left; ++i) {
        tail |= static_cast<unsigned long long>(static_cast<unsigned char>(key[i])) << (8 * i);
    }
    hash = Mix(hash, Lower_Word(tail)) * 0xC4CEB9FE1A85EC53ull;
    hash ^= hash >> 29;
    return static_cast<unsigned int>(hash ^ (hash >> 32));
}

bool AccountIndexClass::Make_Table(unsigned int slot_count) {
    Mem_Free(Slots);
    Slots = nullptr;
    Slot_Count = 0;
    Used = 0;
    // The table's size in bytes must fit size_t (32 bits on Windows).
    if (slot_count == 0 || static_cast<size_t>(-1) / slot_count < sizeof(uintptr_t)) return false;
    Slots = static_cast<uintptr_t*>(Mem_Alloc(slot_count * sizeof(uintptr_t)));
    if (Slots == nullptr) return false;
    memset(Slots, 0, slot_count * sizeof(uintptr_t));
    Slot_Count = slot_count;
    return true;
}

void AccountIndexClass::Place(BankAccountClass* account, unsigned int hash) {
    const unsigned int mask = Slot_Count - 1;
    const uintptr_t tag = Tag_Of(hash);
    for (unsigned int slot = hash & mask;; slot = (slot + 1) & mask) {
        const uintptr_t held = Slots[slot];
        if (held == 0) {
            Slots[slot] = reinterpret_cast<uintptr_t>(account) | tag;
            ++Used;
            return;
        }
        if ((held & TAG_MASK) == tag &&
            Same_Key(Field_Text(Account_In(held)->Key), Field_Text(account->Key))) {
            return;
        }
    }
}

bool AccountIndexClass::Rebuild(BankAccountClass* const* accounts, int count,
                                const unsigned int* hashes) {
    const unsigned int total = count > 0 ? static_cast<unsigned int>(count) : 0;
    if (!Make_Table(Slots_For(total))) {
        On = false;
        Retry_At = total * 2 + MINIMUM_SLOTS;
        return false;
    }
    On = true;
    // Hashes run a few accounts ahead of the placing, and the slot each will
    // need is fetched meanwhile: a large table is placed at the pace of the
    // memory's throughput rather than one full miss per account.
    unsigned int ahead[REBUILD_AHEAD];
    const unsigned int mask = Slot_Count - 1;
    for (unsigned int position = 0; position < total && position < REBUILD_AHEAD; ++position) {
        ahead[position] = Hash_Of(accounts, hashes, position);
        Prefetch(&Slots[ahead[position] & mask]);
    }
    for (unsigned int position = 0; position < total; ++position) {
        const unsigned int hash = ahead[position % REBUILD_AHEAD];
        const unsigned int next = position + REBUILD_AHEAD;
        if (next < total) {
            const unsigned int next_hash = Hash_Of(accounts, hashes, next);
            ahead[next % REBUILD_AHEAD] = next_hash;
            Prefetch(&Slots[next_hash & mask]);
        }
        Place(accounts[position], hash);
    }
    return true;
}

unsigned int AccountIndexClass::Hash_Of(BankAccountClass* const* accounts,
                                        const unsigned int* hashes, unsigned int position) {
    return hashes != nullptr ? hashes[position] : Hash(Field_Text(accounts[position]->Key));
}

bool AccountIndexClass::Insert(BankAccountClass* const* accounts, int position) {
    if (position < 0) return false;
    const unsigned int at = static_cast<unsigned int>(position);
    if (!On) {
        // Retried only as the list doubles, so a host short of memory does
        // not pay for a failed rebuild on every account.
        if (at + 1 < Retry_At) return false;
        return Rebuild(accounts, position + 1);
    }
    if ((Used + 1) * 2 > Slot_Count) return Rebuild(accounts, position + 1);
    Place(accounts[at], Hash(Field_Text(accounts[at]->Key)));
    return true;
}

BankAccountClass* AccountIndexClass::Find(const char* key) const {
    if (Slot_Count == 0) return nullptr;
    const unsigned int hash = Hash(key);
    const unsigned int mask = Slot_Count - 1;
    const uintptr_t tag = Tag_Of(hash);
    for (unsigned int slot = hash & mask;; slot = (slot + 1) & mask) {
        const uintptr_t held = Slots[slot];
        if (held == 0) return nullptr;
        if ((held & TAG_MASK) != tag) continue;
        BankAccountClass* account = Account_In(held);
        if (Same_Key(Field_Text(account->Key), key)) return account;
    }
}

void AccountIndexClass::Prefetch_Slot_Of(const char* key) const {
    if (Slot_Count != 0) Prefetch(&Slots[Hash(key) & (Slot_Count - 1)]);
}

void AccountIndexClass::Clear() {
    Mem_Free(Slots);
    Slots = nullptr;
    Slot_Count = 0;
    Used = 0;
    Retry_At = 0;
    On = true;
}

void AccountIndexClass::Swap(AccountIndexClass& other) {
    std::swap(Slots, other.Slots);
    std::swap(Slot_Count, other.Slot_Count);
    std::swap(Used, other.Used);
    std::swap(Retry_At, other.Retry_At);
    std::swap(On, other.On);
}
