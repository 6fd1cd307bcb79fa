// How one account shows in bank-admin's tables, whichever store it is from.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>

#include "admin/file_store/account_source.h"

namespace admin {

// A name, key or other field of outside text, escaped.
std::string Text_Cell(std::string_view text);
// The balance in whole credits; or, when its text is not a balance, that
// text escaped.
std::string Balance_Cell(const AccountRow& account);

// ASCII lower case of text, as keys are compared.
std::string Lower_Ascii(const char* text, size_t length);

}  // namespace admin
