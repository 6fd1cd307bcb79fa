// What an import writes, worked out before anything is written: the order
// the rows go in, every balance after it, which accounts it opens and with
// which ids, and the order of its audit rows' ids. Pure: import_command.cpp
// reads what the shared bank holds, hands it here and writes the outcome.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "admin/import/import_source.h"
#include "postgresql/transaction_id.h"

namespace admin {

// An account the shared bank holds for one of the file's keys, locked until
// the commit: balance before the import, added: the file's balance.
struct HeldAccount {
    std::string key;
    std::string name;
    int64_t balance = 0;
    int64_t added = 0;
};
using HeldAccounts = std::unordered_map<std::string, HeldAccount>;

using AuditId = std::array<unsigned char, TRANSACTION_ID_SIZE>;

// The accounts' positions in the order of their keys as the database orders
// bytea (bytes unsigned, a prefix first).
std::vector<size_t> Key_Order(const std::vector<ImportAccount>& accounts);

// Positions are all by the file's order of accounts.
struct ImportPlan {
    std::vector<size_t> by_key;  // as Key_Order gives it
    // The file is in the order of its keys: the accounts' sequence numbers
    // the opened rows as they come, so no ids are drawn beforehand.
    bool in_file_order = true;
    std::vector<int64_t> after;  // every balance after the import
    std::vector<bool> opens;     // no held account: opened by the import
    size_t opened = 0;
    // The id each opened account gets, where not in_file_order (0 elsewhere).
    std::vector<int64_t> id_of;
};

// Begins plan for accounts (by_key their Key_Order) over held, the accounts
// the shared bank holds for their keys: every balance after, which are
// opened, and each held account's added. False, with *overflow the position
// of the first account whose balance would pass a balance's range once
// added to its held account's, and plan unfinished.
bool Plan_Balances(const std::vector<ImportAccount>& accounts, std::vector<size_t> by_key,
                   HeldAccounts* held, ImportPlan* plan, size_t* overflow);

// Gives the opened accounts their ids, where not plan->in_file_order: ids
// (plan->opened of them, ascending) in the file's order of accounts, so the
// order of opening follows the file.
void Assign_Ids(const std::vector<int64_t>& ids, ImportPlan* plan);

// One line of the ids the database drew (COPY's text: an optional minus,
// digits, a line feed) into *id; false for anything else.
bool Parse_Id_Line(const char* row, size_t size, int64_t* id);

// The audit rows' ids as the rows go in: the first replaced by intent_id (the
// id the intent names, so one row carries it), then all ascending, so that
// both of the audit table's indexes grow at their ends.
void Order_Audit_Ids(const std::string& intent_id, std::vector<AuditId>* ids);

}  // namespace admin
