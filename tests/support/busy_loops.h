// A machine made busy on purpose: child processes that each spin on a core at
// this process's own priority, for the tests and the benchmark that measure
// the bank under a loaded host. POSIX only.
//
// Each loop ends by itself at its own end time, and when this process dies
// (the kernel's parent-death signal), so a killed test or benchmark leaves
// none spinning.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <vector>

namespace testing_support {

class BusyLoops {
public:
    BusyLoops() = default;
    ~BusyLoops();  // Stop()
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

    // Starts per_core loops for each online core, each spinning for at most
    // longest. False when a fork fails; the loops started still run.
    bool Start(int per_core, std::chrono::milliseconds longest);
    // Ends every loop (SIGKILL) and reaps it.
    void Stop();
    int Count() const { return static_cast<int>(children_.size()); }
    // The cores online, as the loops count them.
    static int Cores();

private:
    std::vector<pid_t> children_;
};

}  // namespace testing_support
