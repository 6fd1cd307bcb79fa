// Every key's balance against the sum of its audit rows, from rows read in
// any order over several streams at once (each stream on a thread of its
// own), so that check reads both tables as they lie on disk, in parallel,
// instead of joining them in the database: a join through the key indexes
// visits the heap at random once accounts were opened in another order
// than their keys, and a hashed join spills at the database's work memory.
//
// Keys are spread over shards by their hash; each stream gathers a batch
// per shard and hands it over under that shard's lock, so the streams
// rarely wait for each other. Memory: each key once, plus a table slot.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "admin/output/wide_sum.h"

namespace admin {

class AuditReconciliation {
public:
    // A key whose accounts and audit rows disagree.
    struct Finding {
        std::string key;
        int accounts;       // how many accounts hold the key (1 unless its uniqueness was lost)
        int64_t balance;    // the first account's balance (accounts > 0)
        std::string total;  // the sum of its audit rows, in decimal
        bool sum_differs;   // no account and a sum other than 0, or a balance other than the sum
    };

    explicit AuditReconciliation(int streams);
    ~AuditReconciliation();
    AuditReconciliation(const AuditReconciliation&) = delete;
    AuditReconciliation& operator=(const AuditReconciliation&) = delete;

    // On stream's own thread: an account's row, or an audit row.
    void Add_Account(int stream, const char* key, size_t size, int64_t balance);
    void Add_Audit_Row(int stream, const char* key, size_t size, int64_t amount);
    // After each stream's last row, on its thread.
    void End_Stream(int stream);

    // Once every stream ended: the keys whose balance is not the sum of their
    // audit rows, held by more than one account, or negative; by key.
    std::vector<Finding> Findings() const;
    long long Accounts() const;
    long long Audit_Rows() const;

private:
    struct Shard;
    struct Pending;
    void Add(int stream, const char* key, size_t size, int64_t value, bool account);
    void Hand_Over(int stream, int shard);

    uint64_t seed_;
    std::vector<std::unique_ptr<Shard>> shards_;
    std::vector<std::unique_ptr<Pending>> pending_;  // per stream
};

}  // namespace admin
