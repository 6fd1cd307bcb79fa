// Reading the bank schema's version under the schema lock, and creating or
// upgrading the schema, as one pipelined transaction on a store's session:
// a connection's set-up reads it (lock shared), a server's load creates or
// upgrades it (lock exclusive, then the version read back).
#pragma once

#include <stddef.h>

#include "postgresql/connection_settings.h"
#include "postgresql/postgres_session.h"

enum PostgresSchemaState {
    // This build's version.
    POSTGRES_SCHEMA_CURRENT = 0,
    // No mirt_bank_schema table: nothing created yet.
    POSTGRES_SCHEMA_MISSING,
    // A version this build upgrades in place (1 to 4).
    POSTGRES_SCHEMA_OLDER,
    // A version this build does not know, or a version table of another
    // shape: never written.
    POSTGRES_SCHEMA_UNKNOWN,
    // The version could not be read (the deadline, a broken connection, a
    // lock wait that ran out, a privilege).
    POSTGRES_SCHEMA_UNREAD
};

// Queues BEGIN, the transaction's settings, the schema lock (shared; with
// create, exclusive, then before when not null, then the creation or
// upgrade), the version and COMMIT, without a sync. Answers how many
// statements were queued (0 when libpq refused) and the index of the
// version's result in *version_result (before's is the one ahead of the
// creation's, *version_result - 2).
int Queue_Schema_Check(PostgresSessionClass* session,
                       const PostgresConnectionSettingsClass& settings, bool create,
                       const char* before, int* version_result);

// What stood before a creation, under its lock: whether the version table
// was missing ('t'), for a schema found missing; the version, for one found
// older.
#define POSTGRES_SCHEMA_MISSING_SQL "SELECT (to_regclass('mirt_bank_schema') IS NULL)::text"


// What the pipeline found: version is the version's result (may be null),
// ran and sqlstate what Run answered. text receives the version as found
// (digits, or "unknown (N rows)") for the console.
PostgresSchemaState Read_Schema_State(LibpqClass* pq, PqResult* version, PostgresWaitResult ran,
                                      const char* sqlstate, char* text, size_t size);
