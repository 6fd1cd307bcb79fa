/*
 * Runs pgbench as a child process with a deposit script written here, and collects the latency of
 * each transaction from its logs. The script, the captured output and the logs all lie in the
 * caller's folder, and the logs are read only after the child has ended with status 0.
 * Run_Pgbench_Deposits fills in a PostgresServer's address and the prepared mode;
 * Run_Pgbench_Deposits_At does the work for any host. Success means a clean exit and at least one
 * latency read.
 */
#include "bench/pgbench_deposits.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/postgres_server.h"

namespace bench {

using testing_support::PostgresServer;

bool Run_Pgbench_Deposits(PostgresServer& server, const std::string& database,
                          const std::string& folder, long accounts, int clients, int seconds,
                          std::vector<double>* latencies) {
    return Run_Pgbench_Deposits_At(server.Socket_Folder(), server.Port(), database, "prepared",
                                   folder, accounts, clients, seconds, latencies);
}

// mode is handed to pgbench's -M. The script uses pipelines, which need the extended query
// protocol, so it must be "extended" or "prepared", not "simple". When pgbench fails, latencies
// keeps its former contents.
bool Run_Pgbench_Deposits_At(const std::string& host, int port, const std::string& database,
                             const char* mode, const std::string& folder, long accounts,
                             int clients, int seconds, std::vector<double>* latencies) {
    std::string script = folder + "/bank.pgbench";
    {
        // The enclosing block closes the stream, so the script is fully written before pgbench
        // opens it.
        std::ofstream out(script);
        // n is drawn once per transaction, so all its statements name one account; with accounts
        // at 100 the keys run from k1 to k100 and must exist in the table. Each pipeline is one
        // round trip: the first locks the row, and the lock is held until the COMMIT in the
        // second.
        out << "\\set n random(1, " << accounts << ")\n"
            << "\\startpipeline\n"
            << "BEGIN;\n"
            << "SELECT balance, name FROM mirt_bank_accounts WHERE key = convert_to('k' || :n, "
               "'UTF8') FOR UPDATE;\n"
            << "\\endpipeline\n"
            << "\\startpipeline\n"
            << "UPDATE mirt_bank_accounts SET balance = balance + 1 WHERE key = convert_to('k' || "
               ":n, 'UTF8');\n"
            << "INSERT INTO mirt_bank_audit (id, server, key, amount, balance) VALUES "
               "(decode(md5(random()::text || clock_timestamp()::text || :client_id), 'hex'), "
               "'pgbench'::bytea, convert_to('k' || :n, 'UTF8'), 1, 0);\n"
            << "COMMIT;\n"
            << "\\endpipeline\n";
    }
    std::string binaries = PostgresServer::Binaries();
    std::string pgbench = binaries + "/pgbench";
    // A bare name makes execvp search PATH.
    if (access(pgbench.c_str(), X_OK) != 0) pgbench = "pgbench";
    std::string prefix = folder + "/pgbench_log";
    // -n skips the vacuum of pgbench's standard tables, which this script does not use. -j equals
    // -c, giving each client a thread of its own, and -l writes the per-transaction logs read
    // below.
    std::vector<std::string> arguments = {pgbench, "-n",
                                          "-M",    mode,
                                          "-c",    std::to_string(clients),
                                          "-j",    std::to_string(clients),
                                          "-T",    std::to_string(seconds),
                                          "-f",    script,
                                          "-l",    "--log-prefix=" + prefix,
                                          "-h",    host,
                                          "-p",    std::to_string(port),
                                          "-U",    "bank",
                                          database};
    // Made before the fork: after it, the child makes only system calls.
    std::vector<char*> argv;
    // argv points into the strings of arguments, which must therefore stay unchanged until the
    // exec.
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out_path = folder + "/pgbench.out";
    std::fflush(stdout);  // or the child would print what is buffered again
    pid_t child = fork();
    if (child == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Both output streams go to one file, so error messages are kept too. 126 marks a failed
        // redirection and 127 a failed exec; either reaches the parent as a failure.
        if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream in(folder + "/pgbench.out");
        std::stringstream text;
        text << in.rdbuf();
        std::fprintf(stderr, "bank-postgres-bench: pgbench failed:\n%s\n", text.str().c_str());
        return false;
    }
    // One log per thread: client transaction latency(us) script epoch us.
    latencies->clear();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // rfind from position 0 tests only the start of the name, so any suffix pgbench adds to
        // the prefix is accepted.
        if (entry.path().filename().string().rfind("pgbench_log", 0) != 0) continue;
        std::ifstream in(entry.path());
        long client = 0;
        long transaction = 0;
        double latency = 0;
        std::string rest;
        // A line beginning "3 12 850" adds 850; getline drops the remaining fields so that the
        // next read starts at a client number.
        while (in >> client >> transaction >> latency && std::getline(in, rest))
            latencies->push_back(latency);
    }
    if (latencies->empty()) std::fprintf(stderr, "bank-postgres-bench: pgbench logged nothing\n");
    return !latencies->empty();
}


}  // namespace bench
