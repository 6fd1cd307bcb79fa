#include "ledger/bank_account.h"

#include "ledger/balance_text.h"

namespace {

// Marks the balance of an account without a balance text (with Text empty)
// or whose text is not a balance (with Text set): no balance is this low.
const int64_t NO_TEXT = INT64_MIN;

}  // namespace

BankAccountClass::BankAccountClass(const char* name, const char* key)
    : Name(name), Key(key), Balance(NO_TEXT) {}

bool BankAccountClass::Get_Balance(int64_t* value) const {
    if (Balance == NO_TEXT) {
        if (!Text.Is_Empty()) return false;
        *value = 0;  // no balance text reads as 0
        return true;
    }
    *value = Balance;
    return true;
}

void BankAccountClass::Set_Balance(int64_t value) {
    Text.Free();
    // The marker is outside every balance; the rules never store it.
    Balance = value == NO_TEXT ? -MOST_CREDITS : value;
}

bool BankAccountClass::Set_Balance_Text(const char* text) {
    if (text == nullptr) return true;
    int64_t value = 0;
    bool written = false;
    const bool is_balance = Read_Balance(text, &value, &written);
    if (is_balance && written) {
        Set_Balance(value);
        return true;
    }
    if (*text == '\0') {
        Text.Free();
        Balance = NO_TEXT;
        return true;
    }
    StringClass copy(text);
    if (copy.Is_Empty()) return false;
    Text.Free();
    Text = copy;
    if (Text.Is_Empty()) return false;
    Balance = is_balance ? value : NO_TEXT;
    return true;
}

const char* BankAccountClass::Get_Balance_Text(char* text, int* length) const {
    if (!Text.Is_Empty()) {
        if (length != nullptr) *length = Text.Get_Length();
        return Field_Text(Text);
    }
    if (Balance == NO_TEXT) {
        if (length != nullptr) *length = 0;
        return "";
    }
    const int written = Format_Credits(Balance, text);
    if (length != nullptr) *length = written;
    return text;
}

bool BankAccountClass::Is_Empty() const {
    // A decimal text is empty exactly when it is "0"; no text reads as 0.
    if (Text.Is_Empty()) return Balance == 0 || Balance == NO_TEXT;
    return Balance_Is_Zero(Field_Text(Text));
}
