// Bulk transfers over the tool's database link: COPY ... FROM STDIN fed
// block by block, and COPY ... TO STDOUT read row by row, so that a million
// accounts move in one statement without a round trip each and without the
// whole table in memory.
#pragma once

#include <functional>
#include <string>

#include "admin/database/database_link.h"

namespace admin {

// Runs copy_sql (a COPY ... FROM STDIN) and sends what next_block gives
// until it answers false (after which *block is not sent). False, with
// *error (and its SQLSTATE in *sqlstate, when given and known), when the
// statement or the transfer fails (the transaction is then in error: roll
// it back).
bool Copy_In(DatabaseLink& link, const char* copy_sql,
             const std::function<bool(std::string* block)>& next_block, std::string* error,
             std::string* sqlstate = nullptr);

// Runs copy_sql (a COPY ... TO STDOUT) and hands each row (its bytes, the
// line feed included) to on_row. False, with *error, when the statement
// fails or on_row answered false (its own error set).
bool Copy_Out(DatabaseLink& link, const char* copy_sql,
              const std::function<bool(const char* row, size_t size)>& on_row, std::string* error);

}  // namespace admin
