/*
 * Runs a program as a child process and gathers its exit status or signal and what it printed.
 * Start_Admin returns while the child still runs, having sent its output to two files in the given
 * folder; Wait_Admin reaps the child before it reads them, so that folder must outlast the wait.
 * Run_Admin does both over a scratch directory, and Directory_Bytes captures a whole tree for
 * comparison.
 */
#include "tests/admin_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/test_support.h"

namespace testing_support {

AdminChild Start_Admin(const std::string& program, const std::vector<std::string>& args,
                       const std::string& folder) {
    AdminChild child;
    child.out_path = folder + "/out";
    child.err_path = folder + "/err";
    const pid_t pid = fork();
    if (pid < 0) return child;
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(child.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(child.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit skips the exit handlers and stdio buffers copied from the parent, which exit would
        // run and flush a second time.
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    child.pid = pid;
    return child;
}

AdminRun Wait_Admin(const AdminChild& child) {
    AdminRun run;
    // Passed on to waitpid, -1 would reap any child of this process.
    if (child.pid < 0) return run;
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.out = Read_File(child.out_path);
    run.err = Read_File(child.err_path);
    return run;
}

AdminRun Run_Admin(const std::string& program, const std::vector<std::string>& args) {
    TempDir scratch;
    return Wait_Admin(Start_Admin(program, args, scratch.Path()));
}

std::vector<std::pair<std::string, std::string>> Directory_Bytes(const std::string& directory) {
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        const std::string name = fs::relative(entry.path(), directory).string();
        files.push_back({name, entry.is_regular_file() ? Read_File(entry.path().string())
                                                       : std::string("<dir>")});
    }
    // Directory iteration has no fixed order; sorting by relative path makes two captures
    // comparable.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace testing_support
