// "mirt_bank.unsettled": the transactions whose commit the database store
// could not confirm, one appended tab-separated line each, for the operator:
//   id \t UTC time \t key \t name \t amount \t direction
// The id is 32 hex digits, the time "YYYY-MM-DDTHH:MM:SSZ", the amount whole
// credits without a sign, the direction "deposit" or "withdrawal". Key and
// name are escaped (see Escape_Unsettled_Field) so that no byte can break a
// field or a line. Before a server sends a settlement it appends
//   settling \t id \t token
// (token: 32 hex digits, fresh random bits for each run of the server that
// tries to settle it, the token the settlement row carries), so that a
// settlement row is this directory's own exactly when its token is written
// here. Settling one appends
//   settled \t id \t outcome
// with the outcome "recorded" or "not recorded"; no line is ever rewritten or
// deleted, so the file is the whole history: a transaction is open while no
// settled line names its id. Files without settling lines (earlier builds)
// read as before; an earlier build counts a settling line as unreadable.
#pragma once

#include <stdint.h>
#include <time.h>

// Writes field into out with backslash as "\\", tab "\t", line feed "\n",
// carriage return "\r" and every other byte below 32 or 127 as "\xHH" (two
// lower-case hex digits); bytes 128 to 255 stay as they are, since names
// are in the server's code page. out needs 4 * strlen(field) + 1 bytes.
void Escape_Unsettled_Field(const char* field, char* out);

// Appends one line for the transaction (id as text, when the moment it was
// given up on) to the file at path, creating it when missing, and flushes it
// to the disk. amount is the signed change of the balance: below zero a
// withdrawal. False when the line could not be written and flushed whole.
bool Append_Unsettled_Line(const char* path, const char* id, time_t when, const char* key,
                           const char* name, int64_t amount);

// Appends the settled line of id (recorded or not) and flushes it. False
// when it could not be written and flushed whole.
bool Append_Settled_Line(const char* path, const char* id, bool recorded);

// Appends the settling line of id with token (32 hex digits) and flushes
// it. False when it could not be written and flushed whole.
bool Append_Settling_Line(const char* path, const char* id, const char* token);

// Undoes Escape_Unsettled_Field in place; false when the field holds an
// escape that function never writes (or "\x00").
bool Unescape_Unsettled_Field(char* field);

// Receives each transaction the file lists as open, in the file's order:
// id (32 hex digits), key and name unescaped, the signed amount.
typedef void (*UnsettledEntryFunction)(void* context, const char* id, const char* key,
                                       const char* name, int64_t amount);

// Receives each settling line, in the file's order after every entry: the
// id and the token (32 hex digits each), for open and settled ids alike.
typedef void (*UnsettledTokenFunction)(void* context, const char* id, const char* token);

// Reads the file at path and hands each open transaction to entry, then each
// settling line to token (when not null). Lines that are neither an entry
// nor a settled or settling line are counted in *unreadable and skipped.
// False when the file exists but cannot be read; a missing file lists
// nothing.
bool Read_Open_Unsettled(const char* path, UnsettledEntryFunction entry, void* context,
                         int* unreadable, UnsettledTokenFunction token = nullptr);
