// One snapshot of the shared bank read over several connections at once:
// the first connection's transaction exports its snapshot and each other
// connection takes it, so that every one sees the same committed rows
// whatever servers commit meanwhile, and the database's backends share the
// work of the scans.
#pragma once

#include <string>

#include "admin/database/database_link.h"
#include "postgresql/postgres_read_sql.h"

namespace admin {

// The transaction such reads are made in: one snapshot of every row.
constexpr const char* READ_ONLY_SNAPSHOT_SQL = POSTGRES_READ_ONLY_SNAPSHOT_SQL;

// The name of the snapshot of link's transaction (begun by
// READ_ONLY_SNAPSHOT_SQL), for other connections to take. Empty when the
// database cannot export one: link's transaction failed with it and is
// begun afresh (nothing was read in it yet). False with *error only when
// that fresh transaction cannot be begun.
bool Export_Snapshot(DatabaseLink& link, std::string* snapshot, std::string* error);

// Connects *other with link's settings and begins a transaction there that
// takes snapshot. False when any step fails; the caller then reads over
// link alone.
bool Join_Snapshot(DatabaseLink& link, const std::string& directory, const std::string& snapshot,
                   DatabaseLink* other);

}  // namespace admin
