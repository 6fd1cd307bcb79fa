/*
 * Builds the text one account shows in a table, escaping what comes from its stored fields, and
 * lowers text for key comparison.
 */
#include "admin/account_cells.h"

#include "admin/display_text.h"

namespace admin {

std::string Name_Cell(const BankAccountClass& account) {
    return Escaped(Field_Text(account.Name), account.Name.Get_Length());
}

std::string Key_Cell(const BankAccountClass& account) {
    return Escaped(Field_Text(account.Key), account.Key.Get_Length());
}

std::string Balance_Cell(const BankAccountClass& account, bool* is_balance) {
    int64_t value = 0;
    const bool ok = account.Get_Balance(&value);
    if (is_balance != nullptr) *is_balance = ok;
    if (ok) return Credits_Text(value);
    char text[CREDITS_TEXT_SIZE];
    int length = 0;
    // What is shown is the returned pointer with its length, not text, which is only the buffer
    // offered.
    const char* shown = account.Get_Balance_Text(text, &length);
    return Escaped(shown, static_cast<size_t>(length));
}

std::string Lower_Ascii(const char* text, size_t length) {
    std::string lower(text, length);
    for (char& c : lower) {
        // Bytes outside A to Z stay as they are, whatever the locale.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace admin
