/*
 * Times ledger operations against a bare read, scan and write of the same file, and prints the
 * ratios with a verdict per row. Run_Floor_Pairs is the parent: for each size it prepares the
 * files, runs ledger and floor children in turn, gathers one value per round in the Row vectors,
 * compares the written files and then prints. Run_Pair_Child is the other end: it does one timed
 * operation and prints its seconds, which Child_Seconds reads through the pipe set up by
 * Run_And_Read. Processor time comes back in last_child_cpu, which the next Run_And_Read
 * overwrites, so it must be read before another child starts.
 */
#include "bench/floor_pairs.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "bench/io_floor.h"
#include "bench/load_child.h"
#include "bench/workspace.h"
#include "ledger/bank_list.h"
#include "server/stand_in_host.h"

namespace bench {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds_Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A ledger without the journal's hooks over the data file at file, as the
// bench's own ledger rows time it; built in the folder of an empty data file.
BankListClass* Cold_Ledger(const std::string& file, const std::string& empty) {
    // Must come before the constructor; Path is pointed at the real file only afterwards, so that
    // the later Load is the first to read it.
    standin::Host::Get().Set_Data_Directory(empty);
    BankListClass* ledger = new BankListClass(BankReportClass());
    if (ledger == nullptr) throw std::runtime_error("no memory for the ledger");
    ledger->Get_Accounts().Set_Hook(nullptr);
    ledger->Get_File().Set_Hook(nullptr);
    ledger->Get_File().Path = file.c_str();
    ledger->Get_File().Stamp = 0;
    return ledger;
}

// The floor's load and two saves: every byte read, every line and field end
// found without an allocation per line, the bytes written durably twice.
void Floor_Cycle_Once(const std::string& file) {
    const std::string bytes = Read_Whole_File(file);
    size_t lines = 0;
    size_t fields = 0;
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    while (at < end) {
        const char* feed = static_cast<const char*>(std::memchr(at, '\n', end - at));
        // A last line without a line feed runs to the end of the bytes.
        const char* stop = feed ? feed : end;
        // Stepping one past each tab keeps the search moving; once tab reaches stop the length is
        // zero and memchr finds nothing.
        for (const char* tab = at;
             (tab = static_cast<const char*>(std::memchr(tab, '\t', stop - tab))); ++tab) {
            ++fields;
        }
        ++lines;
        at = feed ? feed + 1 : end;
    }
    // A line "name, tab, key, tab, balance" has two tabs, so 1,000 lines must give 2,000. An empty
    // file is refused too. Using both counts here also keeps the scan from being optimized away.
    if (lines == 0 || fields != 2 * lines) throw std::runtime_error("the floor found other fields");
    // Writing back the bytes just read leaves the file unchanged, so rounds can repeat and the
    // comparison in Run_Floor_Pairs still holds.
    Floor_Write_Replace(file, bytes);
    Floor_Write_Replace(file, bytes);
}

// The processor time (user and system) of the last child waited for.
double last_child_cpu = 0;

// Runs args[0], which must be a path since execv does not search PATH, and returns what it wrote
// to standard output. On failure it returns nothing and sets error. The seconds run from just
// before the fork until the child has been waited for; they stay untouched when the pipe or the
// fork fails.
std::optional<std::string> Run_And_Read(const std::vector<std::string>& args, bool quiet,
                                        double* seconds, std::string* error) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        *error = "no pipe";
        return std::nullopt;
    }
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which outlive the call; execv wants a null
    // pointer after the last one.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Empties the buffer before the fork, so the child gets no copy of pending output.
    std::fflush(stdout);
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child < 0) {
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        *error = "cannot fork";
        return std::nullopt;
    }
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        if (quiet) {
            const int null = open("/dev/null", O_WRONLY);
            // With the output sent away, the parent reads end of file as soon as the child's pipe
            // ends are closed, and wait4 does the waiting. If /dev/null cannot be opened, the
            // output still goes to the pipe and is drained.
            if (null >= 0) dup2(null, STDOUT_FILENO);
        }
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffers inherited from
        // the parent, and the nonzero code makes the parent report a failure.
        _exit(127);
    }
    // The parent's own write end must be closed, or read would never see end of file.
    close(pipe_ends[1]);
    std::string output;
    char buffer[256];
    ssize_t got;
    // Drained before the wait: a child that filled the pipe would block, and a parent already
    // waiting for it would hang.
    while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(got));
    }
    close(pipe_ends[0]);
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    // wait4 rather than waitpid, because it also gives the resource usage of this one child.
    wait4(child, &status, 0, &usage);
    *seconds = Seconds_Since(start);
    last_child_cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // A child ended by a signal has not exited normally and counts as failed as well.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = args[0] + " " + (args.size() > 1 ? args[1] : "") + " failed";
        return std::nullopt;
    }
    return output;
}

// Resolves the running program's own path, so the children run the same binary however this one
// was started.
std::string Self() { return fs::canonical("/proc/self/exe").string(); }

// One timed operation in a child of this program: the seconds it printed.
double Child_Seconds(const std::string& kind, const std::string& file, const std::string& empty) {
    // Needed by the call but not used: the child's printed time leaves out process start, exit and
    // untimed preparation.
    double wall = 0;
    std::string error;
    const auto output = Run_And_Read({Self(), "--pair-child=" + kind, "--load-source=" + file,
                                      "--load-empty=" + empty},
                                     false, &wall, &error);
    if (!output) throw std::runtime_error(error);
    double seconds = 0;
    std::istringstream fields(*output);
    if (!(fields >> seconds)) throw std::runtime_error(kind + " child said: " + *output);
    return seconds;
}

// A whole process, start to exit.
double Process_Seconds(const std::vector<std::string>& args) {
    double wall = 0;
    std::string error;
    if (!Run_And_Read(args, true, &wall, &error)) throw std::runtime_error(error);
    return wall;
}

// One line of the table. Index i of ledger and floor belongs to the same round, which Ratios
// relies on.
struct Row {
    std::string operation;
    size_t size = 0;
    std::vector<double> ledger, floor;  // per round
    // The child processes' processor time per round, where the child does
    // nothing untimed but start and end (empty: not shown).
    std::vector<double> ledger_cpu, floor_cpu;
    // The highest median ratio that still passes: 1.3 lets the ledger take 30 percent longer than
    // the floor.
    double bound = 0;
    bool bytes = false;  // memory: bytes per account, not seconds
};

// Takes a copy because it sorts. values must not be empty, or the index middle - 1 would wrap
// around. {3, 1, 2} gives 2 and {4, 1, 3, 2} gives 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Divides round by round and drops a round whose bottom is zero, so the result can be shorter than
// the input or empty.
std::vector<double> Ratios(const std::vector<double>& top, const std::vector<double>& bottom) {
    std::vector<double> ratios;
    for (size_t i = 0; i < top.size() && i < bottom.size(); ++i) {
        if (bottom[i] > 0) ratios.push_back(top[i] / bottom[i]);
    }
    return ratios;
}

// Seconds below one are shown in milliseconds: 0.0425 becomes "42.5 ms" and 1.5 becomes "1.500 s".
std::string Value_Text(double value, bool bytes) {
    char text[32];
    if (bytes) {
        std::snprintf(text, sizeof text, "%.0f B", value);
    } else if (value >= 1) {
        std::snprintf(text, sizeof text, "%.3f s", value);
    } else {
        std::snprintf(text, sizeof text, "%.1f ms", value * 1e3);
    }
    return text;
}

// Commas go in from the right, so the positions still to come stay valid: 1000000 becomes 1000,000
// and then 1,000,000. Three digits or fewer get none.
std::string Size_Text(size_t size) {
    std::string digits = std::to_string(size);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<size_t>(at), ",");
    }
    return digits;
}

std::string Load_Average() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace

// Never returns: it exits with 0 after printing, 1 on an exception and 2 on an unknown kind.
int Run_Pair_Child(const std::string& kind, const std::string& file, const std::string& empty) {
    double seconds = 0;
    try {
        if (kind == "ledger-save" || kind == "ledger-cycle") {
            // Kept until the process ends: no destructor saves again.
            BankListClass* ledger = Cold_Ledger(file, empty);
            const bool cycle = kind == "ledger-cycle";
            auto start = Clock::now();
            ledger->Load();
            // For a plain save the clock restarts here, which leaves the load untimed; a cycle
            // keeps the first start and so covers the load and both saves.
            if (!cycle) start = Clock::now();
            ledger->Save();
            if (cycle) ledger->Save();
            seconds = Seconds_Since(start);
            // Checked after the clock has stopped; a save of an empty ledger would give a quick
            // but meaningless time.
            if (ledger->Get_Account_Count() == 0) throw std::runtime_error("the ledger loaded nothing");
        } else if (kind == "floor-save") {
            // Read before the clock starts, so only the durable write is timed.
            const std::string bytes = Read_Whole_File(file);
            const auto start = Clock::now();
            Floor_Write_Replace(file, bytes);
            seconds = Seconds_Since(start);
        } else if (kind == "floor-cycle" || kind == "floor-process") {
            // Both kinds do the same work; for floor-process the parent times the whole process
            // and discards the printed figure.
            const auto start = Clock::now();
            Floor_Cycle_Once(file);
            seconds = Seconds_Since(start);
        } else {
            std::fprintf(stderr, "bank-bench: no pair child called %s\n", kind.c_str());
            _exit(2);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bank-bench: %s\n", error.what());
        std::fflush(stderr);
        _exit(1);
    }
    std::printf("%.9f\n", seconds);
    // _exit does not flush stdio, so without this the parent could read an empty answer.
    std::fflush(stdout);
    _exit(0);
}

// A failed child or a wrong result throws before any of the table is printed. Give sizes in
// ascending order, since the growth check at the end compares the last with the first.
int Run_Floor_Pairs(const std::vector<size_t>& sizes, int rounds, const std::string& bank_server,
                    std::ostream& out) {
    std::vector<Row> rows;
    const std::string load_before = Load_Average();
    const std::string self = Self();
    for (size_t size : sizes) {
        SizeData& data = Workspace::Get().For(size);
        const std::string pristine = Data_File(data.Data_Folder());
        const std::string work = Data_File(data.Work_Folder());
        const std::string floor_file = Data_File(data.Floor_Folder());
        const std::string cycle = Data_File(data.Cycle_Folder());
        const std::string empty = data.Empty_Folder();
        const double file_bytes = static_cast<double>(data.File_Bytes().size());
        // The floor's own copy of the file, and a data directory for the server.
        fs::copy_file(pristine, floor_file, fs::copy_options::overwrite_existing);
        const std::string server_folder = data.Folder() + "/server";
        fs::create_directories(server_folder);
        fs::copy_file(pristine, Data_File(server_folder), fs::copy_options::overwrite_existing);
        const std::string quit = data.Folder() + "/quit.txt";
        // The temporary stream closes at the end of this statement, so the script is complete
        // before a server reads it.
        std::ofstream(quit) << "quit\n";
        // Called after the last use of data and before the first fork, whose cost grows with the
        // memory the parent holds.
        data.Release_Memory();

        Row load{"load", size, {}, {}, {}, {}, 1.3};
        Row save{"save", size, {}, {}, {}, {}, 1.3};
        Row both{"load + 2 saves", size, {}, {}, {}, {}, 1.5};
        Row process{"start + stop", size, {}, {}, {}, {}, 1.5};
        Row memory{"memory / file", size, {}, {}, {}, {}, 2.2, true};
        for (int round = 0; round < rounds; ++round) {
            std::string error;
            const auto ledger_load = Load_In_Child(Store::LEDGER, pristine, empty, &error);
            const auto floor_load = Load_In_Child(Store::FLOOR, pristine, empty, &error);
            if (!ledger_load || !floor_load) throw std::runtime_error(error);
            load.ledger_cpu.push_back(ledger_load->cpu_seconds);
            load.floor_cpu.push_back(floor_load->cpu_seconds);
            if (ledger_load->accounts != size) throw std::runtime_error("the ledger lost accounts");
            load.ledger.push_back(ledger_load->seconds);
            load.floor.push_back(floor_load->seconds);
            // Growth over the baseline, in kilobytes, becomes bytes per account: 100,000 kB over
            // 1,000,000 accounts is 102.4 B. Against a file of 60 B per account that is a ratio of
            // 1.71, within 2.2.
            memory.ledger.push_back(
                static_cast<double>(ledger_load->peak_kb - ledger_load->baseline_kb) * 1024.0 /
                static_cast<double>(size));
            memory.floor.push_back(file_bytes / static_cast<double>(size));
            // No processor time is kept for save, because the ledger's child also loads outside
            // the clock and the figure would include it.
            save.ledger.push_back(Child_Seconds("ledger-save", work, empty));
            save.floor.push_back(Child_Seconds("floor-save", floor_file, empty));
            both.ledger.push_back(Child_Seconds("ledger-cycle", cycle, empty));
            both.ledger_cpu.push_back(last_child_cpu);
            both.floor.push_back(Child_Seconds("floor-cycle", floor_file, empty));
            both.floor_cpu.push_back(last_child_cpu);
            // Without a server program the process vectors stay empty, and the row is left out
            // below.
            if (!bank_server.empty()) {
                process.ledger.push_back(
                    Process_Seconds({bank_server, "--data", server_folder, "--script", quit}));
                process.ledger_cpu.push_back(last_child_cpu);
                process.floor.push_back(Process_Seconds(
                    {self, "--pair-child=floor-process", "--load-source=" + floor_file,
                     "--load-empty=" + empty}));
                process.floor_cpu.push_back(last_child_cpu);
            }
        }
        // Every write must have kept the file as it was.
        const std::string expected = Read_Whole_File(pristine);
        for (const std::string& written : {work, floor_file, cycle, Data_File(server_folder)}) {
            if (Read_Whole_File(written) != expected) {
                throw std::runtime_error(written + " holds other bytes than the data file");
            }
        }
        for (Row* row : {&load, &save, &both, &process, &memory}) {
            if (!row->ledger.empty()) rows.push_back(*row);
        }
    }

    char line[320];
    out << "\nThe ledger against the I/O floor, " << rounds
        << " rounds, each the ledger's run and then the floor's (fresh processes);\n"
           "cpu: the median ratio of the children's processor time (user + system), where\n"
           "the child does nothing untimed but start and end; memory's floor is the file;\n"
           "load average before: "
        << load_before << ", after: " << Load_Average() << "\n\n";
    std::snprintf(line, sizeof line, "%-15s %10s %10s %10s   %-26s %7s %13s %13s %5s\n",
                  "operation", "accounts", "ledger", "floor", "ratio per round", "median",
                  "spread", "target", "cpu");
    out << line;
    int missed = 0;
    std::vector<std::pair<size_t, double>> save_ratios;
    for (const Row& row : rows) {
        const std::vector<double> ratios = Ratios(row.ledger, row.floor);
        const std::vector<double> cpu = Ratios(row.ledger_cpu, row.floor_cpu);
        // The dash stays for rows without processor times, such as save and memory.
        char cpu_text[16] = "-";
        if (!cpu.empty()) std::snprintf(cpu_text, sizeof cpu_text, "%.2f", Median(cpu));
        std::string each;
        for (double ratio : ratios) {
            char text[16];
            std::snprintf(text, sizeof text, "%.3f ", ratio);
            each += text;
        }
        // The median of the per-round ratios, not the quotient of the two medians shown. Ledger
        // times 1, 2, 9 against floor times 1, 1, 10 give ratios 1, 2, 0.9 and a median of 1,
        // while the medians 2 and 1 would give 2.
        const double median = ratios.empty() ? 0 : Median(ratios);
        const double low = ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
        const double high = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
        // A row without a usable ratio counts as missed.
        const bool pass = !ratios.empty() && median <= row.bound;
        if (!pass) ++missed;
        if (row.operation == "save") save_ratios.emplace_back(row.size, median);
        char spread[32];
        std::snprintf(spread, sizeof spread, "%.3f-%.3f", low, high);
        char bound[32];
        std::snprintf(bound, sizeof bound, "%s <=%.1f", pass ? "PASS" : "FAIL", row.bound);
        std::snprintf(line, sizeof line, "%-15s %10s %10s %10s   %-26s %7.3f %13s %13s %5s\n",
                      row.operation.c_str(), Size_Text(row.size).c_str(),
                      Value_Text(Median(row.ledger), row.bytes).c_str(),
                      Value_Text(Median(row.floor), row.bytes).c_str(), each.c_str(), median,
                      spread, bound, cpu_text);
        out << line;
    }
    if (save_ratios.size() >= 2) {
        // Save cost that grows in line with the floor's keeps this near 1: a ratio of 1.20 at the
        // first size and 1.26 at the last gives 1.05 and passes, while 1.38 gives 1.15 and fails.
        const double growth = save_ratios.back().second / save_ratios.front().second;
        const bool pass = growth <= 1.1;
        if (!pass) ++missed;
        std::snprintf(line, sizeof line,
                      "%s save ratio at %s / at %s: %.3f (target <= 1.10: linear)\n",
                      pass ? "PASS" : "FAIL", Size_Text(save_ratios.back().first).c_str(),
                      Size_Text(save_ratios.front().first).c_str(), growth);
        out << "\n" << line;
    }
    return missed;
}

}  // namespace bench
