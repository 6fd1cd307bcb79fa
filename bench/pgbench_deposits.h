// pgbench on the statements of one deposit on the shared bank, pipelined as
// the store sends them (BEGIN and SELECT ... FOR UPDATE; UPDATE, the audit
// row and COMMIT), on accounts "k1".."kN" the caller made.
#pragma once

#include <string>
#include <vector>

namespace testing_support {
class PostgresServer;
}

namespace bench {

// Runs pgbench -M prepared with clients clients for seconds on database,
// its files in folder; *latencies gets every transaction's latency in
// microseconds (from its per-transaction log). False, saying why on
// standard error, when pgbench fails or logs nothing.
bool Run_Pgbench_Deposits(testing_support::PostgresServer& server, const std::string& database,
                          const std::string& folder, long accounts, int clients, int seconds,
                          std::vector<double>* latencies);

// The same on any socket folder (host) and port, a pooler's as well, with
// pgbench's query mode (-M: "prepared", "extended", "simple").
bool Run_Pgbench_Deposits_At(const std::string& host, int port, const std::string& database,
                             const char* mode, const std::string& folder, long accounts,
                             int clients, int seconds, std::vector<double>* latencies);

}  // namespace bench
