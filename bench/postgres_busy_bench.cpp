// bank-postgres-busy-bench: the shared bank on a busy host. One throwaway
// PostgreSQL server (fsync on, synchronous_commit on, no checkpoint forced
// before), the machine made busy by two busy loops per core at this
// program's own priority (the servers' too), and the default deadline:
//
//   bank-postgres-busy-bench [--servers=N] [--seconds=S] [--timeout=MS]
//                            [--accounts=N] [--connecting=N] [--pause=MS]
//
// 1. N bank-server processes (8) with the real module, each driven by
//    players typing "!bank dp 1" on random accounts for S seconds (10):
//    commands served, "not available", unknown outcomes, failed, and each
//    reply's time on the server's thread (--time-commands). --pause puts
//    that many milliseconds between a server's commands (0: back to back).
// 2. pgbench on the same statements with N clients for S seconds under the
//    same load: its latencies and how many transactions took longer than
//    the deadline.
// 3. --connecting servers (64) started on a fresh database, every one
//    sending its first command at the same moment: how long until each
//    serves a deposit.
// Then the targets. The exit status is 1 when a step failed or the balances
// do not match the audit rows, never for a missed target.
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/latency_figures.h"
#include "bench/pgbench_deposits.h"
#include "ledger/bank_names.h"
#include "postgresql/postgres_store.h"
#include "tests/support/busy_loops.h"
#include "tests/support/postgres_server.h"
#include "tests/support/server_process.h"
#include "tests/support/store_identity.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::Figures;
using bench::Summarise;
using testing_support::PostgresServer;
using testing_support::ServerProcess;

// Prefix of the messages this program writes to stderr, so they can be told from what other
// programs print.
const char NAME[] = "bank-postgres-busy-bench";
// Upper bound on a single wait for a bank-server to load, answer or exit. A hung server then ends
// the step with a failure instead of blocking the bench for good.
const Clock::duration PATIENCE = std::chrono::seconds(60);

// timeout and pause are in milliseconds, seconds in whole seconds. The default deadline is taken
// from the store class, so the bench follows it when that constant changes.
struct Options {
    int servers = 8;
    int seconds = 10;
    int timeout = PostgresStoreClass::DEFAULT_TIMEOUT;
    long accounts = 100000;
    int connecting = 64;
    int pause = 0;
};

// Matches argument when it begins with flag, which includes the equals sign, and parses what
// follows. "--servers=4" gives 4. Text that is not a number gives 0 from atol, which main then
// raises to the option's minimum. *value is untouched when the flag does not match, so main can
// try one flag after another.
bool Take(const char* argument, const char* flag, long* value) {
    size_t length = std::strlen(flag);
    if (std::strncmp(argument, flag, length) != 0) return false;
    *value = std::atol(argument + length);
    return true;
}

// Runs a query that must give exactly one row. Anything else is reported and returned as an empty
// string, which the callers' atol turns into 0.
std::string One(PostgresServer& server, const std::string& database, const std::string& sql) {
    std::vector<std::string> rows;
    std::string error;
    if (!server.Execute(database, sql, &rows, &error) || rows.size() != 1) {
        std::fprintf(stderr, "%s: %s\n", NAME, error.c_str());
        return "";
    }
    return rows[0];
}

// A data directory for a bank-server on the database at connection.
void Make_Directory(const std::string& data, const std::string& connection, int timeout) {
    // An existing directory is no error here.
    std::filesystem::create_directories(data);
    // The stream is closed when this function returns, so the settings are on file before the
    // caller starts a server on this directory.
    std::ofstream ini(data + "/" + BANK_SETTINGS_FILE);
    // The connection string goes in as it is, without quoting or escaping, so it has to fit on one
    // line of the settings file.
    ini << "[MirtBankSystem]\r\nMirtBankLimit=1000000000000\r\n"
        << "MirtBankStore=postgresql\r\nMirtBankDatabase=" << connection
        << "\r\nMirtBankDatabaseTimeout=" << timeout << "\r\n";
}

// What a player was told.
enum Answer { ANSWER_MADE, ANSWER_NOT_AVAILABLE, ANSWER_UNKNOWN, ANSWER_FAILED };

// Sorts a reply by the first line that matches. The id and colon are part of the comparison, so a
// page to player 71 is not taken for one to player 7. The first two texts must match in full, the
// third only at its start because more text may follow. These strings must stay in step with the
// module's wording: a changed reply is counted as ANSWER_FAILED.
Answer Read_Answer(const std::vector<std::string>& lines, const std::string& id) {
    const std::string page = "page " + id + ": ";
    for (const std::string& line : lines) {
        if (line == page + "Your deposit of 1 credits will be made") return ANSWER_MADE;
        if (line == page + "The bank is not available right now.") return ANSWER_NOT_AVAILABLE;
        if (line.rfind(page + "The bank cannot tell yet", 0) == 0) return ANSWER_UNKNOWN;
    }
    return ANSWER_FAILED;
}

// Each timed command adds one entry to replies and one to exactly one counter, so Commands()
// equals replies.size().
struct Tally {
    long made = 0;
    long not_available = 0;
    long unknown = 0;
    long failed = 0;
    std::vector<double> replies;  // microseconds, every command
    long Commands() const { return made + not_available + unknown + failed; }
};

// Step 1: the servers under load, players typing deposits back to back.
bool Run_Servers(const Options& options, const std::string& connection, const std::string& folder,
                 Tally* total) {
    const int PLAYERS = 500;
    // Held by pointer, so a growing vector moves only the pointers and the process objects stay
    // where they are.
    std::vector<std::unique_ptr<ServerProcess>> servers;
    // Every server is started before any thread drives one, so process start-up stays out of the
    // measured seconds.
    for (int s = 0; s < options.servers; ++s) {
        const std::string data = folder + "/server" + std::to_string(s);
        Make_Directory(data, connection, options.timeout);
        servers.push_back(std::make_unique<ServerProcess>());
        if (!servers.back()->Start(BANK_SERVER_PATH, BANK_MODULE_PATH, data, data + "/stderr.txt",
                                   {"--time-commands"})) {
            std::fprintf(stderr, "%s: bank-server did not start\n", NAME);
            return false;
        }
    }
    // Sized before the threads start and never resized while they run. Each thread writes only its
    // own element and the merge comes after the joins, so no lock is needed.
    std::vector<Tally> tallies(options.servers);
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int s = 0; s < options.servers; ++s) {
        // s is captured by value because the loop goes on changing it; everything else is shared
        // by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, s] {
            ServerProcess& server = *servers[s];
            // The seed depends only on s, so the servers draw different sequences and a rerun
            // starts from the same accounts.
            std::mt19937_64 random(static_cast<uint64_t>(s) * 104729 + 11);
            // Keys k1 to kN are the ones main inserts. Two players, on the same server or on
            // different ones, may draw the same account, so deposits can meet on one row.
            std::uniform_int_distribution<long> pick(1, options.accounts);
            std::string joins;
            for (int p = 1; p <= PLAYERS; ++p)
                joins += "join " + std::to_string(p) + " k" + std::to_string(pick(random)) +
                         " 1000000 Player " + std::to_string(p) + "\n";
            // The first command starts the connection; it is not counted.
            if (!server.Send(joins + "say 1 !bank info\n") ||
                !server.Wait_Until_Loaded(Clock::now() + PATIENCE)) {
                // Only this thread stops. The others run to their end, and the flag is looked at
                // once all are joined.
                failed = true;
                return;
            }
            std::uniform_int_distribution<int> player(1, PLAYERS);
            Tally& tally = tallies[s];
            // Taken after loading, so each server gets its full S seconds however long it took to
            // load. The end is tested only between commands, so the last one may finish a little
            // later.
            const Clock::time_point end = Clock::now() + std::chrono::seconds(options.seconds);
            while (Clock::now() < end) {
                const std::string id = std::to_string(player(random));
                // The credits command marks the end of the reply: once its line is read,
                // everything the deposit printed before it has been read too. The next command is
                // sent only after that, so a server has one deposit in hand at a time.
                if (!server.Send("say " + id + " !bank dp 1\ncredits " + id + "\n")) break;
                auto lines = server.Read_Through_Prefix("credits " + id + ": ",
                                                        Clock::now() + PATIENCE);
                if (!lines) {
                    failed = true;
                    return;
                }
                // -1 means that no time line was seen. The servers run with --time-commands, so a
                // reply without one is treated as a failed run and not as a very fast reply. The
                // offset 6 skips "time: ", and the last such line wins.
                double took = -1;
                for (const std::string& line : *lines)
                    if (line.rfind("time: ", 0) == 0) took = std::atof(line.c_str() + 6);
                if (took < 0) {
                    failed = true;
                    return;
                }
                tally.replies.push_back(took);
                switch (Read_Answer(*lines, id)) {
                    case ANSWER_MADE: ++tally.made; break;
                    case ANSWER_NOT_AVAILABLE: ++tally.not_available; break;
                    case ANSWER_UNKNOWN: ++tally.unknown; break;
                    case ANSWER_FAILED: ++tally.failed; break;
                }
                // The pause falls outside the reply time, which the server itself reports. It
                // lowers the commands per second but adds nothing to the latencies.
                if (options.pause > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(options.pause));
            }
        });
    }
    // All threads must be joined before the servers are closed and the tallies read, since both
    // are still in use until then.
    for (std::thread& thread : threads) thread.join();
    // The results of these calls are ignored on purpose: a server that has already gone must not
    // keep the others from being told to quit.
    for (auto& server : servers) {
        server->Send("quit\n");
        server->Close_Input();
        server->Wait_Until(Clock::now() + PATIENCE);
    }
    // On failure *total is left as it was, so a partial count never reaches the caller.
    if (failed) {
        std::fprintf(stderr, "%s: a bank-server stopped answering\n", NAME);
        return false;
    }
    // Replies are pooled across servers, so the percentiles are over all commands and not averages
    // of each server's own percentiles.
    for (const Tally& tally : tallies) {
        total->made += tally.made;
        total->not_available += tally.not_available;
        total->unknown += tally.unknown;
        total->failed += tally.failed;
        total->replies.insert(total->replies.end(), tally.replies.begin(), tally.replies.end());
    }
    return true;
}

// Step 3: servers connecting at once to a fresh database. *slowest gets the
// longest time from the common first command to a served deposit, among
// those that served; *serving how many served within give_up.
bool Run_Connecting(const Options& options, const std::string& connection,
                    const std::string& folder, int* serving, double* slowest_seconds) {
    const Clock::duration give_up = std::chrono::seconds(20);
    std::vector<std::unique_ptr<ServerProcess>> servers;
    for (int s = 0; s < options.connecting; ++s) {
        const std::string data = folder + "/connecting" + std::to_string(s);
        Make_Directory(data, connection, options.timeout);
        servers.push_back(std::make_unique<ServerProcess>());
        if (!servers.back()->Start(BANK_SERVER_PATH, BANK_MODULE_PATH, data,
                                   data + "/stderr.txt")) {
            std::fprintf(stderr, "%s: bank-server did not start\n", NAME);
            return false;
        }
    }
    // -1 marks a server that has not served. Each thread writes only its own element.
    std::vector<double> served(options.connecting, -1);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<bool> failed{false};
    Clock::time_point start;
    std::vector<std::thread> threads;
    for (int s = 0; s < options.connecting; ++s) {
        threads.emplace_back([&, s] {
            ServerProcess& server = *servers[s];
            // Only the join is sent here. The first bank command is what opens the connection, so
            // it is held back until the common start for its cost to fall within the measured
            // time.
            if (!server.Send("join 1 k" + std::to_string(s + 1) + " 1000 Player\n") ||
                !server.Wait_Until_Loaded(Clock::now() + PATIENCE))
                failed = true;
            // Counted even after a failure, because the main thread waits until ready reaches the
            // number of servers and would otherwise wait for ever.
            ++ready;
            while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // failed is set before ready is raised, so after go every thread sees a failure of any
            // other and leaves at once.
            if (failed) return;
            // A server may refuse while its connection is being made, so the deposit is repeated
            // until one is made. A server refused at first and served on its third try gets the
            // time of the third reply, counted from the common start.
            while (Clock::now() - start < give_up) {
                if (!server.Send("say 1 !bank dp 1\ncredits 1\n")) break;
                auto lines = server.Read_Through_Prefix("credits 1: ", Clock::now() + PATIENCE);
                if (!lines) break;
                if (Read_Answer(*lines, "1") == ANSWER_MADE) {
                    served[s] = std::chrono::duration<double>(Clock::now() - start).count();
                    return;
                }
                // Keeps a server that refuses at once from being flooded with commands.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    while (ready < options.connecting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // start is an ordinary variable, so it must be written before go is set. The atomic go
    // publishes it to the threads, which read it only after seeing go; swapping the two lines
    // would be a data race.
    start = Clock::now();
    go = true;
    for (std::thread& thread : threads) thread.join();
    for (auto& server : servers) {
        server->Send("quit\n");
        server->Close_Input();
        server->Wait_Until(Clock::now() + PATIENCE);
    }
    if (failed) {
        std::fprintf(stderr, "%s: a connecting bank-server did not load\n", NAME);
        return false;
    }
    *serving = 0;
    *slowest_seconds = 0;
    // With times 0.4, -1 and 1.2, *serving becomes 2 and *slowest_seconds 1.2. A server that never
    // served shows only in the count.
    for (double seconds : served) {
        if (seconds < 0) continue;
        ++*serving;
        *slowest_seconds = std::max(*slowest_seconds, seconds);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        long value = 0;
        if (Take(argv[i], "--servers=", &value)) {
            // At least one server, since the same number is also pgbench's client count.
            options.servers = static_cast<int>(std::max(1L, value));
        } else if (Take(argv[i], "--seconds=", &value)) {
            options.seconds = static_cast<int>(std::max(1L, value));
        } else if (Take(argv[i], "--timeout=", &value)) {
            options.timeout = static_cast<int>(std::max(1L, value));
        } else if (Take(argv[i], "--accounts=", &value)) {
            // Zero would give the random pick the empty range 1 to 0, which is undefined
            // behaviour.
            options.accounts = std::max(1L, value);
        } else if (Take(argv[i], "--connecting=", &value)) {
            // Zero is allowed and leaves out the third step.
            options.connecting = static_cast<int>(std::max(0L, value));
        } else if (Take(argv[i], "--pause=", &value)) {
            options.pause = static_cast<int>(std::max(0L, value));
        } else {
            std::fprintf(stderr,
                         "usage: %s [--servers=N] [--seconds=S] [--timeout=MS] [--accounts=N] "
                         "[--connecting=N] [--pause=MS]\n",
                         NAME);
            return 2;
        }
    }
    // A machine without PostgreSQL is a skip and not a failure, so the status is 0.
    if (PostgresServer::Binaries().empty()) {
        std::printf("%s: no PostgreSQL server binaries (set BANK_POSTGRES_BIN); skipped\n", NAME);
        return 0;
    }
    // A bank-server that stops reading must not end this program.
    signal(SIGPIPE, SIG_IGN);
    PostgresServer server;
    std::string error;
    if (!server.Start(&error, true)) {
        std::fprintf(stderr, "%s: %s\n", NAME, error.c_str());
        return 1;
    }
    const std::string database = server.Create_Database(&error);
    // The second database is not tried when the first failed, which keeps the first error for the
    // message. One test of fresh then covers both. No schema is prepared in it below, unlike in
    // the first.
    const std::string fresh = database.empty() ? "" : server.Create_Database(&error);
    if (fresh.empty()) {
        std::fprintf(stderr, "%s: %s\n", NAME, error.c_str());
        return 1;
    }
    const std::string connection = server.Connection(database);
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder_pattern[] = "/tmp/mirt_bank_busy_bench_XXXXXX";
    if (mkdtemp(folder_pattern) == nullptr) return 1;
    const std::string folder = folder_pattern;
    {
        // The tables, off the clock and before the load, as at a server's load.
        PostgresStoreClass creator(connection.c_str(), "setup", (folder + "/u").c_str(), 10000,
                                   nullptr, nullptr);
        creator.Set_Directory_Identity(testing_support::Identity_Named("setup"));
        if (!creator.Prepare_Schema() || !creator.Is_Available()) {
            std::fprintf(stderr, "%s: %s\n", NAME, creator.Get_Reason());
            return 1;
        }
    }
    std::vector<std::string> rows;
    // The accounts start at 0, so later the sum of the balances is the number of credits
    // deposited. VACUUM cannot run inside a transaction block, hence its own call; with ANALYZE it
    // also gives the planner fresh statistics.
    if (!server.Execute(database,
                        "INSERT INTO mirt_bank_accounts (key, name, balance) SELECT "
                        "convert_to('k' || g, 'UTF8'), convert_to('Player ' || g, 'UTF8'), 0 "
                        "FROM generate_series(1, " +
                            std::to_string(options.accounts) + ") AS g",
                        &rows, &error) ||
        !server.Execute(database, "VACUUM ANALYZE mirt_bank_accounts", &rows, &error)) {
        std::fprintf(stderr, "%s: %s\n", NAME, error.c_str());
        return 1;
    }

    // Started only once the tables are filled, so the setup does not compete with the load.
    testing_support::BusyLoops busy;
    // Bounded whatever happens to this program: every step together, and more.
    const auto longest = std::chrono::seconds(3 * options.seconds + 120);
    // With the default of 10 seconds the loops are bounded at 150 seconds.
    if (!busy.Start(2, std::chrono::duration_cast<std::chrono::milliseconds>(longest))) {
        std::fprintf(stderr, "%s: the busy loops could not all start\n", NAME);
        return 1;
    }
    std::printf("%s: %d bank-server processes, %ld accounts, %d s, deadline %d ms, pause %d ms, "
                "%d busy loops (2 per core), fsync and synchronous_commit on\n",
                NAME, options.servers, options.accounts, options.seconds, options.timeout,
                options.pause, busy.Count());
    // The steps take a while, and when stdout is a file or pipe this line would otherwise stay in
    // the buffer.
    std::fflush(stdout);

    // From here a failed step sets the status but the rest still runs, so one failure does not
    // cost the other figures.
    int status = 0;
    Tally tally;
    if (!Run_Servers(options, connection, folder, &tally)) status = 1;
    // Every committed deposit is one credit and one audit row (a settlement's
    // marker moves nothing); an unknown one may or may not be among them.
    const long sum = std::atol(One(server, database, "SELECT coalesce(sum(balance), 0) FROM "
                                                     "mirt_bank_accounts")
                                   .c_str());
    const long audited = std::atol(
        One(server, database, "SELECT count(*) FROM mirt_bank_audit WHERE amount <> 0").c_str());
    // With 100 made and 2 unknown, 100 to 102 audit rows pass, while 99 means a lost deposit and
    // 103 one too many. It has to run before pgbench, whose transactions go to the same database
    // and are not in the tally. After a failed step the tally is incomplete, so the check is left
    // out.
    if (status == 0 && (sum != audited || audited < tally.made ||
                        audited > tally.made + tally.unknown)) {
        std::fprintf(stderr,
                     "%s: %ld deposits made and %ld unknown, balances sum to %ld, %ld audit "
                     "rows\n",
                     NAME, tally.made, tally.unknown, sum, audited);
        status = 1;
    }
    std::vector<double> pgbench_latencies;
    const std::string pgbench_folder = folder + "/pgbench";
    std::filesystem::create_directories(pgbench_folder);
    // One pgbench client per bank-server and the same duration, so both sides are measured at
    // equal concurrency.
    if (!bench::Run_Pgbench_Deposits(server, database, pgbench_folder, options.accounts,
                                     options.servers, options.seconds, &pgbench_latencies))
        status = 1;
    // Latencies are in microseconds and the deadline in milliseconds: 2000 ms is compared as
    // 2000000.
    const double deadline_us = 1000.0 * options.timeout;
    const long pgbench_over = static_cast<long>(
        std::count_if(pgbench_latencies.begin(), pgbench_latencies.end(),
                      [&](double latency) { return latency > deadline_us; }));
    int serving = 0;
    double slowest = 0;
    if (options.connecting > 0 &&
        !Run_Connecting(options, server.Connection(fresh), folder, &serving, &slowest))
        status = 1;
    // The load must last through all three steps; what remains is only arithmetic and printing.
    busy.Stop();

    const Figures replies = Summarise(tally.replies, options.seconds);
    const Figures pgbench = Summarise(pgbench_latencies, options.seconds);
    std::printf("\n%-30s %10s %10s %10s %10s %10s\n", "", "count", "per second", "p50 ms",
                "p99 ms", "max ms");
    std::printf("%-30s %10ld %10.0f %10.3f %10.3f %10.3f\n", "bank-server replies",
                tally.Commands(), replies.per_second, replies.p50 / 1000, replies.p99 / 1000,
                replies.max / 1000);
    std::printf("%-30s %10ld %10.0f %10.3f %10.3f %10.3f\n", "pgbench, same statements",
                pgbench.count, pgbench.per_second, pgbench.p50 / 1000, pgbench.p99 / 1000,
                pgbench.max / 1000);
    const long commands = tally.Commands();
    // Guards against dividing by zero when no command was counted. 3 refusals in 400 commands give
    // 0.75 percent, which meets the target.
    const double not_available_share =
        commands > 0 ? 100.0 * static_cast<double>(tally.not_available) / commands : 0;
    std::printf("\nbank-server processes: %ld commands, %ld served, %ld not available (%.1f%%), "
                "%ld unknown, %ld failed\n",
                commands, tally.made, tally.not_available, not_available_share, tally.unknown,
                tally.failed);
    std::printf("pgbench: %ld transactions, %ld over the deadline of %d ms\n", pgbench.count,
                pgbench_over, options.timeout);
    if (options.connecting > 0)
        std::printf("%d servers connecting at once to a fresh database: %d serving, the last "
                    "after %.2f s\n",
                    options.connecting, serving, slowest);
    // A run without commands has a share of 0 but does not count as met.
    const bool available = commands > 0 && not_available_share <= 1.0;
    // pgbench is the yardstick for the host: unknown outcomes are accepted up to the number of its
    // own transactions that passed the deadline under the same load.
    const bool unknowns = tally.unknown <= pgbench_over;
    // Leaving the step out counts as met. Otherwise every server must have served, as slowest
    // alone says nothing of those that never did.
    const bool connected =
        options.connecting == 0 || (serving == options.connecting && slowest <= 2.0);
    std::printf("targets: not available %.1f%% (target <= 1%%): %s; unknown %ld (target <= "
                "pgbench's %ld over the deadline): %s; %d of %d connecting servers serving, the "
                "last after %.2f s (target: all within 2 s): %s\n",
                not_available_share, available ? "met" : "NOT met", tally.unknown, pgbench_over,
                unknowns ? "met" : "NOT met", serving, options.connecting, slowest,
                connected ? "met" : "NOT met");
    // The overload with an error code does not throw, so leftovers in the folder change neither
    // the figures nor the status.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
