#include "tests/support/admin_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <filesystem>

#include "tests/support/test_support.h"

namespace testing_support {

AdminChild Start_Admin(const std::string& program, const std::vector<std::string>& args,
                       const std::string& folder) {
    AdminChild child;
    child.out_path = folder + "/out";
    child.err_path = folder + "/err";
    // Everything the child needs is made before the fork. Tests start the
    // tool from several threads at once, and a child that allocates after
    // the fork can block forever on a lock another thread held at that
    // moment (the sanitizers' allocator takes no care of fork).
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const char* out_path = child.out_path.c_str();
    const char* err_path = child.err_path.c_str();
    const pid_t pid = fork();
    if (pid < 0) return child;
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    child.pid = pid;
    return child;
}

AdminRun Wait_Admin(const AdminChild& child) {
    AdminRun run;
    if (child.pid < 0) return run;
    // A tool that hangs ends as killed, so the test fails with what it said
    // instead of running into the test's time limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid) break;
        if (done < 0 && errno != EINTR) return run;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child.pid, SIGKILL);
            while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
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
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace testing_support
