// Runs the real bank-admin program and collects what it said (POSIX: fork
// and exec, its output into files).
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct AdminRun {
    int status = -1;  // the exit status; -1 when it did not exit normally
    int signal = 0;   // the signal that ended it, when one did
    std::string out;
    std::string err;
};

// Runs program with args, in the current folder, its standard input empty.
AdminRun Run_Admin(const std::string& program, const std::vector<std::string>& args);

// A run started and not waited for yet (POSIX: its process id).
struct AdminChild {
    int pid = -1;
    std::string out_path;
    std::string err_path;
};

// Starts program with args, its output into files in folder.
AdminChild Start_Admin(const std::string& program, const std::vector<std::string>& args,
                       const std::string& folder);
// Waits for it to end and collects what it said.
AdminRun Wait_Admin(const AdminChild& child);

// Every file under directory with its bytes, names relative to it, sorted:
// for checking that a directory is byte for byte as it was.
std::vector<std::pair<std::string, std::string>> Directory_Bytes(const std::string& directory);

}  // namespace testing_support
