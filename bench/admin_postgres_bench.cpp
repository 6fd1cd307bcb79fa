// bank-admin-postgres-bench: bank-admin's bulk commands on the shared bank
// against psql's \copy of the same rows, on one throwaway PostgreSQL server
// (fsync on), in one run.
//
//   bank-admin-postgres-bench [--accounts=N] [--runs=R]
//
// 1. A file-store server's data file of N accounts (32-digit serial keys).
// 2. psql's \copy of those rows into an empty mirt_bank_accounts, against
//    bank-admin import of the data file into an empty shared bank (every
//    account opened, an audit row each, the file's digest recorded); and,
//    against the rows an import writes, psql's \copy of the same accounts
//    and of their audit rows in one transaction, in the order bank-admin
//    sends them (by key, the audit ids ascending).
// 3. psql's \copy of the accounts out, against bank-admin export (the data
//    file's bytes, in the order the accounts were opened), and the commands
//    that read the shared bank (check, top, stats) where this build has them
//    on the database.
// Each figure is the best of R runs of the real programs, wall time. The
// exit status is 1 when a step failed, never for a missed target.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ledger/bank_names.h"
#include "postgresql/postgres_schema.h"
#include "tests/support/postgres_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing_support::PostgresServer;

const double TARGET = 1.5;

struct Options {
    long accounts = 1000000;
    int runs = 3;
};

bool Take(const char* argument, const char* flag, long* value) {
    const size_t length = strlen(flag);
    if (strncmp(argument, flag, length) != 0) return false;
    *value = atol(argument + length);
    return true;
}

// Runs a program, its output to log; its exit status (-1: not run or killed)
// and its wall time in seconds.
int Run(const std::vector<std::string>& arguments, const std::string& log, double* seconds) {
    // Made before the fork: after it, the child makes only system calls.
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    fflush(stdout);
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    *seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Hex(const std::string& bytes, std::string* out) {
    static const char DIGITS[] = "0123456789abcdef";
    for (unsigned char c : bytes) {
        out->push_back(DIGITS[c >> 4]);
        out->push_back(DIGITS[c & 15]);
    }
}

class Bench {
public:
    Bench(PostgresServer& server, const Options& options, const std::string& folder)
        : server_(server), options_(options), folder_(folder) {}

    bool Prepare() {
        // The data file a server would have saved, and the same rows as
        // COPY text for psql (bytea in hex, as bank-admin sends them).
        std::string tsv;
        std::string copy;
        std::string audit;
        tsv.reserve(static_cast<size_t>(options_.accounts) * 56);
        copy.reserve(static_cast<size_t>(options_.accounts) * 110);
        audit.reserve(static_cast<size_t>(options_.accounts) * 180);
        struct Account {
            std::string key;
            std::string name;
            std::string balance;
        };
        std::vector<Account> accounts;
        accounts.reserve(static_cast<size_t>(options_.accounts));
        char key[40];
        for (long i = 0; i < options_.accounts; ++i) {
            snprintf(key, sizeof key, "%016lx%016lx", static_cast<unsigned long>(i) * 2654435761UL,
                     static_cast<unsigned long>(i));
            accounts.push_back(
                {key, "Player " + std::to_string(i), std::to_string(1 + i % 100000)});
            const Account& account = accounts.back();
            tsv += account.name + "\t" + account.key + "\t" + account.balance + "\r\n";
            copy += "\\\\x";
            Hex(account.key, &copy);
            copy += "\t\\\\x";
            Hex(account.name, &copy);
            copy += "\t" + account.balance + "\n";
        }
        // What bank-admin writes, in the order it sends it: the accounts by
        // key, and an audit row each with a random 16-byte id, the ids
        // handed out ascending along the keys; the tool as the server, the
        // amount and balance, a short reason and the user.
        std::sort(accounts.begin(), accounts.end(),
                  [](const Account& a, const Account& b) { return a.key < b.key; });
        std::mt19937_64 random(42);
        std::vector<std::pair<uint64_t, uint64_t>> ids(accounts.size());
        for (auto& id : ids) id = {random(), random()};
        std::sort(ids.begin(), ids.end());
        std::string in_order;
        in_order.reserve(copy.size());
        for (size_t i = 0; i < accounts.size(); ++i) {
            const Account& account = accounts[i];
            in_order += "\\\\x";
            Hex(account.key, &in_order);
            in_order += "\t\\\\x";
            Hex(account.name, &in_order);
            in_order += "\t" + account.balance + "\n";
            char id[40];
            snprintf(id, sizeof id, "%016llx%016llx", static_cast<unsigned long long>(ids[i].first),
                     static_cast<unsigned long long>(ids[i].second));
            audit += std::string("\\\\x") + id + "\t\\\\x62616e6b2d61646d696e\t\\\\x";
            Hex(account.key, &audit);
            audit += "\t" + account.balance + "\t" + account.balance +
                     "\t\\\\x696d706f72742030313233343536373839616263646566\t\\\\x726f6f74\n";
        }
        source_ = folder_ + "/source";
        fs::create_directories(source_);
        data_file_ = tsv;
        copy_path_ = folder_ + "/rows.copy";
        std::ofstream(copy_path_, std::ios::binary) << copy;
        in_order_path_ = folder_ + "/rows-by-key.copy";
        std::ofstream(in_order_path_, std::ios::binary) << in_order;
        audit_path_ = folder_ + "/audit.copy";
        std::ofstream(audit_path_, std::ios::binary) << audit;
        bank_ = folder_ + "/bank";
        fs::create_directories(bank_);
        return true;
    }

    // A fresh database with the bank's schema; the bank directory's settings
    // name it.
    bool Fresh_Database(std::string* database) {
        std::string error;
        *database = server_.Create_Database(&error);
        std::vector<std::string> rows;
        if (database->empty() || !server_.Execute(*database, POSTGRES_CREATE_SQL, &rows, &error)) {
            fprintf(stderr, "bank-admin-postgres-bench: %s\n", error.c_str());
            return false;
        }
        std::ofstream(bank_ + "/" + BANK_SETTINGS_FILE, std::ios::binary)
            << "[MirtBankSystem]\r\nMirtBankStore=postgresql\r\nMirtBankDatabase="
            << server_.Connection(*database) << "\r\n";
        return true;
    }

    bool Psql(const std::string& database, const std::vector<std::string>& commands,
              double* seconds) {
        const std::string log = folder_ + "/psql.log";
        std::vector<std::string> arguments = {
            "psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", server_.Connection(database)};
        for (const std::string& command : commands) {
            arguments.push_back("-c");
            arguments.push_back(command);
        }
        if (Run(arguments, log, seconds) != 0) {
            fprintf(stderr, "bank-admin-postgres-bench: psql failed: %s\n", Read(log).c_str());
            return false;
        }
        return true;
    }

    // status: the exit status a successful run gives.
    bool Admin(const std::vector<std::string>& arguments, double* seconds, int status = 0) {
        std::vector<std::string> all = {BANK_ADMIN_PATH, "--data", bank_};
        all.insert(all.end(), arguments.begin(), arguments.end());
        const std::string log = folder_ + "/admin.log";
        const int got = Run(all, log, seconds);
        if (got != status) {
            fprintf(stderr, "bank-admin-postgres-bench: bank-admin %s gave %d: %s\n",
                    arguments[0].c_str(), got, Read(log).c_str());
            return false;
        }
        last_output_ = Read(log);
        return true;
    }

    bool Import_Step(double* copy_in, double* floor, double* import) {
        for (int run = 0; run < options_.runs; ++run) {
            std::string database;
            double seconds = 0;
            if (!Fresh_Database(&database) ||
                !Psql(database,
                      {"\\copy mirt_bank_accounts (key, name, balance) FROM '" + copy_path_ + "'"},
                      &seconds)) {
                return false;
            }
            *copy_in = std::min(*copy_in, seconds);
            if (!Fresh_Database(&database) ||
                !Psql(
                    database,
                    {"BEGIN",
                     "\\copy mirt_bank_accounts (key, name, balance) FROM '" + in_order_path_ + "'",
                     "\\copy mirt_bank_audit (id, server, key, amount, balance, reason, os_user) "
                     "FROM '" +
                         audit_path_ + "'",
                     "COMMIT"},
                    &seconds)) {
                return false;
            }
            *floor = std::min(*floor, seconds);
            if (!Fresh_Database(&database)) return false;
            for (const auto& entry : fs::directory_iterator(source_)) fs::remove(entry.path());
            std::ofstream(source_ + "/" + BANK_DATA_FILE, std::ios::binary) << data_file_;
            if (!Admin({"import", source_}, &seconds)) return false;
            *import = std::min(*import, seconds);
            database_ = database;  // the last one, for the reading step
        }
        return true;
    }

    bool Read_Step(double* copy_out, double* exported,
                   std::vector<std::pair<std::string, double>>* others) {
        const std::string out = folder_ + "/accounts.out";
        for (int run = 0; run < options_.runs; ++run) {
            double seconds = 0;
            fs::remove(out);
            if (!Psql(database_,
                      {"\\copy mirt_bank_accounts (name, key, balance) TO '" + out + "'"},
                      &seconds)) {
                return false;
            }
            *copy_out = std::min(*copy_out, seconds);
            fs::remove(out);
            if (!Admin({"export", out}, &seconds)) return false;
            *exported = std::min(*exported, seconds);
            if (Read(out) != data_file_) {
                fprintf(stderr, "bank-admin-postgres-bench: the export is not the imported file\n");
                return false;
            }
        }
        // The reading commands, where this build runs them on the database
        // (exit 3 with "file store only" where it does not yet).
        const std::vector<std::vector<std::string>> commands = {
            {"check"}, {"top", "10"}, {"stats"}};
        for (const auto& command : commands) {
            double best = 1e9;
            bool measured = true;
            for (int run = 0; run < options_.runs && measured; ++run) {
                double seconds = 0;
                std::vector<std::string> all = {BANK_ADMIN_PATH, "--data", bank_};
                all.insert(all.end(), command.begin(), command.end());
                const int got = Run(all, folder_ + "/admin.log", &seconds);
                if (got == 3 &&
                    Read(folder_ + "/admin.log").find("file store only") != std::string::npos) {
                    measured = false;
                } else if (got != 0 && got != 1) {
                    fprintf(stderr, "bank-admin-postgres-bench: bank-admin %s gave %d: %s\n",
                            command[0].c_str(), got, Read(folder_ + "/admin.log").c_str());
                    return false;
                }
                best = std::min(best, seconds);
            }
            others->push_back({command[0], measured ? best : -1});
        }
        return true;
    }

private:
    PostgresServer& server_;
    Options options_;
    std::string folder_;
    std::string source_;
    std::string bank_;
    std::string data_file_;
    std::string copy_path_;
    std::string in_order_path_;
    std::string audit_path_;
    std::string database_;
    std::string last_output_;
};

void Line(const char* what, double seconds, double base) {
    if (seconds < 0) {
        printf("%-34s %10s %10s   (not on the database in this build)\n", what, "-", "-");
        return;
    }
    const double ratio = seconds / base;
    printf("%-34s %10.3f %10.2f   %s\n", what, seconds, ratio,
           ratio <= TARGET ? "within the target" : "OVER the target");
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        long value = 0;
        if (Take(argv[i], "--accounts=", &value) && value > 0) {
            options.accounts = value;
        } else if (Take(argv[i], "--runs=", &value) && value > 0) {
            options.runs = static_cast<int>(value);
        } else {
            fprintf(stderr, "usage: bank-admin-postgres-bench [--accounts=N] [--runs=R]\n");
            return 2;
        }
    }
    if (PostgresServer::Binaries().empty()) {
        printf(
            "bank-admin-postgres-bench: skipped: no PostgreSQL server binaries (set "
            "BANK_POSTGRES_BIN)\n");
        return 0;
    }
    char pattern[] = "/tmp/bank_admin_pg_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::string folder = pattern;
    int status = 1;
    {
        PostgresServer server;
        std::string error;
        if (!server.Start(&error, true)) {
            fprintf(stderr, "bank-admin-postgres-bench: %s\n", error.c_str());
            fs::remove_all(folder);
            return 1;
        }
        Bench bench(server, options, folder);
        double copy_in = 1e9, floor = 1e9, imported = 1e9, copy_out = 1e9, exported = 1e9;
        std::vector<std::pair<std::string, double>> others;
        printf("bank-admin-postgres-bench: %ld accounts, best of %d runs, fsync on\n",
               options.accounts, options.runs);
        if (bench.Prepare() && bench.Import_Step(&copy_in, &floor, &imported) &&
            bench.Read_Step(&copy_out, &exported, &others)) {
            printf("\n%-34s %10s %10s   target <= %.1f\n", "", "seconds", "ratio", TARGET);
            printf("%-34s %10.3f\n", "psql \\copy of the rows in", copy_in);
            Line("bank-admin import", imported, copy_in);
            printf("%-34s %10.3f %10.2f   (the import's own rows: accounts and audit)\n",
                   "psql \\copy of accounts + audit in", floor, floor / copy_in);
            Line("bank-admin import, against that", imported, floor);
            printf("%-34s %10.3f\n", "psql \\copy of the accounts out", copy_out);
            Line("bank-admin export", exported, copy_out);
            for (const auto& other : others) {
                Line(("bank-admin " + other.first).c_str(), other.second, copy_out);
            }
            status = 0;
        }
    }
    fs::remove_all(folder);
    return status;
}
