#include "ledger/bank_account.h"

#include "ledger/balance_text.h"

namespace {

// Marks an account whose balance is not simply a number: one without a
// balance text (Text empty) or with a text kept as read (Text set), whose
// value is then read from the text. No balance is this low, and the usual
// account never needs to look at Text.
const int64_t IN_TEXT = INT64_MIN;

}  // namespace

BankAccountClass::BankAccountClass(const char* name, const char* key)
    : Name(name), Balance(IN_TEXT), Position(-1), Key(key) {}

BankAccountClass::BankAccountClass(char* placed_name, const char* name, size_t name_length,
                                   const char* key, size_t key_length, int64_t balance)
    : Name(placed_name, name, name_length),
      Balance(balance),
      Position(-1),
      Key(key, key_length) {}

bool BankAccountClass::Get_Balance(int64_t* value) const {
    if (Balance != IN_TEXT) {
        *value = Balance;
        return true;
    }
    // No balance text reads as 0; a kept text by the balance rule.
    return Read_Balance(Field_Text(Text), value);
}

void BankAccountClass::Set_Balance(int64_t value) {
    Text.Free();
    // The marker is outside every balance; the rules never store it.
    Balance = value == IN_TEXT ? -MOST_CREDITS : value;
}

bool BankAccountClass::Set_Balance_Text(const char* text) {
    if (text == nullptr) return true;
    int64_t value = 0;
    bool written = false;
    if (Read_Balance(text, &value, &written) && written) {
        Set_Balance(value);
        return true;
    }
    if (*text == '\0') {
        Text.Free();
        Balance = IN_TEXT;
        return true;
    }
    StringClass copy(text);
    if (copy.Is_Empty()) return false;
    Text = copy;
    if (Text.Is_Empty()) return false;
    Balance = IN_TEXT;
    return true;
}

const char* BankAccountClass::Get_Balance_Text(char* text, int* length) const {
    if (Balance == IN_TEXT) {
        if (length != nullptr) *length = Text.Get_Length();
        return Field_Text(Text);
    }
    const int written = Format_Credits(Balance, text);
    if (length != nullptr) *length = written;
    return text;
}

bool BankAccountClass::Is_Empty() const {
    // A decimal text is empty exactly when it is "0".
    if (Balance != IN_TEXT) return Balance == 0;
    return Balance_Is_Zero(Field_Text(Text));
}
