// A helper program run as another process for a test (a holder of a file or
// a lock), started with its arguments and ended at once when done.
#pragma once

#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/types.h>
#endif

namespace testing_support {

class ChildProcess {
public:
    // Starts program with arguments; Started tells whether that worked.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~ChildProcess();  // Kill()
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const;
    // Its process id; 0 when it did not start.
    unsigned Id() const { return id_; }
    // Waits (20 s at most) until the file ready exists; false when the
    // program ends first (its exit status then in *status, when given; -1
    // for a signal) or the time runs out.
    bool Wait_For(const std::string& ready, int* status = nullptr);
    // Ends it at once (SIGKILL, TerminateProcess) and waits until it is gone.
    void Kill();

private:
    bool Ended(int* status);

    unsigned id_ = 0;
#if defined(_WIN32)
    HANDLE process_ = nullptr;
#else
    pid_t child_ = 0;
#endif
};

}  // namespace testing_support
