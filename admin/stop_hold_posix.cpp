// POSIX stop signals for bank-admin: the handler either ends the process at
// once (nothing has begun to change) or records the signal.
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>

#include "admin/stop_hold.h"

namespace admin {

namespace {

static_assert(ATOMIC_INT_LOCK_FREE == 2, "the signal handler needs lock-free atomics");

std::atomic<int> holding(0);
std::atomic<int> held(0);

void On_Signal(int signal) {
    if (holding.load() == 0) _exit(128 + signal);
    int none = 0;
    held.compare_exchange_strong(none, signal);
}

}  // namespace

bool StopHold::Catch() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = On_Signal;
    sigemptyset(&action.sa_mask);
    // File calls in progress go on after the handler.
    action.sa_flags = SA_RESTART;
    bool caught = true;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous;
        if (sigaction(signal, nullptr, &previous) != 0) {
            caught = false;
            continue;
        }
        if (previous.sa_handler == SIG_IGN) continue;
        if (sigaction(signal, &action, nullptr) != 0) caught = false;
    }
    return caught;
}

void StopHold::Hold() { holding.store(1); }

int StopHold::Held() { return held.load(); }

void StopHold::Finished() {}

}  // namespace admin
