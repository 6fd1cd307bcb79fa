// What a connection's server says beside its results (notices and
// warnings). libpq's default hands them to a printer on standard error; the
// bank's sessions take them here instead, where nothing is printed and the
// warnings are counted: a COMMIT that answers success with a warning (a
// cancel or shutdown ended its wait for a synchronous standby: committed
// locally, perhaps not replicated) is no sure success.
#pragma once

#include "postgresql/libpq_library.h"

class PostgresNoticeWatchClass {
public:
    PostgresNoticeWatchClass() : Warnings(0) {}

    // Counts notice when it is a warning or worse; the session's one notice
    // receiver hands every notice of its connections here.
    void Take(LibpqClass* pq, const PqResult* notice);
    // How many warnings (or anything more severe sent as a notice) arrived
    // on the watched connections: a caller compares the count before and
    // after a statement.
    unsigned Warning_Count() const { return Warnings; }

private:
    unsigned Warnings;
};
