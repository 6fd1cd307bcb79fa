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
    PostgresNoticeWatchClass() : Pq(nullptr), Warnings(0) {}

    // Takes connection's notices from now on; connection must be closed
    // before this object goes.
    void Watch(LibpqClass* pq, PqConnection* connection);
    // How many warnings (or anything more severe sent as a notice) arrived
    // on the watched connections: a caller compares the count before and
    // after a statement.
    unsigned Warning_Count() const { return Warnings; }

private:
    static void Receive(void* watch, const PqResult* notice);

    LibpqClass* Pq;
    unsigned Warnings;
};
