// "mirt_bank.unsettled": the transactions whose commit the database store
// could not confirm, one appended tab-separated line each, for the operator:
//   id \t UTC time \t key \t name \t amount \t direction
// The id is 32 hex digits, the time "YYYY-MM-DDTHH:MM:SSZ", the amount whole
// credits without a sign, the direction "deposit" or "withdrawal". Key and
// name are escaped (see Escape_Unsettled_Field) so that no byte can break a
// field or a line.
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
