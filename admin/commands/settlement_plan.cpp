#include "admin/commands/settlement_plan.h"

#include <algorithm>

#include "admin/output/account_cells.h"
#include "postgresql/transaction_id.h"

namespace admin {

bool Settle_Id(const std::string& typed, std::string* id) {
    *id = Lower_Ascii(typed.data(), typed.size());
    return id->size() == 2 * TRANSACTION_ID_SIZE &&
           std::all_of(id->begin(), id->end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

int64_t Owed(int64_t amount, bool recorded) {
    return amount > 0 && !recorded ? amount : amount < 0 && recorded ? -amount : 0;
}

bool Credited(int64_t held, int64_t owed, int64_t* after) {
    if (held > INT64_MAX - owed) return false;
    *after = held + owed;
    return true;
}

}  // namespace admin
