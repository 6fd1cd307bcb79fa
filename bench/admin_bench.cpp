// bank-admin-bench: bank-admin's look-only commands on a large bank against
// the bank's own load of the same file, in one run.
//
//   bank-admin-bench [--accounts=N] [--runs=N] [--dir=FOLDER]
//
// Writes a data file of N accounts (default 1,000,000) into a fresh folder
// under FOLDER (default: bench-tmp beside the bin folder), then times, each
// in a fresh process as an operator or a server start meets it, RUNS times
// (default 7) and takes the median: the bank's load alone (BankListClass
// built on the directory, timed inside the process), and the whole run of
// `bank-admin check`, `show KEY NAME`, `top 10` and `stats` (start to exit).
// Prints a table with each command's ratio to the load; the target is 1.5.
// Exit status 1 when a command failed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/data_set.h"
#include "ledger/bank_list.h"
#include "ledger/bank_names.h"
#include "server/stand_in_host.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const double TARGET = 1.5;

// The child's side: the bank built on directory, its load timed; prints the
// seconds and the accounts, and ends without tearing the bank down (nor
// saving it).
int Load_Child(const std::string& directory) {
    standin::Host::Get().Set_Data_Directory(directory);
    const auto start = Clock::now();
    BankListClass* bank = new BankListClass(BankReportClass());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%.6f %d\n", seconds, bank->Get_Account_Count());
    std::fflush(stdout);
    _exit(0);
}

// Runs program with args, its output into out_file; the wall time from start
// to exit, or a negative value when it did not exit with 0.
double Run_Timed(const std::string& program, const std::vector<std::string>& args,
                 const std::string& out_file) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const auto start = Clock::now();
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // check exits 1 for problems found; the generated bank has none.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return seconds;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool Take(const char* argument, const char* flag, std::string* value) {
    const size_t length = std::strlen(flag);
    if (std::strncmp(argument, flag, length) != 0) return false;
    *value = argument + length;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    size_t accounts = 1000000;
    int runs = 7;
    std::string root = (fs::path(argv[0]).parent_path().parent_path() / "bench-tmp").string();
    for (int i = 1; i < argc; ++i) {
        std::string value;
        if (Take(argv[i], "--load-child=", &value)) return Load_Child(value);
        if (Take(argv[i], "--accounts=", &value)) {
            accounts = std::stoul(value);
        } else if (Take(argv[i], "--runs=", &value)) {
            runs = std::max(1, std::stoi(value));
        } else if (Take(argv[i], "--dir=", &value)) {
            root = value;
        } else {
            std::fprintf(stderr,
                         "usage: bank-admin-bench [--accounts=N] [--runs=N] [--dir=FOLDER]\n");
            return 2;
        }
    }
    const std::string self = fs::absolute(argv[0]).string();
    const std::string admin = (fs::path(self).parent_path() / "bank-admin").string();
    fs::create_directories(root);
    const fs::path folder = fs::path(root) / ("admin-bench-" + std::to_string(getpid()));
    fs::create_directories(folder / "data");
    const std::string data = (folder / "data").string();
    const std::vector<bench::Account> generated = bench::Generate_Accounts(accounts, 18);
    {
        std::ofstream out(folder / "data" / BANK_DATA_FILE, std::ios::binary);
        out << bench::Ledger_File_Bytes(generated);
    }
    const std::string key = generated[generated.size() / 2].key;
    const std::string name = generated[generated.size() / 3].name;
    const std::string out_file = (folder / "out.txt").string();

    struct Command {
        const char* label;
        std::vector<std::string> args;
    };
    const std::vector<Command> commands = {
        {"check", {"--data", data, "check"}},
        {"show KEY NAME", {"--data", data, "show", key, name}},
        {"top 10", {"--data", data, "top", "10"}},
        {"stats", {"--data", data, "stats"}},
    };
    // Round by round, the load and every command in turn, so that whatever
    // else the machine does weighs on all of them alike.
    std::vector<double> loads;
    std::vector<std::vector<double>> times(commands.size());
    bool failed = false;
    for (int run = 0; run < runs && !failed; ++run) {
        FILE* child = popen(("'" + self + "' --load-child='" + data + "'").c_str(), "r");
        double seconds = -1;
        int count = 0;
        if (child == nullptr || std::fscanf(child, "%lf %d", &seconds, &count) != 2 ||
            pclose(child) != 0 || static_cast<size_t>(count) != accounts) {
            std::fprintf(stderr, "bank-admin-bench: the bank's load failed\n");
            failed = true;
            break;
        }
        loads.push_back(seconds);
        for (size_t c = 0; c < commands.size(); ++c) {
            const double taken = Run_Timed(admin, commands[c].args, out_file);
            if (taken < 0) {
                std::fprintf(stderr, "bank-admin-bench: bank-admin %s failed\n", commands[c].label);
                failed = true;
                break;
            }
            times[c].push_back(taken);
        }
    }
    if (failed) {
        fs::remove_all(folder);
        return 1;
    }
    const double load = Median(loads);
    std::printf("bank-admin at %zu accounts (%zu-byte data file), median of %d runs each\n",
                accounts, static_cast<size_t>(fs::file_size(folder / "data" / BANK_DATA_FILE)),
                runs);
    std::printf("%-16s %10s %8s %8s\n", "run", "seconds", "ratio", "target");
    std::printf("%-16s %10.3f %8s %8s\n", "bank's own load", load, "1.00", "");
    bool missed = false;
    for (size_t c = 0; c < commands.size(); ++c) {
        const double median = Median(times[c]);
        const double ratio = median / load;
        missed = missed || ratio > TARGET;
        std::printf("%-16s %10.3f %8.2f %8s\n", commands[c].label, median, ratio,
                    ratio <= TARGET ? "<= 1.5" : "MISSED");
    }
    fs::remove_all(folder);
    std::error_code ignored;
    fs::remove(root, ignored);  // only when empty
    if (missed) std::printf("a command took more than %.1f times the bank's load\n", TARGET);
    return failed ? 1 : 0;
}
