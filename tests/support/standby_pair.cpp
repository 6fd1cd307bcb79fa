/*
 * Builds a primary with a synchronous standby and can promote that standby. Each step runs only if
 * the one before succeeded, and the first failure leaves its message in error. Settings are
 * changed with ALTER SYSTEM and a reload, then polled until they show.
 */
#include "tests/support/standby_pair.h"

#include <unistd.h>

#include <vector>

namespace testing_support {

namespace {

// Runs sql on server until its first row reads wanted, for up to 30 s.
bool Wait_For(PostgresServer& server, const std::string& sql, const std::string& wanted,
              std::string* error) {
    std::vector<std::string> rows;
    // 300 tries with 100 ms between them. A failed query counts as a try, since the server may not
    // be ready yet.
    for (int i = 0; i < 300; ++i) {
        if (server.Execute("postgres", sql, &rows, error) && !rows.empty() && rows[0] == wanted)
            return true;
        usleep(100 * 1000);
    }
    *error = sql + " did not read " + wanted;
    return false;
}

}  // namespace

bool StandbyPair::Start(std::string* error) {
    std::vector<std::string> rows;
    return primary_.Start(error) &&
           primary_.Execute("postgres", "ALTER SYSTEM SET synchronous_standby_names = '*'", &rows,
                            error) &&
           primary_.Execute("postgres", "SELECT pg_reload_conf()", &rows, error) &&
           standby_.Start_Standby(primary_, error) &&
           Wait_For(primary_, "SELECT sync_state FROM pg_stat_replication", "sync", error);
}

std::string StandbyPair::Connection(const std::string& database) const {
    return "host=127.0.0.1,127.0.0.1 port=" + std::to_string(primary_.Port()) + "," +
           std::to_string(standby_.Port()) +
           " target_session_attrs=read-write user=bank dbname=" + database;
}

// Also returns 0 when the query fails, so callers must check before signalling.
int StandbyPair::Wal_Receiver_Pid() {
    std::vector<std::string> rows;
    std::string error;
    if (!standby_.Execute("postgres", "SELECT pid FROM pg_stat_wal_receiver", &rows, &error) ||
        rows.size() != 1)
        return 0;
    return std::stoi(rows[0]);
}

bool StandbyPair::Promote_Standby(std::string* error) {
    std::vector<std::string> rows;
    // Promotion comes first because a standby in recovery refuses ALTER SYSTEM. The reload takes
    // effect asynchronously, hence the final wait.
    return standby_.Promote(error) &&
           standby_.Execute("postgres", "ALTER SYSTEM RESET synchronous_standby_names", &rows,
                            error) &&
           standby_.Execute("postgres", "SELECT pg_reload_conf()", &rows, error) &&
           Wait_For(standby_, "SHOW synchronous_standby_names", "", error);
}

}  // namespace testing_support
