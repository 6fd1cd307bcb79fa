// A primary and its synchronous standby for the failover tests: two
// throwaway servers (PostgresServer), the second a pg_basebackup -R copy of
// the first streaming from it, with synchronous_standby_names = '*' on the
// primary (set before the copy, so the standby inherits it, as an operator's
// would). Loopback only; both stop with the program however it ends, as
// every PostgresServer does. Linux only.
#pragma once

#include <string>

#include "tests/support/postgres_server.h"

namespace testing_support {

class StandbyPair {
public:
    // Starts both and waits until the standby is the primary's synchronous
    // one. False with *error set when any step fails.
    bool Start(std::string* error);

    PostgresServer& Primary() { return primary_; }
    PostgresServer& Standby() { return standby_; }

    // A libpq connection string naming both servers over TCP, the primary
    // first, that takes only a server accepting writes.
    std::string Connection(const std::string& database) const;
    // The standby's WAL receiver process; 0 when there is none.
    int Wal_Receiver_Pid();
    // Promotes the standby and clears the synchronous_standby_names it
    // inherited (it has no standby of its own: every commit would wait).
    bool Promote_Standby(std::string* error);

private:
    PostgresServer primary_;
    PostgresServer standby_;
};

}  // namespace testing_support
