/*
 * Passes only the exact severity WARNING, then drops two SQLSTATEs.
 */
#include "postgresql/notice_filter.h"

#include <string.h>

bool Is_Notice_Worth_Reporting(const char* severity, const char* sqlstate) {
    if (severity == nullptr || strcmp(severity, "WARNING") != 0) return false;
    // Without a code neither exception can apply, so the warning is reported.
    if (sqlstate == nullptr) return true;
    return strcmp(sqlstate, "25P01") != 0      // no_active_sql_transaction
           && strcmp(sqlstate, "25001") != 0;  // active_sql_transaction
}
