// When the database store may start its next connection attempt: at once
// after a working session was lost, and after each failed attempt a little
// later, doubling from FIRST_DELAY up to LONGEST_DELAY.
#pragma once

#include <stdint.h>

class ReconnectBackoffClass {
public:
    enum {
        // Milliseconds after the first failed attempt.
        FIRST_DELAY = 250,
        // The longest wait between two attempts: a database back (a
        // standby promoted) is served within about a second of it.
        LONGEST_DELAY = 1000
    };

    ReconnectBackoffClass();

    // Whether an attempt may start at now.
    bool Is_Due(int64_t now) const { return now >= Next_Attempt; }
    // A working session was lost at now (or none was made yet): the next
    // attempt may start at once.
    void Lost(int64_t now);
    // An attempt failed at now: the next waits longer than the last did.
    void Failed(int64_t now);
    // An attempt made a working session.
    void Connected();
    // How long after a failure at now the next attempt waits.
    int64_t Delay() const { return Current_Delay; }

private:
    int64_t Next_Attempt;
    int64_t Current_Delay;
};
