/*
 * Turns a setting's text into a sync mode by trimming blanks at both ends, trying the two words,
 * then reading what is left as digits.
 */
#include "journal/journal_sync.h"

#include <stddef.h>

namespace {

bool Is_Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether the count bytes at text are word, ignoring ASCII case.
bool Is_Word(const char* text, size_t count, const char* word) {
    size_t i = 0;
    for (; i < count && word[i] != '\0'; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    // Both must end together: "alway" and "nevers" are refused alike.
    return i == count && word[i] == '\0';
}

const long MAX_INTERVAL_MS = 86400000L;

}  // namespace

bool JournalSyncClass::Parse(const char* text, JournalSyncClass* sync) {
    if (text == nullptr || sync == nullptr) return false;
    while (Is_Blank(*text)) ++text;
    size_t count = 0;
    while (text[count] != '\0') ++count;
    while (count > 0 && Is_Blank(text[count - 1])) --count;
    // Text that is empty or all blanks is refused, not read as zero.
    if (count == 0) return false;
    if (Is_Word(text, count, "never")) {
        *sync = JournalSyncClass(JOURNAL_SYNC_NEVER, 0);
        return true;
    }
    if (Is_Word(text, count, "always")) {
        *sync = JournalSyncClass(JOURNAL_SYNC_ALWAYS, 0);
        return true;
    }
    // Digits only: no sign, no fraction, no exponent, bounded before overflow.
    long value = 0;
    for (size_t i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
        // Testing after each digit keeps value at 86400000 or less before the next one, so the
        // largest product, 864000009, fits a 32-bit long.
        if (value > MAX_INTERVAL_MS) return false;
    }
    // Zero passes the digit loop, also as "000", and is refused here.
    if (value < 1) return false;
    *sync = JournalSyncClass(JOURNAL_SYNC_GROUPED, static_cast<int>(value));
    return true;
}
