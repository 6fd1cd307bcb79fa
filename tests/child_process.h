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
    // Waits (20 s at most) until the file ready exists; false when the
    // program ends first or the time runs out.
    bool Wait_For(const std::string& ready);
    // Ends it at once (SIGKILL, TerminateProcess) and waits until it is gone.
    void Kill();

private:
    bool Ended();
#if defined(_WIN32)
    HANDLE process_ = nullptr;
#else
    pid_t child_ = 0;
#endif
};

}  // namespace testing_support
