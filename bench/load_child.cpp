/*
 * Times a store's load in a freshly executed copy of this program and brings the figures back
 * through a pipe. Load_In_Child forks and executes the program again with the store and paths as
 * flags; in that process Run_Load_Child does the load and prints one line of four numbers. The
 * parent reads until the pipe closes, then waits for the child, and parses the line only if it
 * exited with 0. The order of the printed numbers must match the order in which the parent
 * extracts them.
 */
#include "bench/load_child.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>

#include "bench/benchmarks.h"

namespace bench {

namespace {

// A "Name:   123 kB" line of /proc/self/status, in kB; -1 when absent.
long Status_Kb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        // The colon test keeps a name that is only the start of a longer one from matching. atol
        // then skips the blanks and stops at the unit, so "VmRSS:   123 kB" gives 123.
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
            return std::atol(line.c_str() + length + 1);
        }
    }
    return -1;
}

}  // namespace

int Run_Load_Child(const std::string& store, const std::string& source, const std::string& empty) {
    // Taken before any store is touched, so that the load's own memory is not part of it.
    const long baseline = Status_Kb("VmRSS");
    TimedLoad load;
    try {
        if (store == Name_Of(Store::LEDGER)) {
            load = Ledger_Timed_Load(source, empty);
        } else if (store == Name_Of(Store::SQLITE)) {
            load = Sqlite_Timed_Load(source);
        } else if (store == Name_Of(Store::FLOOR)) {
            load = Floor_Timed_Load(source);
        } else {
            std::fprintf(stderr, "bank-bench: no store called %s\n", store.c_str());
            return 2;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bank-bench: %s\n", error.what());
        std::fflush(stderr);
        _exit(1);
    }
    std::printf("%.9f %ld %ld %zu\n", load.seconds, baseline, Status_Kb("VmHWM"), load.accounts);
    // _exit does not flush stdio, and stdout is a pipe here and so buffered: without this the
    // parent would read nothing.
    std::fflush(stdout);
    // No destructors: the ledger's would save over the data file it just read.
    _exit(0);
}

std::optional<ChildLoad> Load_In_Child(Store store, const std::string& source,
                                       const std::string& empty, std::string* error) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        *error = "no pipe";
        return std::nullopt;
    }
    const std::string store_flag = std::string("--load-child=") + Name_Of(store);
    const std::string source_flag = "--load-source=" + source;
    const std::string empty_flag = "--load-empty=" + empty;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) {
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        *error = "cannot fork";
        return std::nullopt;
    }
    if (child == 0) {
        // Descriptor 1 survives the exec, so whatever the new program prints goes to the parent.
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        char* arguments[] = {const_cast<char*>("bank-bench"), const_cast<char*>(store_flag.c_str()),
                             const_cast<char*>(source_flag.c_str()),
                             const_cast<char*>(empty_flag.c_str()), nullptr};
        execv("/proc/self/exe", arguments);
        // Reached only when execv fails; the non-zero status makes the parent report a failed
        // child.
        _exit(127);
    }
    // While the parent held its own copy of the write end, read would never see the end of the
    // pipe and the loop below would hang.
    close(pipe_ends[1]);
    std::string output;
    char buffer[256];
    ssize_t got;
    while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(got));
    }
    close(pipe_ends[0]);
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    // Waiting comes after the reading, so a child blocked on a full pipe cannot deadlock with the
    // parent. wait4 gives the usage of this child alone, not a sum over earlier ones.
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = std::string("the ") + Name_Of(store) + " load child failed";
        return std::nullopt;
    }
    ChildLoad load;
    // User 1.7 s and system 0.6 s add up as 1 + 0 whole seconds plus 1300000 microseconds, 2.3 in
    // all.
    load.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::istringstream fields(output);
    // A negative size is Status_Kb's sign for a missing field, so such a line is refused like one
    // that does not parse.
    if (!(fields >> load.seconds >> load.baseline_kb >> load.peak_kb >> load.accounts) ||
        load.baseline_kb < 0 || load.peak_kb < 0) {
        *error = std::string("the ") + Name_Of(store) + " load child said: " + output;
        return std::nullopt;
    }
    return load;
}

}  // namespace bench
