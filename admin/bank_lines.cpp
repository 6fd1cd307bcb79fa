#include "admin/bank_lines.h"

#include <cstdio>
#include <new>

namespace admin {

std::string BankLines::Text_Of(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

void BankLines::Take(void* context, const char* line) {
    // Called from the ledger's code, which knows no exceptions.
    try {
        static_cast<BankLines*>(context)->lines_.emplace_back(line);
    } catch (const std::bad_alloc&) {
        std::fputs("bank-admin: out of memory: a line of the bank was dropped\n", stderr);
    }
}

}  // namespace admin
