/*
 * Turns an account's fields into table cells, escaping text that comes from outside, and folds
 * keys to lower case.
 */
#include "admin/output/account_cells.h"

#include "admin/output/display_text.h"

namespace admin {

std::string Text_Cell(std::string_view text) { return Escaped(text.data(), text.size()); }

std::string Balance_Cell(const AccountRow& account) {
    return account.is_balance ? Credits_Text(account.balance) : Text_Cell(account.text);
}

std::string Lower_Ascii(const char* text, size_t length) {
    std::string lower(text, length);
    for (char& c : lower) {
        // Only A to Z change, whatever the locale; other bytes stay.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace admin
