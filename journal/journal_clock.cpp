/*
 * Reads the steady clock in whole milliseconds, dropping any fraction.
 */
#include "journal/journal_clock.h"

#include <chrono>

int64_t JournalSteadyClockClass::Now_Ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
