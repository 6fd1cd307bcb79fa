// The UTF-8 byte order mark that editors on Windows may put ahead of a data
// file's text: the load skips it at the start of the file.
#pragma once

#include <string.h>

#include "host/string_class.h"
#include "ledger/account_name.h"

const char UTF8_MARK[] = "\xEF\xBB\xBF";
const int UTF8_MARK_LENGTH = 3;

inline bool Starts_With_Utf8_Mark(const StringClass& text) {
    return text.Get_Length() >= UTF8_MARK_LENGTH &&
           memcmp(text.Peek_Buffer(), UTF8_MARK, UTF8_MARK_LENGTH) == 0;
}

inline bool Starts_With_Utf8_Mark(const AccountNameClass& text) {
    return strncmp(text.Peek_Buffer(), UTF8_MARK, UTF8_MARK_LENGTH) == 0;
}
