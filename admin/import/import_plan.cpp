/*
 * Works out the order, balances and ids an import writes, in memory only. Key_Order's result goes
 * into Plan_Balances, which fills the plan; Assign_Ids then reads the plan's opens and
 * in_file_order, so it must come after. Parse_Id_Line and Order_Audit_Ids work on their arguments
 * alone.
 */
#include "admin/import/import_plan.h"

#include <string.h>

#include <algorithm>

#include "admin/output/wide_sum.h"

namespace admin {

std::vector<size_t> Key_Order(const std::vector<ImportAccount>& accounts) {
    // The first 8 bytes, big-endian, decide most comparisons without touching
    // the keys.
    struct Entry {
        uint64_t prefix;
        size_t index;
    };
    std::vector<Entry> entries(accounts.size());
    for (size_t i = 0; i < accounts.size(); ++i) {
        const std::string& key = accounts[i].key;
        uint64_t prefix = 0;
        for (size_t b = 0; b < 8; ++b) {
            // Short keys are padded with zeros, so "a" and "a" followed by a zero byte share a
            // prefix; the full comparison below then puts the shorter first.
            prefix = (prefix << 8) | (b < key.size() ? static_cast<unsigned char>(key[b]) : 0u);
        }
        entries[i] = {prefix, i};
    }
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return accounts[a.index].key < accounts[b.index].key;
    });
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) order[i] = entries[i].index;
    return order;
}

bool Plan_Balances(const std::vector<ImportAccount>& accounts, std::vector<size_t> by_key,
                   HeldAccounts* held, ImportPlan* plan, size_t* overflow) {
    plan->by_key = std::move(by_key);
    plan->after.assign(accounts.size(), 0);
    plan->opens.assign(accounts.size(), false);
    plan->id_of.assign(accounts.size(), 0);
    plan->opened = 0;
    for (size_t i = 0; i < accounts.size(); ++i) {
        plan->after[i] = accounts[i].balance;
        auto found = held->find(accounts[i].key);
        if (found == held->end()) {
            plan->opens[i] = true;
            ++plan->opened;
            continue;
        }
        // Set before the sum is checked, so on overflow held is already partly changed.
        found->second.added = accounts[i].balance;
        if (!Add_Balances(found->second.balance, accounts[i].balance, &plan->after[i])) {
            *overflow = i;
            return false;
        }
    }
    plan->in_file_order = true;
    // Keys "b", "a" in the file give by_key 1, 0, which fails at n = 0; an empty file counts as in
    // order.
    for (size_t n = 0; n < plan->by_key.size() && plan->in_file_order; ++n) {
        plan->in_file_order = plan->by_key[n] == n;
    }
    return true;
}

void Assign_Ids(const std::vector<int64_t>& ids, ImportPlan* plan) {
    if (plan->in_file_order) return;
    size_t next_id = 0;
    // With opens true, false, true and ids 7, 9, id_of becomes 7, 0, 9.
    for (size_t i = 0; i < plan->opens.size() && next_id < ids.size(); ++i) {
        if (plan->opens[i]) plan->id_of[i] = ids[next_id++];
    }
}

bool Parse_Id_Line(const char* row, size_t size, int64_t* id) {
    // Digits, a sign where the sequence counts below 0, the line feed.
    const bool negative = size > 0 && row[0] == '-';
    int64_t value = 0;
    size_t i = negative ? 1 : 0;
    const size_t first = i;
    // The bound on value is tested before multiplying, so the result cannot overflow; a digit left
    // unread then fails the line feed test below.
    for (; i < size && row[i] >= '0' && row[i] <= '9' && value < INT64_MAX / 10; ++i) {
        value = value * 10 + (row[i] - '0');
    }
    // For "-12\n", first is 1 and i stops at 3, the last of 4 bytes. A lone minus, or anything
    // after the line feed, is refused.
    if (i == first || i + 1 != size || row[i] != '\n') return false;
    *id = negative ? -value : value;
    return true;
}

void Order_Audit_Ids(const std::string& intent_id, std::vector<AuditId>* ids) {
    if (ids->empty()) return;
    // Replaced before sorting, so the intent's id lands in its sorted place. The copy is bounded
    // by both sizes.
    memcpy((*ids)[0].data(), intent_id.data(), std::min(intent_id.size(), (*ids)[0].size()));
    std::sort(ids->begin(), ids->end(), [](const AuditId& a, const AuditId& b) {
        return memcmp(a.data(), b.data(), a.size()) < 0;
    });
}

}  // namespace admin
