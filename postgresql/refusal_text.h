// How the database's refusal of a command reads on the console: what kind of
// refusal it is, told by its SQLSTATE, and libpq's own text on one line.
#pragma once

#include "host/string_class.h"

// Appends libpq's text to line as one line, whole: each line break (LF, CR
// or CRLF) between two lines becomes "; ", a tab a blank; the line breaks
// and blanks at its end are dropped. Null appends nothing.
void Append_One_Line(StringClass* line, const char* text);

// True for the SQLSTATEs of contention (another transaction got there
// first or held the row too long): the command is tried again or answered
// failed, and it is not the database refusing the bank.
bool Is_Contention_State(const char* sqlstate);

// The kind of refusal sqlstate (5 characters, or empty) names, in words for
// the console line: "read-only (a standby, or ...)", "a missing privilege",
// and so on; a state of no known kind gives "an error".
const char* Refusal_Kind(const char* sqlstate);

// Says each distinct refusal once: a refusal of the same cause as the last
// one said makes no line; another cause does, and becomes the last.
class RefusalNoticeClass {
public:
    RefusalNoticeClass() {}

    // The console line (ending in a line feed) for a command refused with
    // sqlstate and libpq's message, or false with line untouched when it is
    // the cause said last. A read-only database is one cause whatever
    // statement met it; any other is its SQLSTATE and its text.
    bool Compose(const char* sqlstate, const char* message, StringClass* line);
    // The next refusal is said whatever it is (a new session may be another
    // server).
    void Forget() { Last.Free(); }

private:
    StringClass Last;
};
