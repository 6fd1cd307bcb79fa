// bank-postgres-bench: the database store against pgbench on one throwaway
// PostgreSQL server (fsync on, synchronous_commit on), in one run.
//
//   bank-postgres-bench [--accounts=N] [--clients=N] [--seconds=S] [--timeout=MS]
//
// 1. N accounts; C clients, each a store on its own connection, run
//    deposits on random accounts for S seconds: each command's stall (Begin
//    to Commit, as the game thread sees it) and the commands a second; the
//    commands that did not commit (unknown, failed, the bank down) apart.
// 2. C bank-server processes, each with the real module on its own data
//    directory and the database store chosen in its settings, run "!bank dp
//    1" for players on random accounts for S seconds: each command's stall
//    on the server's thread as the server itself times it
//    (--time-commands), and the commands a second.
// 3. pgbench with C clients runs the same statements, pipelined the same
//    way, for S seconds: its latencies (from its per-transaction log) and
//    transactions a second.
// 4. The database hung (SIGSTOP of all its processes), then stopped at once:
//    every call's stall during each outage.
// Then a table with the ratios and the targets. The exit status is 1 when a
// step failed or a balance does not add up, never for a missed target.
//
//   bank-postgres-bench --scaling[=1,8,32,64,128] [--csv=FILE] [--pool=16]
//
// Instead of the steps above: at each client count, the bank-server
// processes (step 2) and pgbench (-M extended), each straight to the server
// and through pgbouncer in transaction mode (bench/scaling_run.h).
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/wait.h>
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/latency_figures.h"
#include "bench/pgbench_deposits.h"
#include "ledger/bank_names.h"
#include "postgresql/postgres_store.h"
#include "tests/support/postgres_server.h"
#include "tests/support/store_identity.h"
#include "tests/support/server_process.h"
#include "bench/scaling_run.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::PostgresServer;

// The command line's settings and their defaults. seconds is the length of each measured run,
// timeout the store's deadline in milliseconds. With --scaling the client counts come from
// scaling_options, and Scale overwrites clients in its own copy at each step.
struct Options {
    long accounts = 1000000;
    int clients = 8;
    int seconds = 10;
    int timeout = PostgresStoreClass::DEFAULT_TIMEOUT;
    bool scaling = false;
    ScalingOptions scaling_options;
};

// The flag includes its equals sign: for "--clients=16" the length is 10, so atol starts at "16".
// Text that is no number gives 0, which main raises to 1. *value is left alone when the flag does
// not match.
bool Take(const char* argument, const char* flag, long* value) {
    size_t length = std::strlen(flag);
    if (std::strncmp(argument, flag, length) != 0) return false;
    *value = std::atol(argument + length);
    return true;
}

using bench::Figures;
using bench::Microseconds;
using bench::Summarise;

// For statements run for their effect: the rows are dropped, and an error goes to standard error.
bool Run(PostgresServer& server, const std::string& database, const std::string& sql) {
    std::vector<std::string> rows;
    std::string error;
    if (server.Execute(database, sql, &rows, &error)) return true;
    std::fprintf(stderr, "bank-postgres-bench: %s\n", error.c_str());
    return false;
}

// Expects exactly one row of one value. Any other outcome gives an empty string, which atol in the
// callers reads as 0.
std::string One(PostgresServer& server, const std::string& database, const std::string& sql) {
    std::vector<std::string> rows;
    std::string error;
    if (!server.Execute(database, sql, &rows, &error) || rows.size() != 1) {
        std::fprintf(stderr, "bank-postgres-bench: %s\n", error.c_str());
        return "";
    }
    return rows[0];
}

// Step 1: the store's clients. Each thread owns its store, as each game
// server owns its own.
// A player's command on the store: its calls share one deadline.
class CommandSpan {
public:
    // Scope pairs the two calls, so a continue out of the middle of a command ends it as well. The
    // store must outlive the span, which holds only a reference.
    explicit CommandSpan(PostgresStoreClass& store) : store_(store) { store_.Start_Command(); }
    ~CommandSpan() { store_.End_Command(); }
    CommandSpan(const CommandSpan&) = delete;
    CommandSpan& operator=(const CommandSpan&) = delete;

private:
    PostgresStoreClass& store_;
};

// What became of the commands of one run. unknown means that the deposit may or may not be in the
// database, so it widens the range of audit rows main accepts. unavailable counts the checks that
// found the bank down; only Run_Store fills it.
struct Counts {
    long done = 0;
    long unknown = 0;
    long failed = 0;
    long unavailable = 0;
};

// Each thread writes only to its own element of the three vectors, which get their size before the
// threads start, so they need no lock; the totals are made after the joins. *counts is added to,
// not set, so it must come in zeroed. All clients share one end, fixed before the threads start,
// so time spent connecting is part of the run.
bool Run_Store(const Options& options, const std::string& connection, const std::string& folder,
               Figures* committed, Figures* others, Counts* counts) {
    std::vector<std::vector<double>> done_latencies(options.clients);
    std::vector<std::vector<double>> other_latencies(options.clients);
    std::vector<Counts> client_counts(options.clients);
    std::atomic<bool> failed{false};
    std::atomic<long long> slowest_connect{0};
    Clock::time_point end = Clock::now() + std::chrono::seconds(options.seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < options.clients; ++c) {
        threads.emplace_back([&, c] {
            std::string server_name = "bench-" + std::to_string(c);
            // The client's number is in both names, so no two stores share a server name or an
            // unsettled file.
            std::string unsettled = folder + "/" + server_name + ".unsettled";
            PostgresStoreClass store(connection.c_str(), server_name.c_str(), unsettled.c_str(),
                                     options.timeout, nullptr, nullptr);
            store.Set_Directory_Identity(testing_support::Identity_Named(server_name.c_str()));
            // All clients connect at once, as servers starting together: an
            // attempt spans calls (none waits past the deadline) and a failed
            // one is tried again a second later, so each gets a few seconds,
            // as a server's players would keep typing.
            Clock::time_point asked = Clock::now();
            bool up = store.Is_Available();
            while (!up && Clock::now() - asked < std::chrono::seconds(5)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                up = store.Is_Available();
            }
            // One client that cannot connect fails the whole step, but the others run to their end
            // first, as the flag is read only after the joins.
            if (!up) {
                std::fprintf(stderr, "bank-postgres-bench: %s\n", store.Get_Reason());
                failed = true;
                return;
            }
            {
                long long took = static_cast<long long>(Microseconds(Clock::now() - asked));
                long long seen = slowest_connect.load();
                // Raises the shared maximum without a lock. A failed exchange loads the current
                // value into seen, and the loop ends once another thread has stored one at least
                // as large: with took 900 and seen 700, a thread that finds 1000 stored meanwhile
                // stops, as 900 is not above 1000.
                while (took > seen && !slowest_connect.compare_exchange_weak(seen, took)) {
                }
            }
            // A fixed seed for each client repeats the same draws from run to run, and a different
            // one for each: client 0 starts from 1, client 1 from 7920.
            std::mt19937_64 random(static_cast<uint64_t>(c) * 7919 + 1);
            // Both ends are included, which matches the keys k1 to kN that main inserts.
            std::uniform_int_distribution<long> pick(1, options.accounts);
            // Up to this number of latencies, the vector does not reallocate in the middle of the
            // run.
            done_latencies[c].reserve(200000);
            Counts& count = client_counts[c];
            while (Clock::now() < end) {
                std::string key = "k" + std::to_string(pick(random));
                // The clock starts before the span, so Start_Command counts as part of the stall.
                // End_Command runs when the loop body ends, after the latency was taken.
                Clock::time_point start = Clock::now();
                // One command, one deadline across its calls, as the plug-in runs it.
                CommandSpan span(store);
                if (!store.Is_Available()) {
                    // A player would be told at once; no use spinning on it.
                    ++count.unavailable;
                    // A refused check also held up its caller, so its time goes with the other
                    // latencies; the pause below comes after the measurement and is not in it.
                    other_latencies[c].push_back(Microseconds(Clock::now() - start));
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                bool found = false;
                int64_t balance = 0;
                // The account's row stays locked from Begin until the transaction ends, so clients
                // that draw the same key take turns: from a balance of 5, one writes 6, and the
                // next reads 6 and writes 7. Without that, both could write 6 and the sum of
                // balances would fall behind the audit rows.
                BankStoreResult result = store.Begin(key.c_str(), &found, &balance);
                if (result == BANK_STORE_DONE) {
                    if (found && store.Write_Balance(balance + 1)) {
                        result = store.Commit();
                    } else {
                        // Begin succeeded, so a transaction is open and must be ended before the
                        // next command. A key that was not found and a write that failed both
                        // count as failed.
                        store.Abandon();
                        result = BANK_STORE_FAILED;
                    }
                }
                double took = Microseconds(Clock::now() - start);
                if (result == BANK_STORE_DONE) {
                    ++count.done;
                    done_latencies[c].push_back(took);
                } else {
                    // An unknown result is kept apart from a failed one because its deposit may
                    // have reached the database, and the comparison with the audit rows must allow
                    // for that.
                    if (result == BANK_STORE_UNKNOWN)
                        ++count.unknown;
                    else
                        ++count.failed;
                    other_latencies[c].push_back(took);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    if (failed) return false;
    std::printf("store: all %d clients connected at once within %.1f ms\n", options.clients,
                static_cast<double>(slowest_connect.load()) / 1000.0);
    std::vector<double> done;
    std::vector<double> other;
    for (int c = 0; c < options.clients; ++c) {
        // Percentiles of separate clients cannot be combined into one, so the raw latencies are
        // pooled before Summarise sees them.
        done.insert(done.end(), done_latencies[c].begin(), done_latencies[c].end());
        other.insert(other.end(), other_latencies[c].begin(), other_latencies[c].end());
        counts->done += client_counts[c].done;
        counts->unknown += client_counts[c].unknown;
        counts->failed += client_counts[c].failed;
        counts->unavailable += client_counts[c].unavailable;
    }
    *committed = Summarise(done, options.seconds);
    *others = Summarise(other, options.seconds);
    return true;
}

// The mean resident set (VmRSS) of the servers, after their run: 0 when
// /proc cannot tell.
long Mean_Resident_Kib(const std::vector<std::unique_ptr<testing_support::ServerProcess>>& servers) {
    long total = 0;
    long seen = 0;
    for (const auto& server : servers) {
        // The processes must still be running, since their entries under /proc go away with them;
        // Run_Servers therefore calls this before it sends quit. A server whose status cannot be
        // read is left out of the mean instead of counting as 0.
        std::ifstream status("/proc/" + std::to_string(server->Pid()) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            // atol starts behind the six characters of the label, skips the blanks and stops at
            // the unit: "VmRSS:    5120 kB" adds 5120.
            if (line.rfind("VmRSS:", 0) == 0) {
                total += std::atol(line.c_str() + 6);
                ++seen;
            }
        }
    }
    return seen > 0 ? total / seen : 0;
}

// Step 2: bank-server processes, one driver thread each, as players typing
// deposits on the servers' consoles.
bool Run_Servers(const Options& options, const std::string& connection, const std::string& folder,
                 Figures* committed, Figures* others, Counts* counts, long* rss_kib = nullptr) {
    // Each server gets 500 joined players, and every measured command picks one of them. A server
    // thus works on at most 500 accounts in a run, while Run_Store draws from all accounts for
    // each command. A driver waits for one command's answer before it sends the next, so the
    // number of servers is also the number of commands in flight.
    const int PLAYERS = 500;
    std::vector<std::vector<double>> done_latencies(options.clients);
    std::vector<std::vector<double>> other_latencies(options.clients);
    std::vector<Counts> client_counts(options.clients);
    std::atomic<bool> failed{false};
    std::vector<std::unique_ptr<testing_support::ServerProcess>> servers;
    std::vector<std::thread> threads;
    for (int c = 0; c < options.clients; ++c) {
        std::string data = folder + "/server" + std::to_string(c);
        std::filesystem::create_directories(data);
        {
            // The inner block closes the file, so the settings are on disk before the server
            // starts and reads them.
            std::ofstream ini(data + "/" + BANK_SETTINGS_FILE);
            ini << "[MirtBankSystem]\r\nMirtBankLimit=1000000000000\r\n"
                << "MirtBankStore=postgresql\r\nMirtBankDatabase=" << connection
                << "\r\nMirtBankDatabaseTimeout=" << options.timeout << "\r\n";
        }
        servers.push_back(std::make_unique<testing_support::ServerProcess>());
        // All servers start before the first driver thread does. Returning from here thus leaves
        // no running std::thread behind, whose destructor would end the program.
        if (!servers.back()->Start(BANK_SERVER_PATH, BANK_MODULE_PATH, data, data + "/stderr.txt",
                                   {"--time-commands"})) {
            std::fprintf(stderr, "bank-postgres-bench: bank-server did not start\n");
            return false;
        }
    }
    // The longest wait for one answer; past it the step fails instead of counting a slow command.
    // It also bounds the wait for each server to quit.
    const Clock::duration patience = std::chrono::seconds(30);
    for (int c = 0; c < options.clients; ++c) {
        threads.emplace_back([&, c] {
            testing_support::ServerProcess& server = *servers[c];
            std::mt19937_64 random(static_cast<uint64_t>(c) * 104729 + 3);
            std::uniform_int_distribution<long> pick(1, options.accounts);
            std::string joins;
            for (int p = 1; p <= PLAYERS; ++p) {
                // The keys are drawn independently, so two players, on one server or on two, may
                // share an account.
                joins += "join " + std::to_string(p) + " k" + std::to_string(pick(random)) +
                         " 1000000 Player " + std::to_string(p) + "\n";
            }
            // The first command connects; it is not measured.
            if (!server.Send(joins + "say 1 !bank info\ncredits 1\n") ||
                !server.Read_Through_Prefix("credits 1: ", Clock::now() + patience)) {
                failed = true;
                return;
            }
            std::uniform_int_distribution<int> player(1, PLAYERS);
            done_latencies[c].reserve(200000);
            Counts& count = client_counts[c];
            // Each driver's time starts once its own server has answered, so start-up and
            // connecting are not in the run, and the drivers may end at slightly different
            // moments.
            Clock::time_point end = Clock::now() + std::chrono::seconds(options.seconds);
            while (Clock::now() < end) {
                const std::string id = std::to_string(player(random));
                // The colon and the blank keep ids apart: the mark for player 5, "credits 5: ",
                // does not match "credits 50: ".
                const std::string marker = "credits " + id + ": ";
                if (!server.Send("say " + id + " !bank dp 1\ncredits " + id + "\n")) break;
                auto lines = server.Read_Through_Prefix(marker, Clock::now() + patience);
                if (!lines) {
                    failed = true;
                    return;
                }
                // The server's own time of the command: without the pipe's hops.
                double took = -1;
                // The number follows the six characters of the prefix and is taken as
                // microseconds, like the latencies of the other steps. Of several such lines the
                // last one counts; a value still at -1 means that none came, and the step fails.
                for (const std::string& line : *lines) {
                    if (line.rfind("time: ", 0) == 0) took = std::atof(line.c_str() + 6);
                }
                if (took < 0) {
                    failed = true;
                    return;
                }
                // These texts must follow the wording of the bank's own messages. If that changes,
                // deposits that were made count as failed here, and main then finds more audit
                // rows than it allows.
                const std::string made = "page " + id + ": Your deposit of 1 credits will be made";
                const std::string unknown = "page " + id + ": The bank cannot tell yet";
                bool done = false;
                bool left_unknown = false;
                for (const std::string& line : *lines) {
                    // The success line has to match whole, the unknown one by its beginning only,
                    // so the rest of that sentence may vary. The id is in both, so a page to
                    // another player does not count.
                    if (line == made) done = true;
                    if (line.rfind(unknown, 0) == 0) left_unknown = true;
                }
                if (done) {
                    ++count.done;
                    done_latencies[c].push_back(took);
                } else {
                    if (left_unknown)
                        ++count.unknown;
                    else
                        ++count.failed;
                    other_latencies[c].push_back(took);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    if (rss_kib != nullptr) *rss_kib = Mean_Resident_Kib(servers);
    for (auto& server : servers) {
        // This also runs when a driver has failed, so the servers are told to quit before the
        // function returns false. Closing the input after it gives a server that missed the
        // command an end of input.
        server->Send("quit\n");
        server->Close_Input();
        server->Wait_Until(Clock::now() + patience);
    }
    if (failed) {
        std::fprintf(stderr, "bank-postgres-bench: a bank-server stopped answering\n");
        return false;
    }
    std::vector<double> done;
    std::vector<double> other;
    for (int c = 0; c < options.clients; ++c) {
        done.insert(done.end(), done_latencies[c].begin(), done_latencies[c].end());
        other.insert(other.end(), other_latencies[c].begin(), other_latencies[c].end());
        counts->done += client_counts[c].done;
        counts->unknown += client_counts[c].unknown;
        counts->failed += client_counts[c].failed;
    }
    *committed = Summarise(done, options.seconds);
    *others = Summarise(other, options.seconds);
    return true;
}

// Step 3: pgbench on the same statements, in the same two pipelines.
bool Run_Pgbench(const Options& options, PostgresServer& server, const std::string& database,
                 const std::string& folder, Figures* figures) {
    // These latencies go through the same Summarise, with the same number of seconds, as those of
    // the other steps, so the ratios main prints compare figures made in one way.
    std::vector<double> latencies;
    if (!bench::Run_Pgbench_Deposits(server, database, folder, options.accounts, options.clients,
                                     options.seconds, &latencies))
        return false;
    *figures = Summarise(latencies, options.seconds);
    return true;
}

// Step 4: the database gone, first hung (every process stopped), then
// stopped for good. One client keeps checking, as the teller would before
// each command: every call's stall.
Figures Outage_Calls(PostgresStoreClass& store, int seconds) {
    std::vector<double> calls;
    Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        Clock::time_point start = Clock::now();
        bool found = false;
        int64_t balance = 0;
        {
            // The inner block ends the span before the latency is taken, so End_Command is part of
            // the stall here. A Begin that still succeeds is abandoned, which leaves no lock and
            // no changed balance behind.
            CommandSpan span(store);
            if (store.Is_Available() && store.Begin("k1", &found, &balance) == BANK_STORE_DONE)
                store.Abandon();
        }
        calls.push_back(Microseconds(Clock::now() - start));
        // With this pause, 3 seconds hold at most about 3000 calls. A single call that waits out
        // the deadline then shows in the maximum but not in p99, which leaves about 30 calls above
        // it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Summarise(calls, seconds);
}

// Leaves the server stopped for good, so it has to be the last step that needs the database.
bool Run_Outages(const Options& options, PostgresServer& server, const std::string& connection,
                 const std::string& folder, Figures* hung, Figures* stopped) {
    PostgresStoreClass store(connection.c_str(), "outage", (folder + "/outage.unsettled").c_str(),
                             options.timeout, nullptr, nullptr);
    store.Set_Directory_Identity(testing_support::Identity_Named("outage"));
    // The store must be connected before the processes are stopped, so that the first measured
    // call meets an open connection whose other end has gone silent, not a failed connect.
    if (!store.Is_Available() || !server.Signal_All(SIGSTOP)) return false;
    *hung = Outage_Calls(store, 3);
    // A stopped process acts on no signal but SIGKILL until it is continued, so the processes are
    // woken before they are told to end.
    server.Signal_All(SIGCONT);
    server.Stop_Immediately();
    *stopped = Outage_Calls(store, 3);
    return true;
}

// Carries over the rate and the latencies only. The commands not made and the memory are not in
// Figures; the servers' step fills them in itself.
ScalingFigures Scaled(const Figures& f) {
    ScalingFigures scaled;
    scaled.per_second = f.per_second;
    scaled.p50 = f.p50;
    scaled.p99 = f.p99;
    scaled.max = f.max;
    scaled.count = f.count;
    return scaled;
}

// --scaling: the servers and pgbench at each client count, direct and
// through pgbouncer; then every credit must still have its audit row.
int Scale(const Options& options, PostgresServer& server, const std::string& database,
          const std::string& folder) {
    ScalingSteps steps;
    // Run_Scaling chooses the client count and the connection, direct or pooled, and these two
    // functions do one run each. They capture by reference, so they may be called only while Scale
    // is running.
    steps.servers = [&](int clients, const std::string& connection, const std::string& run_folder,
                        ScalingFigures* figures) {
        // A copy, as only the client count differs from step to step.
        Options at = options;
        at.clients = clients;
        Figures done;
        Figures others;
        Counts counts;
        long rss = 0;
        if (!Run_Servers(at, connection, run_folder, &done, &others, &counts, &rss)) return false;
        *figures = Scaled(done);
        // Unknown and failed commands share one figure here. That costs the check below nothing,
        // as it compares two totals from the database and uses no client's count.
        figures->not_made = counts.unknown + counts.failed;
        figures->rss_kib = rss;
        return true;
    };
    steps.pgbench = [&](int clients, const std::string& host, int port,
                        const std::string& pooled_database, const std::string& run_folder,
                        ScalingFigures* figures) {
        std::vector<double> latencies;
        if (!bench::Run_Pgbench_Deposits_At(host, port, pooled_database, "extended", run_folder,
                                            options.accounts, clients, options.seconds,
                                            &latencies))
            return false;
        *figures = Scaled(Summarise(latencies, options.seconds));
        return true;
    };
    int status = Run_Scaling(options.scaling_options, steps, server, database, folder);
    // A deposit's credit and its audit row are committed together, so the totals agree whatever
    // the clients were told: with 900 commands done and 3 unknown, of which 1 was committed, both
    // are 901. A difference makes the status 1 even when every run succeeded.
    long sum =
        std::atol(One(server, database, "SELECT sum(balance) FROM mirt_bank_accounts").c_str());
    long audited = std::atol(One(server, database, "SELECT count(*) FROM mirt_bank_audit").c_str());
    if (sum != audited) {
        std::fprintf(stderr,
                     "bank-postgres-bench: balances sum to %ld, but %ld audit rows\n", sum,
                     audited);
        status = 1;
    } else {
        std::printf("scaling: balances sum to the %ld audit rows\n", audited);
    }
    return status;
}

// The latencies come in microseconds and the table is in milliseconds: a p50 of 850 prints as
// 0.850.
void Print_Row(const char* name, const Figures& f) {
    std::printf("%-34s %10.0f %10.3f %10.3f %10.3f\n", name, f.per_second, f.p50 / 1000,
                f.p99 / 1000, f.max / 1000);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        long value = 0;
        if (Take(argv[i], "--accounts=", &value)) {
            options.accounts = std::max(1L, value);
        } else if (Take(argv[i], "--clients=", &value)) {
            options.clients = static_cast<int>(std::max(1L, value));
        } else if (Take(argv[i], "--seconds=", &value)) {
            options.seconds = static_cast<int>(std::max(1L, value));
        } else if (Take(argv[i], "--timeout=", &value)) {
            options.timeout = static_cast<int>(std::max(1L, value));
        } else if (std::strcmp(argv[i], "--scaling") == 0) {
            options.scaling = true;
        } else if (std::strncmp(argv[i], "--scaling=", 10) == 0 &&
                   Parse_Client_Counts(argv[i] + 10, &options.scaling_options.clients)) {
            // A list that Parse_Client_Counts rejects does not get here: it falls through the
            // remaining tests to the usage text and status 2, as does --csv= without a file name.
            options.scaling = true;
        } else if (std::strncmp(argv[i], "--csv=", 6) == 0 && argv[i][6] != '\0') {
            options.scaling_options.csv = argv[i] + 6;
        } else if (Take(argv[i], "--pool=", &value)) {
            options.scaling_options.pool_size = static_cast<int>(std::max(1L, value));
        } else {
            std::fprintf(stderr,
                         "usage: bank-postgres-bench [--accounts=N] [--clients=N] [--seconds=S] "
                         "[--timeout=MS]\n"
                         "       bank-postgres-bench --scaling[=1,8,32,64,128] [--csv=FILE] "
                         "[--pool=16] [--accounts=N] [--seconds=S] "
                         "[--timeout=MS]\n");
            return 2;
        }
    }
    // Without PostgreSQL the bench counts as skipped, with status 0. The options are read first,
    // so a wrong one gives 2 on such a machine too.
    if (PostgresServer::Binaries().empty()) {
        std::printf(
            "bank-postgres-bench: no PostgreSQL server binaries (set BANK_POSTGRES_BIN); "
            "skipped\n");
        return 0;
    }
    PostgresServer server;
    std::string error;
    if (!server.Start(&error, true)) {
        std::fprintf(stderr, "bank-postgres-bench: %s\n", error.c_str());
        return 1;
    }
    std::string database = server.Create_Database(&error);
    if (database.empty()) {
        std::fprintf(stderr, "bank-postgres-bench: %s\n", error.c_str());
        return 1;
    }
    std::string connection = server.Connection(database);
    char folder_pattern[] = "/tmp/mirt_bank_pgbench_XXXXXX";
    if (mkdtemp(folder_pattern) == nullptr) return 1;
    std::string folder = folder_pattern;
    {
        // The store creates the schema, as at a server's load; the accounts
        // come in one statement.
        PostgresStoreClass creator(connection.c_str(), "setup", (folder + "/u").c_str(), 10000,
                                   nullptr, nullptr);
        creator.Set_Directory_Identity(testing_support::Identity_Named("setup"));
        // Setup has its own deadline of 10000 ms, so a short --timeout meant for the measurement
        // does not cut off the creation of the schema.
        if (!creator.Prepare_Schema() || !creator.Is_Available()) {
            std::fprintf(stderr, "bank-postgres-bench: %s\n", creator.Get_Reason());
            return 1;
        }
    }
    if (options.scaling) {
        std::printf("bank-postgres-bench --scaling: %ld accounts, %d s each, deadline %d ms\n",
                    options.accounts, options.seconds, options.timeout);
    } else {
        std::printf("bank-postgres-bench: %ld accounts, %d clients, %d s each, deadline %d ms\n",
                    options.accounts, options.clients, options.seconds, options.timeout);
    }
    // Every balance starts at 0, so from here on the sum of the balances is the number of credits
    // deposited, which the later checks depend on. The statements run in this order, and the first
    // that fails ends the bench.
    if (!Run(server, database,
             "INSERT INTO mirt_bank_accounts (key, name, balance) SELECT convert_to('k' || g, "
             "'UTF8'), convert_to('Player ' || g, 'UTF8'), 0 FROM generate_series(1, " +
                 std::to_string(options.accounts) + ") AS g") ||
        !Run(server, database, "VACUUM ANALYZE mirt_bank_accounts") ||
        // The load's own checkpoint would otherwise land in the measurement.
        !Run(server, database, "CHECKPOINT"))
        return 1;

    if (options.scaling) {
        // Scaling replaces the steps below, with its own check of the totals inside Scale.
        int scaled = Scale(options, server, database, folder);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return scaled;
    }

    int status = 0;
    Figures store;
    Figures others;
    Counts counts;
    // A failure here ends the bench at once, while a failed later step only sets the status, so
    // the remaining steps still run and the table is still printed.
    if (!Run_Store(options, connection, folder, &store, &others, &counts)) return 1;
    // Every committed deposit is one credit and one audit row; an unknown
    // one may or may not be there.
    long sum =
        std::atol(One(server, database, "SELECT sum(balance) FROM mirt_bank_accounts").c_str());
    long audited = std::atol(One(server, database, "SELECT count(*) FROM mirt_bank_audit").c_str());
    // With 1000 done and 3 unknown, 1000 to 1003 audit rows pass; 999 would mean a lost deposit,
    // and 1004 one that no client reported.
    if (sum != audited || audited < counts.done || audited > counts.done + counts.unknown) {
        std::fprintf(stderr,
                     "bank-postgres-bench: %ld deposits committed and %ld unknown, "
                     "balances sum to %ld, %ld audit rows\n",
                     counts.done, counts.unknown, sum, audited);
        status = 1;
    }
    Figures servers;
    Figures server_others;
    Counts server_counts;
    if (!Run_Servers(options, connection, folder, &servers, &server_others, &server_counts)) {
        status = 1;
    } else {
        long sum_after =
            std::atol(One(server, database, "SELECT sum(balance) FROM mirt_bank_accounts").c_str());
        long audited_after =
            std::atol(One(server, database, "SELECT count(*) FROM mirt_bank_audit").c_str());
        // Both steps wrote to the same tables, so the totals are held against the counts of both
        // together. After a failed server step the counts are not complete, and the comparison is
        // left out.
        long done = counts.done + server_counts.done;
        long unknown = counts.unknown + server_counts.unknown;
        if (sum_after != audited_after || audited_after < done || audited_after > done + unknown) {
            std::fprintf(stderr,
                         "bank-postgres-bench: with the servers, %ld deposits committed and %ld "
                         "unknown, balances sum to %ld, %ld audit rows\n",
                         done, unknown, sum_after, audited_after);
            status = 1;
        }
    }
    Figures pgbench;
    // Only after both checks, as pgbench's own deposits add credits and audit rows that are in
    // neither Counts.
    if (!Run_Pgbench(options, server, database, folder, &pgbench)) status = 1;
    Figures hung;
    Figures stopped;
    if (!Run_Outages(options, server, connection, folder, &hung, &stopped)) status = 1;

    std::printf("\n%-34s %10s %10s %10s %10s\n", "", "per second", "p50 ms", "p99 ms", "max ms");
    Print_Row("store, committed commands", store);
    Print_Row("store, every other call", others);
    Print_Row("bank-server processes, commands", servers);
    Print_Row("bank-server processes, the rest", server_others);
    Print_Row("pgbench, same statements", pgbench);
    Print_Row("database hung: every call", hung);
    Print_Row("database stopped: every call", stopped);
    std::printf("\nstore: %ld committed, %ld unknown, %ld failed, %ld checks while down\n",
                counts.done, counts.unknown, counts.failed, counts.unavailable);
    std::printf("bank-server processes: %ld committed, %ld unknown, %ld not made\n",
                server_counts.done, server_counts.unknown, server_counts.failed);
    // Without a pgbench transaction there is nothing to divide by, so the ratios are left out. For
    // latencies lower is better and the target is a ceiling; for throughput it is a floor: 4100 a
    // second against 5000 gives 0.82, which meets it.
    if (pgbench.count > 0) {
        double p50 = store.p50 / pgbench.p50;
        double p99 = store.p99 / pgbench.p99;
        double rate = store.per_second / pgbench.per_second;
        std::printf(
            "store / pgbench: p50 %.2f (target <= 1.3), p99 %.2f (target <= 1.3), "
            "throughput %.2f (target >= 0.8)\n",
            p50, p99, rate);
        std::printf("targets: %s\n", p50 <= 1.3 && p99 <= 1.3 && rate >= 0.8 ? "met" : "NOT met");
        // The servers' latencies are their own timings, without the pipe to the driver, but their
        // rate includes that pipe, since it counts the commands a driver got through in the run.
        double server_p50 = servers.p50 / pgbench.p50;
        double server_p99 = servers.p99 / pgbench.p99;
        double server_rate = servers.per_second / pgbench.per_second;
        std::printf(
            "bank-server processes / pgbench: p50 %.2f (target <= 1.3), p99 %.2f (target <= 1.3), "
            "throughput %.2f (target >= 0.8)\n",
            server_p50, server_p99, server_rate);
        std::printf("targets: %s\n", server_p50 <= 1.3 && server_p99 <= 1.3 && server_rate >= 0.8
                                          ? "met"
                                          : "NOT met");
    }
    std::printf(
        "outage: longest call %.3f ms hung, %.3f ms stopped (deadline %d ms); p99 %.3f ms and "
        "%.3f ms (target < 1 ms between reconnect attempts)\n",
        hung.max / 1000, stopped.max / 1000, options.timeout, hung.p99 / 1000, stopped.p99 / 1000);
    // With an error code remove_all reports a failure there, so a folder that cannot be deleted
    // does not change the bench's status.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
