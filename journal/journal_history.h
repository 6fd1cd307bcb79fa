// "mirt_bank.history" beside the data file: the journal's change records
// kept at each save, before the journal starts afresh, so that an account's
// moves can be looked up long after (the operator's tool reads it). Text, one
// line per record, appended and never rewritten:
//
//   TIME <TAB> SEQUENCE <TAB> KEY <TAB> NAME <TAB> BALANCE <CR><LF>
//
// TIME is the save's, UTC, as YYYY-MM-DDTHH:MM:SSZ (the move came before it,
// after the previous save's); SEQUENCE the record's number in the journal;
// KEY and NAME with every control byte shown as \xNN (Append_Escaped), so no
// field holds a tab or a line end; BALANCE the account's balance after the
// move, in whole credits.
#pragma once

#include <stddef.h>

#include "file/file_error_text.h"
#include "file/win32.h"

// Appends a line for each change record among the journal's bytes (whole,
// good frames from the start; the first frame that is not good ends them) to
// the file at path, created when missing and opened sharing reading, so the
// operator's tool may read it meanwhile; flushed to the disk when flush is
// set. now is the save's time. True when every line is written (and
// flushed), also when there is none. False with *failure naming the file,
// the step and the code; lines may then be in the file in part.
bool Append_Journal_History(const unsigned char* bytes, size_t size, const char* path,
                            const FILETIME& now, bool flush, FileFailureClass* failure);
