#include "tests/support/busy_loops.h"

#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace testing_support {

namespace {

long long Now_Milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The child's whole life: system calls and arithmetic only, so a fork from
// a threaded program is safe (no allocation, no lock).
[[noreturn]] void Spin(pid_t parent, long long end) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the signal was asked for.
    if (getppid() != parent) _exit(0);
    volatile unsigned long long sink = 0;
    for (;;) {
        for (int i = 0; i < 1000000; ++i) sink = sink * 6364136223846793005ULL + 1;
        if (Now_Milliseconds() >= end) _exit(0);
    }
}

}  // namespace

BusyLoops::~BusyLoops() { Stop(); }

int BusyLoops::Cores() {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 0 ? static_cast<int>(cores) : 1;
}

bool BusyLoops::Start(int per_core, std::chrono::milliseconds longest) {
    const long long end = Now_Milliseconds() + longest.count();
    const pid_t parent = getpid();
    const int count = per_core * Cores();
    for (int i = 0; i < count; ++i) {
        const pid_t child = fork();
        if (child < 0) return false;
        if (child == 0) Spin(parent, end);
        children_.push_back(child);
    }
    return true;
}

void BusyLoops::Stop() {
    for (pid_t child : children_) kill(child, SIGKILL);
    for (pid_t child : children_) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    children_.clear();
}

}  // namespace testing_support
