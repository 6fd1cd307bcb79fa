/*
 * Queues the check of the schema's version, with the creation ahead of it when asked, as one
 * transaction, and judges what came back. Queue_Schema_Check also gives the index of the version's
 * result, which is the result Read_Schema_State takes. The second step goes by the version's row
 * when there is one, and by the run's error only when there is none.
 */
#include "postgresql/schema_check.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "postgresql/postgres_schema.h"

int Queue_Schema_Check(PostgresSessionClass* session,
                       const PostgresConnectionSettingsClass& settings, bool create,
                       const char* before, int* version_result) {
    int count = 0;
    bool queued = session->Queue_Sql("BEGIN", 0, nullptr, nullptr, nullptr, 0) &&
                  session->Queue_Sql(settings.Transaction_Sql(), settings.Setting_Count(),
                                     settings.Setting_Values(), nullptr, nullptr, 0) &&
                  session->Queue_Sql(create ? POSTGRES_SCHEMA_LOCK_SQL
                                            : POSTGRES_SCHEMA_SHARED_LOCK_SQL,
                                     0, nullptr, nullptr, nullptr, 0);
    // BEGIN, the settings and the lock are results 0 to 2, so the version is at 3 for a plain
    // check, at 4 after a creation and at 5 with before as well.
    count = 3;
    if (create) {
        if (before != nullptr) {
            queued = queued && session->Queue_Sql(before, 0, nullptr, nullptr, nullptr, 0);
            ++count;
        }
        queued = queued && session->Queue_Sql(POSTGRES_CREATE_SQL, 0, nullptr, nullptr, nullptr, 0);
        ++count;
    }
    *version_result = count;
    queued = queued &&
             session->Queue_Sql(POSTGRES_VERSION_SQL, 0, nullptr, nullptr, nullptr, 0) &&
             session->Queue_Sql("COMMIT", 0, nullptr, nullptr, nullptr, 0);
    count += 2;
    // Each && stops the queueing at the first refusal while count runs on, so count holds only
    // when queued stayed true throughout.
    return queued ? count : 0;
}

PostgresSchemaState Read_Schema_State(LibpqClass* pq, PqResult* version, PostgresWaitResult ran,
                                      const char* sqlstate, char* text, size_t size) {
    text[0] = '\0';
    // 42P01: undefined_table, from the version's own statement.
    if (ran == POSTGRES_WAIT_FAILED && strcmp(sqlstate, "42P01") == 0 &&
        (version == nullptr || pq->PQresultStatus(version) != LIBPQ_TUPLES_OK))
        return POSTGRES_SCHEMA_MISSING;
    if (version == nullptr || pq->PQresultStatus(version) != LIBPQ_TUPLES_OK)
        return POSTGRES_SCHEMA_UNREAD;
    int rows = pq->PQntuples(version);
    if (rows != 1) {
        snprintf(text, size, "unknown (%d rows)", rows);
        return POSTGRES_SCHEMA_UNKNOWN;
    }
    snprintf(text, size, "%s", pq->PQgetvalue(version, 0, 0));
    if (strcmp(text, POSTGRES_NUMBER_TEXT(POSTGRES_SCHEMA_VERSION)) == 0)
        return POSTGRES_SCHEMA_CURRENT;
    char* end = nullptr;
    long number = strtol(text, &end, 10);
    // The whole text must be a number: "3x" stops at the x and an empty text converts nothing, so
    // both are unknown, as are 0 and a newer version.
    if (end != text && *end == '\0' && number >= 1 && number < POSTGRES_SCHEMA_VERSION)
        return POSTGRES_SCHEMA_OLDER;
    return POSTGRES_SCHEMA_UNKNOWN;
}
