/*
 * Turns a refused statement's SQLSTATE and message into one console line, holding back a cause
 * that repeats the one before. Compose compares the cause with Last, then has Append_One_Line
 * flatten the message and Refusal_Kind put the code into words. Is_Contention_State stands apart:
 * Compose does not consult it, so a caller that wants contention kept quiet has to ask first.
 */
#include "postgresql/refusal_text.h"

#include <string.h>

void Append_One_Line(StringClass* line, const char* text) {
    if (text == nullptr) return;
    // The end first: what trails the last visible character is dropped.
    int length = static_cast<int>(strlen(text));
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == ' ' || text[length - 1] == '\t'))
        --length;
    int start = 0;
    // Text is copied in runs, start marking the first character not yet appended: "a\r\n\tb"
    // becomes "a; b".
    for (int at = 0; at < length; ++at) {
        const char c = text[at];
        if (c != '\n' && c != '\r' && c != '\t') continue;
        line->Append(text + start, at - start);
        if (c == '\t') {
            line->Append(" ", 1);
        } else {
            if (c == '\r' && at + 1 < length && text[at + 1] == '\n') ++at;
            line->Append("; ", 2);
            // libpq indents a line that goes on with a tab.
            while (at + 1 < length && (text[at + 1] == '\t' || text[at + 1] == ' ')) ++at;
        }
        start = at + 1;
    }
    line->Append(text + start, length - start);
}

bool Is_Contention_State(const char* sqlstate) {
    return strcmp(sqlstate, "23505") == 0      // unique_violation: a first deposit raced
           || strcmp(sqlstate, "40001") == 0   // serialization_failure
           || strcmp(sqlstate, "40P01") == 0   // deadlock_detected
           || strcmp(sqlstate, "55P03") == 0;  // lock_not_available: a busy account
}

const char* Refusal_Kind(const char* sqlstate) {
    if (strcmp(sqlstate, "25006") == 0)
        return "read-only: a standby, or default_transaction_read_only is on";
    if (strcmp(sqlstate, "42501") == 0) return "a missing privilege";
    // Tested before the "53" prefix below, which would match this code too.
    if (strcmp(sqlstate, "53100") == 0) return "the database server's disk is full";
    if (strncmp(sqlstate, "53", 2) == 0) return "the database server is out of resources";
    if (strcmp(sqlstate, "57014") == 0) return "a statement timeout or a cancel";
    if (strncmp(sqlstate, "23", 2) == 0) return "a constraint";
    if (strcmp(sqlstate, "P0001") == 0) return "raised by a trigger or a function";
    return "an error";
}

// sqlstate must not be null, though message may be; on false, line is left untouched.
bool RefusalNoticeClass::Compose(const char* sqlstate, const char* message, StringClass* line) {
    if (message == nullptr) message = "";
    StringClass cause(sqlstate);
    // Read-only refusals compare by code alone, so a different message under 25006 is still the
    // same cause.
    if (strcmp(sqlstate, "25006") != 0) {
        cause.Append(" ", 1);
        cause.Append(message, static_cast<int>(strlen(message)));
    }
    if (!Last.Is_Empty() && strcmp(Last, cause) == 0) return false;
    // Only the latest cause is remembered: A, A, B, A gives three lines.
    Last = cause;
    StringClass text;
    Append_One_Line(&text, message);
    // No stop after the one libpq's text may end in.
    const bool stopped = text.Get_Length() > 0 && text.Peek_Buffer()[text.Get_Length() - 1] == '.';
    line->Format("Mirt Bank: the database refused a command (%s, SQLSTATE %s); nothing moved. "
                 "It said: %s%s\n",
                 Refusal_Kind(sqlstate), sqlstate[0] != '\0' ? sqlstate : "none",
                 static_cast<const char*>(text), stopped ? "" : ".");
    return true;
}
