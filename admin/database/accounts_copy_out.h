// The shared bank's accounts out by binary COPY, in the order they were
// opened (by id), within the snapshot of the caller's transaction (begun
// by READ_ONLY_SNAPSHOT_SQL). A large bank is read in two id ranges at once, the upper one
// over a second connection that takes the same snapshot (exported by the
// first), so that the database's two backends share the work of the scan;
// the client keeps the upper range's bytes until the lower one is handed,
// then hands them, so the order holds. Any trouble setting up the second
// connection reads everything over the first, as one range.
#pragma once

#include <string>

#include "admin/database/binary_copy_reader.h"
#include "admin/database/database_link.h"
#include "admin/database/shared_snapshot.h"

namespace admin {

// Below this span of ids one COPY is read: a second connection costs more
// than it saves.
constexpr long long SPLIT_COPY_FLOOR = 200000;

// Reads columns (the select list, from the program's own text) of every
// account as binary COPY rows of column_count fields and hands them to
// on_row in the order of their ids, which answers false to stop (its own
// error then stands). False with *error when a statement or a transfer
// failed or a stream was not whole binary COPY.
bool Copy_Accounts_Rows(DatabaseLink& link, const std::string& directory, const char* columns,
                        int column_count, const BinaryCopyReader::RowHandler& on_row,
                        std::string* error);

}  // namespace admin
