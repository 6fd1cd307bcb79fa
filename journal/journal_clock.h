// The journal's sense of time, for grouped flushes: milliseconds from any
// fixed start, never going back. Tests pass a clock they move by hand.
#pragma once

#include <stdint.h>

#include "host/memory.h"

class JournalClockClass : public HostObjectClass {
public:
    virtual ~JournalClockClass() {}
    virtual int64_t Now_Ms() = 0;
};

// The system's monotonic clock (unaffected by changes to the wall clock).
class JournalSteadyClockClass : public JournalClockClass {
public:
    int64_t Now_Ms() override;
};
