// Several COPY ... TO STDOUT statements over one snapshot of the shared
// bank, run at once: the first over the caller's connection, each other
// over a connection of its own that takes the caller's snapshot (see
// shared_snapshot.h), each received on a thread of its own.
#pragma once

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

#include "admin/database/database_link.h"

namespace admin {

// Runs every statement; on_row gets (the statement's index, a row's bytes)
// on that statement's thread, so rows of different statements arrive at
// the same time, and answers false to stop everything (its own error then
// stands). link's transaction was begun by READ_ONLY_SNAPSHOT_SQL. When
// the other connections cannot be had, the statements run one after
// another over link: the same rows, only slower. False with *error when a
// statement failed.
bool Copy_Out_Together(
    DatabaseLink& link, const std::string& directory, const std::vector<std::string>& statements,
    const std::function<bool(size_t statement, const char* row, size_t size)>& on_row,
    std::string* error);

}  // namespace admin
