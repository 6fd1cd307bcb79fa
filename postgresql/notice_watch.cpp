#include "postgresql/notice_watch.h"

#include <string.h>

void PostgresNoticeWatchClass::Take(LibpqClass* pq, const PqResult* notice) {
    // The untranslated severity: the server's lc_messages may translate the
    // other. NOTICE, INFO, LOG and DEBUG tell nothing about an outcome.
    const char* severity = pq->PQresultErrorField(notice, LIBPQ_DIAG_SEVERITY_NONLOCALIZED);
    if (severity == nullptr) return;
    if (strcmp(severity, "NOTICE") == 0 || strcmp(severity, "INFO") == 0 ||
        strcmp(severity, "LOG") == 0 || strncmp(severity, "DEBUG", 5) == 0)
        return;
    ++Warnings;
}
