#include "ledger/account_line.h"

#include <stdint.h>

#include "ledger/balance_text.h"
#include "ledger/field_splitter.h"

namespace {

// White space as strtrim and strtof take it: space, \t \n \v \f \r.
bool Is_Space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool Balance_Text_Loads(const char* text) {
    if (text == nullptr) return false;
    int64_t value = 0;
    // Whole numbers as the ledger writes them, nearly every line of a file,
    // take Read_Balance's fast path.
    if (Is_Plain_Balance(text)) return Read_Balance(text, &value);
    const char* end = Balance_Number_End(text);
    // Nothing read leaves end at text (white space before it included).
    if (end == text) return false;
    while (Is_Space(*end)) ++end;
    if (*end != '\0') return false;
    return Read_Balance(text, &value);
}

AccountLineKind Split_Account_Line(char* line, char** name, char** key, char** balance) {
    *name = nullptr;
    *key = nullptr;
    *balance = nullptr;
    if (line == nullptr || *line == '\0') return ACCOUNT_LINE_BLANK;
    char* position = line;
    *name = Next_Field(position);
    *key = Next_Field(position);
    *balance = Next_Field(position);
    if (*name == nullptr || *key == nullptr) return ACCOUNT_LINE_REJECTED;
    if (*balance != nullptr && !Balance_Text_Loads(*balance)) return ACCOUNT_LINE_REJECTED;
    return ACCOUNT_LINE_ACCOUNT;
}
