/*
 * Runs a helper program without a shell, by CreateProcessA on Windows and posix_spawn elsewhere,
 * and keeps its handle or process id until its end has been collected. Ended, polled by Wait_For,
 * and Kill share that one field: whichever collects the end first resets it, so a later Kill, the
 * destructor's included, does nothing.
 */
#include "tests/support/child_process.h"

#include <chrono>
#include <thread>

#include "tests/support/test_support.h"

#if !defined(_WIN32)
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;
#endif

namespace testing_support {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
#if defined(_WIN32)
    // The quotes keep a path or an argument with spaces in one piece.
    std::string command = "\"" + program + "\"";
    for (const std::string& argument : arguments) command += " \"" + argument + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
        CloseHandle(process.hThread);
        process_ = process.hProcess;
        id_ = process.dwProcessId;
    }
#else
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // The list must end with a null pointer; the others borrow the caller's strings, which outlive
    // the spawn call.
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0) {
        child_ = child;
        id_ = static_cast<unsigned>(child);
    }
#endif
}

ChildProcess::~ChildProcess() { Kill(); }

bool ChildProcess::Started() const {
#if defined(_WIN32)
    return process_ != nullptr;
#else
    return child_ > 0;
#endif
}

bool ChildProcess::Wait_For(const std::string& ready, int* status) {
    int ended = 0;
    // 2000 rounds of 10 ms make the 20 s. The file is looked for first, so a program that wrote it
    // and has already ended still counts as ready.
    for (int round = 0; round < 2000; ++round) {
        if (File_Exists(ready)) return true;
        if (Ended(&ended)) {
            if (status != nullptr) *status = ended;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool ChildProcess::Ended(int* status) {
#if defined(_WIN32)
    if (process_ == nullptr) return true;
    if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    *status = static_cast<int>(code);
    CloseHandle(process_);
    process_ = nullptr;
    return true;
#else
    if (child_ <= 0) return true;
    int raw = 0;
    // WNOHANG makes this return 0 while the child runs. Success reaps it, so child_ is cleared
    // below: the system may give that id to another process, which Kill must not hit.
    if (waitpid(child_, &raw, WNOHANG) != child_) return false;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    child_ = 0;
    return true;
#endif
}

void ChildProcess::Kill() {
#if defined(_WIN32)
    if (process_ == nullptr) return;
    TerminateProcess(process_, 9);
    WaitForSingleObject(process_, INFINITE);
    CloseHandle(process_);
    process_ = nullptr;
#else
    if (child_ <= 0) return;
    kill(child_, SIGKILL);
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = 0;
#endif
}

}  // namespace testing_support
