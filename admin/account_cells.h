// How one account shows in bank-admin's tables.
#pragma once

#include <stdint.h>

#include <string>

#include "ledger/bank_account.h"

namespace admin {

// The account's name and key, escaped.
std::string Name_Cell(const BankAccountClass& account);
std::string Key_Cell(const BankAccountClass& account);
// Its balance in whole credits; or, when its text is not a balance, that
// text escaped (*is_balance false).
std::string Balance_Cell(const BankAccountClass& account, bool* is_balance = nullptr);

// ASCII lower case of text, as keys are compared.
std::string Lower_Ascii(const char* text, size_t length);

}  // namespace admin
