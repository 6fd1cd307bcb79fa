// bank-postgres-bench --scaling: the bank's servers against pgbench at
// several client counts, straight to the database and through pgbouncer in
// transaction mode, written as a table and a CSV (docs/scaling.csv is one,
// bench/plot_scaling.sh draws it).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testing_support {
class PostgresServer;
}

struct ScalingFigures {
    double per_second = 0;
    double p50 = 0;  // microseconds
    double p99 = 0;
    double max = 0;
    long count = 0;
    long not_made = 0;   // commands answered other than done
    long rss_kib = 0;    // mean resident memory of one bank-server, when measured
};

// The two kinds of client the bench already runs, given a client count, a
// libpq connection string (servers) or socket folder and port (pgbench), and
// a fresh folder for the run's files.
struct ScalingSteps {
    std::function<bool(int clients, const std::string& connection, const std::string& folder,
                       ScalingFigures*)>
        servers;
    std::function<bool(int clients, const std::string& host, int port, const std::string& database,
                       const std::string& folder, ScalingFigures*)>
        pgbench;
};

struct ScalingOptions {
    std::vector<int> clients = {1, 8, 32, 64, 128};
    std::string csv;  // where the CSV goes; none when empty
    int pool_size = 16;
};

// Runs every row; 0 when every step ran, 1 when one failed (never for a
// missed target).
int Run_Scaling(const ScalingOptions& options, const ScalingSteps& steps,
                testing_support::PostgresServer& server, const std::string& database,
                const std::string& folder);

// "1,8,32" into counts; false when a part is not a positive number.
bool Parse_Client_Counts(const std::string& text, std::vector<int>* counts);
