/*
 * Compares bank-server with pgbench at several client counts, each connected directly to
 * PostgreSQL and through pgbouncer. Run_Scaling starts the pooler, then calls the caller's steps
 * for one combination after another; the steps do the measuring, fill in the figures and say
 * whether they succeeded. Each combination leaves a row, measured or not, and the table, the
 * ratios and the CSV file are all made from those rows. A failed step, pooler start or CSV write
 * makes the status 1, while a missed target is only printed.
 */
#include "bench/scaling_run.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/pgbouncer_process.h"
#include "tests/support/postgres_server.h"

namespace {

// A row is in one of three states: measured, tried but failed (wanted without measured), or not
// tried at all. figures counts only in the first.
struct Row {
    int clients = 0;
    std::string path;    // "direct" or "pgbouncer"
    std::string client;  // "bank-server" or "pgbench"
    bool measured = false;
    bool wanted = false;  // unmeasured: "failed" when wanted, else "not yet"
    ScalingFigures figures;
};

// Unmeasured rows are passed over, so a caller never divides by empty figures. The pointer is into
// rows and holds only while that vector is not changed.
const Row* Find(const std::vector<Row>& rows, int clients, const std::string& path,
                const std::string& client) {
    for (const Row& row : rows) {
        if (row.clients == clients && row.path == path && row.client == client && row.measured)
            return &row;
    }
    return nullptr;
}

void Print(const Row& row) {
    if (!row.measured) {
        std::printf("%7d %-10s %-12s %10s\n", row.clients, row.path.c_str(), row.client.c_str(),
                    row.wanted ? "failed" : "not yet");
        return;
    }
    const ScalingFigures& f = row.figures;
    // Latencies are kept in microseconds and shown in milliseconds. The line is left open for the
    // memory column, which is printed only when there is a figure.
    std::printf("%7d %-10s %-12s %10.0f %9.3f %9.3f %9.3f %9ld", row.clients, row.path.c_str(),
                row.client.c_str(), f.per_second, f.p50 / 1000, f.p99 / 1000, f.max / 1000,
                f.not_made);
    if (f.rss_kib > 0) std::printf(" %8ld", f.rss_kib);
    std::printf("\n");
}

bool Write_Csv(const std::string& path, const std::vector<Row>& rows) {
    std::ofstream out(path);
    out << "clients,path,client,status,tps,p50_ms,p99_ms,max_ms,not_made,rss_kib\n";
    for (const Row& row : rows) {
        out << row.clients << ',' << row.path << ',' << row.client << ',';
        if (!row.measured) {
            // Six commas leave the six figure columns empty, so these rows have ten fields like
            // the header.
            out << (row.wanted ? "failed" : "not yet") << ",,,,,,\n";
            continue;
        }
        char line[200];
        // Ends in a comma so that the memory field can follow or stay empty.
        std::snprintf(line, sizeof line, "measured,%.0f,%.3f,%.3f,%.3f,%ld,",
                      row.figures.per_second, row.figures.p50 / 1000, row.figures.p99 / 1000,
                      row.figures.max / 1000, row.figures.not_made);
        out << line;
        if (row.figures.rss_kib > 0) out << row.figures.rss_kib;
        out << '\n';
    }
    // Without the flush a write error could still be hidden in the buffer when the stream is
    // tested. A file that could not be opened gives false here too.
    out.flush();
    return static_cast<bool>(out);
}

// The bank's servers against pgbench on one path at one count.
void Print_Ratio(const std::vector<Row>& rows, int clients, const std::string& path,
                 bool targets) {
    const Row* bank = Find(rows, clients, path, "bank-server");
    const Row* pgbench = Find(rows, clients, path, "pgbench");
    // Both sides must be measured, and pgbench's figures are the divisors, so they must be above
    // zero.
    if (bank == nullptr || pgbench == nullptr || pgbench->figures.per_second <= 0 ||
        pgbench->figures.p99 <= 0) {
        std::printf("%d clients, %s: bank-server / pgbench not yet measured\n", clients,
                    path.c_str());
        return;
    }
    // Higher is better for the rate, lower for p99. 850 against 1000 per second gives 0.85, and 6
    // ms against 5 ms gives 1.2, so both targets are met.
    double rate = bank->figures.per_second / pgbench->figures.per_second;
    double p99 = bank->figures.p99 / pgbench->figures.p99;
    if (!targets) {
        std::printf("%d clients, %s: bank-server / pgbench throughput %.2f, p99 %.2f (reported only)\n",
                    clients, path.c_str(), rate, p99);
        return;
    }
    std::printf(
        "%d clients, %s: bank-server / pgbench throughput %.2f (target >= 0.8, aim 0.9), p99 %.2f "
        "(target <= 1.3): %s\n",
        clients, path.c_str(), rate, p99, rate >= 0.8 && p99 <= 1.3 ? "met" : "NOT met");
}

}  // namespace

// Reads a list such as "1,8,64". A part that is empty, has trailing characters or lies outside 1
// to 1000 makes it return false, and counts may then hold the parts read before it. Empty text is
// refused as well. Order and duplicates are kept.
bool Parse_Client_Counts(const std::string& text, std::vector<int>* counts) {
    counts->clear();
    std::stringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ',')) {
        char* end = nullptr;
        long value = std::strtol(part.c_str(), &end, 10);
        if (part.empty() || *end != '\0' || value < 1 || value > 1000) return false;
        counts->push_back(static_cast<int>(value));
    }
    return !counts->empty();
}

int Run_Scaling(const ScalingOptions& options, const ScalingSteps& steps,
                testing_support::PostgresServer& server, const std::string& database,
                const std::string& folder) {
    PgbouncerProcess bouncer;
    std::string error;
    // Without pgbouncer installed its rows are skipped, as the bench skips
    // without PostgreSQL; one that is there and does not start is a failure.
    const bool installed = !PgbouncerProcess::Program().empty();
    // Start is tried only when the program is installed, so error is filled only by a real
    // attempt.
    bool pooled = installed && bouncer.Start(server.Socket_Folder(), server.Port(), database,
                                             options.pool_size, &error);
    if (installed && !pooled) std::fprintf(stderr, "bank-postgres-bench: %s\n", error.c_str());
    std::printf("scaling: pgbouncer %s, transaction mode, pool of %d\n",
                pooled      ? "on its own socket"
                : installed ? "NOT running"
                            : "not installed (set BANK_PGBOUNCER): its rows skipped",
                options.pool_size);

    // A missing pgbouncer leaves the status at 0, one that did not start sets it to 1. The direct
    // rows are measured in either case.
    int status = pooled || !installed ? 0 : 1;
    std::vector<Row> rows;
    int run = 0;
    // Each count gives four rows, so 8 and 64 clients give eight. The runs follow one another and
    // do not compete for the machine.
    for (int clients : options.clients) {
        for (const std::string path : {"direct", "pgbouncer"}) {
            for (const std::string client : {"bank-server", "pgbench"}) {
                Row row;
                row.clients = clients;
                row.path = path;
                row.client = client;
                const bool through = path == "pgbouncer";
                // Without a running pooler its rows say "not yet".
                const bool wanted = !through || pooled;
                row.wanted = wanted;
                if (wanted) {
                    // The number rises only for runs that are tried, so each has a folder of its
                    // own.
                    std::string run_folder = folder + "/run" + std::to_string(++run);
                    std::filesystem::create_directories(run_folder);
                    if (client == "bank-server") {
                        row.measured = steps.servers(
                            clients, through ? bouncer.Connection() : server.Connection(database),
                            run_folder, &row.figures);
                    } else {
                        row.measured =
                            through ? steps.pgbench(clients, bouncer.Socket_Folder(),
                                                    bouncer.Port(), PgbouncerProcess::Database(),
                                                    run_folder, &row.figures)
                                    : steps.pgbench(clients, server.Socket_Folder(), server.Port(),
                                                    database, run_folder, &row.figures);
                    }
                    if (!row.measured) {
                        std::fprintf(stderr, "bank-postgres-bench: %d clients, %s, %s failed\n",
                                     clients, path.c_str(), client.c_str());
                        // The remaining combinations still run, and this one stays in the table as
                        // failed.
                        status = 1;
                    }
                    std::error_code ignored;
                    // Removed after each run so the files do not pile up over a long series; a
                    // failure to remove them is ignored.
                    std::filesystem::remove_all(run_folder, ignored);
                }
                rows.push_back(row);
            }
        }
    }
    // Stopped only after the last run, since every pooled run uses the same pooler.
    bouncer.Stop();

    std::printf("\n%7s %-10s %-12s %10s %9s %9s %9s %9s %8s\n", "clients", "path", "client",
                "per second", "p50 ms", "p99 ms", "max ms", "not made", "RSS KiB");
    for (const Row& row : rows) Print(row);
    std::printf("\n");
    for (int clients : options.clients) {
        // Only 64 clients through pgbouncer are judged against the targets; the other ratios are
        // for information. If 64 is not among the counts, no target is judged.
        for (const char* path : {"direct", "pgbouncer"})
            Print_Ratio(rows, clients, path, clients == 64 && std::string(path) == "pgbouncer");
    }
    if (!options.csv.empty()) {
        // The table is already printed by now, so a failed write costs the file and the status but
        // not the figures.
        if (Write_Csv(options.csv, rows)) {
            std::printf("scaling: the rows in %s\n", options.csv.c_str());
        } else {
            std::fprintf(stderr, "bank-postgres-bench: cannot write %s\n", options.csv.c_str());
            status = 1;
        }
    }
    return status;
}
