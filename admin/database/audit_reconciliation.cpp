/*
 * Adds up each key's audit rows and compares the sum with the balance of its account. A row is
 * hashed, put in its stream's own Pending batch for the shard the hash picks, and moved into that
 * shard's table under the shard's lock once the batch is full or the stream ends. Streams share
 * only the shards, so filling a batch takes no lock. The findings and the counts read the shards
 * without locking, so every stream must have ended first.
 */
#include "admin/database/audit_reconciliation.h"

#include <string.h>

#include <algorithm>
#include <random>

namespace admin {

namespace {

constexpr int SHARD_BITS = 4;
constexpr int SHARDS = 1 << SHARD_BITS;
// Rows a stream gathers for one shard before it takes that shard's lock.
constexpr size_t BATCH = 512;
constexpr size_t ARENA_CHUNK = size_t(1) << 20;

// FNV-1a over the key, from a seed drawn for the run, then mixed so that
// the top bits (the shard) and the low bits (the slot) both vary: keys a
// player can choose cannot be lined up on one slot of every run.
uint64_t Key_Hash(uint64_t seed, const char* key, size_t size) {
    uint64_t hash = seed;
    for (size_t i = 0; i < size; ++i) {
        hash ^= static_cast<unsigned char>(key[i]);
        hash *= 0x100000001b3ULL;
    }
    // The low bits of a product depend only on the low bits of its factors, so the shifts fold the
    // high half down before and after multiplying. Without them the slot would hardly feel the
    // upper bits.
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdULL;
    hash ^= hash >> 33;
    return hash;
}

}  // namespace

// An open-addressed table with linear probing, together with the storage of its keys. The number
// of slots has to stay a power of two, since a mask takes the place of the remainder.
struct AuditReconciliation::Shard {
    struct Slot {
        uint64_t hash;
        const char* key;
        uint32_t size;
        uint32_t accounts;
        int64_t balance;
        WideSum total;
        bool used;
    };

    std::mutex lock;
    std::vector<Slot> slots = std::vector<Slot>(1024, Slot{});
    size_t used = 0;
    std::vector<std::unique_ptr<char[]>> chunks;
    size_t chunk_left = 0;
    char* chunk_next = nullptr;
    long long accounts = 0;
    long long audit_rows = 0;

    // Copies the key into the arena. A chunk is not resized or moved, so key pointers stay good
    // when Grow copies the slots; the end of a chunk too short for the next key is given up. An
    // empty key may get a null pointer, which is why Find keeps it from memcmp.
    const char* Keep(const char* key, size_t size) {
        if (size > chunk_left) {
            const size_t length = std::max(ARENA_CHUNK, size);
            chunks.emplace_back(new char[length]);
            chunk_next = chunks.back().get();
            chunk_left = length;
        }
        char* kept = chunk_next;
        if (size > 0) memcpy(kept, key, size);
        chunk_next += size;
        chunk_left -= size;
        return kept;
    }

    void Grow() {
        std::vector<Slot> old(slots.size() * 2, Slot{});
        old.swap(slots);
        const size_t mask = slots.size() - 1;
        for (const Slot& slot : old) {
            if (!slot.used) continue;
            // The stored hash places the slot again without reading its key, and the keys are
            // already distinct, so the probe only looks for a free place.
            size_t at = slot.hash & mask;
            while (slots[at].used) at = (at + 1) & mask;
            slots[at] = slot;
        }
    }

    Slot& Find(uint64_t hash, const char* key, size_t size) {
        // At most seven tenths of the slots are filled, so a probe always meets a free one and
        // ends. With 1024 slots the 717th key doubles the table first, as 7170 is above 7168.
        // Growing moves the slots, so a reference returned earlier must not be used after another
        // Find.
        if ((used + 1) * 10 > slots.size() * 7) Grow();
        const size_t mask = slots.size() - 1;
        size_t at = hash & mask;
        for (;; at = (at + 1) & mask) {
            Slot& slot = slots[at];
            if (!slot.used) break;
            if (slot.hash == hash && slot.size == size &&
                (size == 0 || memcmp(slot.key, key, size) == 0)) {
                return slot;
            }
        }
        Slot& slot = slots[at];
        slot.used = true;
        slot.hash = hash;
        slot.key = Keep(key, size);
        slot.size = static_cast<uint32_t>(size);
        ++used;
        return slot;
    }
};

struct AuditReconciliation::Pending {
    struct Item {
        uint64_t hash;
        int64_t value;
        // Where the key starts in the shard's bytes: an offset, because the string may move its
        // storage as it grows.
        size_t offset;
        size_t size;
        bool account;
    };
    std::vector<Item> items[SHARDS];
    std::string bytes[SHARDS];
};

AuditReconciliation::AuditReconciliation(int streams) {
    std::random_device random;
    seed_ = (static_cast<uint64_t>(random()) << 32) ^ random() ^ 0xcbf29ce484222325ULL;
    for (int i = 0; i < SHARDS; ++i) shards_.emplace_back(new Shard);
    for (int i = 0; i < streams; ++i) pending_.emplace_back(new Pending);
}

AuditReconciliation::~AuditReconciliation() = default;

void AuditReconciliation::Add_Account(int stream, const char* key, size_t size, int64_t balance) {
    Add(stream, key, size, balance, true);
}

void AuditReconciliation::Add_Audit_Row(int stream, const char* key, size_t size, int64_t amount) {
    Add(stream, key, size, amount, false);
}

void AuditReconciliation::Add(int stream, const char* key, size_t size, int64_t value,
                              bool account) {
    const uint64_t hash = Key_Hash(seed_, key, size);
    // The top four bits pick the shard and the table's mask takes the low ones, so keys of one
    // shard still spread over its slots. A hash starting with 0xa3 goes to shard 10.
    const int shard = static_cast<int>(hash >> (64 - SHARD_BITS));
    Pending& pending = *pending_[static_cast<size_t>(stream)];
    pending.items[shard].push_back({hash, value, pending.bytes[shard].size(), size, account});
    pending.bytes[shard].append(key, size);
    if (pending.items[shard].size() >= BATCH) Hand_Over(stream, shard);
}

void AuditReconciliation::Hand_Over(int stream, int shard_number) {
    Pending& pending = *pending_[static_cast<size_t>(stream)];
    std::vector<Pending::Item>& items = pending.items[shard_number];
    const std::string& bytes = pending.bytes[shard_number];
    Shard& shard = *shards_[static_cast<size_t>(shard_number)];
    {
        std::lock_guard<std::mutex> hold(shard.lock);
        for (const Pending::Item& item : items) {
            Shard::Slot& slot = shard.Find(item.hash, bytes.data() + item.offset, item.size);
            if (item.account) {
                // The first account handed over sets the balance; further ones only raise the
                // count.
                if (slot.accounts++ == 0) slot.balance = item.value;
                ++shard.accounts;
            } else {
                slot.total.Add(item.value);
                ++shard.audit_rows;
            }
        }
    }
    // Both are emptied together, since the offsets of the next items count from the start of the
    // bytes.
    items.clear();
    pending.bytes[shard_number].clear();
}

void AuditReconciliation::End_Stream(int stream) {
    // Batches that never reached BATCH rows are still waiting here and would otherwise be missing
    // from the sums.
    for (int shard = 0; shard < SHARDS; ++shard) Hand_Over(stream, shard);
}

std::vector<AuditReconciliation::Finding> AuditReconciliation::Findings() const {
    std::vector<Finding> findings;
    for (const std::unique_ptr<Shard>& shard : shards_) {
        for (const Shard::Slot& slot : shard->slots) {
            if (!slot.used) continue;
            // A key without an account passes when its rows cancel out, such as 5 and -5. With two
            // or more accounts there is no single balance to compare, so differs stays false and
            // the count alone makes the key a finding.
            const bool differs = slot.accounts == 0
                                     ? !slot.total.Equals(0)
                                     : slot.accounts == 1 && !slot.total.Equals(slot.balance);
            const bool negative = slot.accounts > 0 && slot.balance < 0;
            if (!differs && !negative && slot.accounts <= 1) continue;
            findings.push_back({std::string(slot.key, slot.size), static_cast<int>(slot.accounts),
                                slot.balance, slot.total.Text(), differs});
        }
    }
    // Shard and slot depend on the run's random seed; sorting by key gives the same order on every
    // run.
    std::sort(findings.begin(), findings.end(),
              [](const Finding& a, const Finding& b) { return a.key < b.key; });
    return findings;
}

// Counts rows, not distinct keys: a key held by two accounts adds two.
long long AuditReconciliation::Accounts() const {
    long long accounts = 0;
    for (const std::unique_ptr<Shard>& shard : shards_) accounts += shard->accounts;
    return accounts;
}

long long AuditReconciliation::Audit_Rows() const {
    long long rows = 0;
    for (const std::unique_ptr<Shard>& shard : shards_) rows += shard->audit_rows;
    return rows;
}

}  // namespace admin
